// The live front-end: the machine's frames in an SDL window, its sound on the sound device, the
// keyboard into the viewer's session. The session (host/session/viewer_session.h) does the rest:
// the controls, seeks, speeds and pacing, the recording and the frame log.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/live/device_clock.h"
#include "host/live/live_settings.h"
#include "host/live/window.h"
#include "host/session/programs.h"
#include "host/session/viewer_session.h"
#include "host/sound/audio_output.h"
#include "host/text/line_endings.h"
#include "pc/machine.h"

namespace host {

// Two ways to show the frames. Without vertical sync (a software renderer, Xvfb) the machine's
// thread presents each frame as it finishes, as the VGA's 70 Hz comes, and reads the window's
// events there. With it, the machine runs on a thread of its own and the window's thread reads
// the events and presents once a display refresh, each time the frame the session's frame picker
// chooses, so that a present waiting for the display never holds up the machine or its sound.
class LiveWindow : public ViewerFrontEnd {
  public:
    explicit LiveWindow(const LiveSettings& settings) : settings_(settings) {}
    ~LiveWindow() override;
    LiveWindow(const LiveWindow&) = delete;
    LiveWindow& operator=(const LiveWindow&) = delete;

    // Opens the window and the sound device. False when there is no display, with the reason;
    // no sound device only turns the sound off (and says so once on standard error).
    bool Open(const std::string& title, std::string* error);
    void Close();
    // The session the window's input goes to.
    // `clock`: the clock the session paces by; while the sound device paces, frames presented
    // as they come wait until their sound is heard.
    void Attach(ViewerSession& session, const DeviceClock* clock = nullptr) {
        session_ = &session;
        clock_ = clock;
    }

    // Whether presents follow the display's refresh (the machine then runs on another thread).
    bool followsDisplay() const { return window_.followsDisplay(); }
    // The window's side while the machine runs on its thread: a present each display refresh,
    // until `done` is set.
    void PresentLoop(const std::atomic<bool>& done);
    uint64_t underruns() const { return audio_.underruns(); }

    int64_t NowNs() override;
    void Sleep(int64_t ns) override;
    void Poll() override;
    void Present(const pc::Frame& frame, const pc::Frame& picture) override;
    void Sound(const float* stereo, size_t frames, uint32_t rate) override;
    void SoundFrom(pc::Time t) override;
    void SoundStops(bool cut) override;
    // At the run's end: the sound queued plays out, fading, and the frames waiting for it show.
    void PlayOut();
    const AudioOutput& audio() const { return audio_; }
    // The pictures presented, when the settings ask for their log.
    const PresentLog& presentLog() const { return presentLog_; }
    void Output(std::string_view text) override;

  private:
    // The window's events, to the session.
    void HandleEvents();
    void Mouse(const SDL_Event& e);
    void Screenshot();

    LiveSettings settings_;
    std::string title_;
    Window window_;
    AudioOutput audio_;
    LineEndings lineEndings_;
    PresentLog presentLog_;
    ViewerSession* session_ = nullptr;
    const DeviceClock* clock_ = nullptr;
    // Frames presented as they come, waiting for their sound (the machine's thread).
    struct HeldFrame {
        pc::Frame frame, picture;  // picture: with the overlay, when `overlay`
        bool overlay = false;
        pc::Time time = 0;  // machine time at its end, when it is due
        int64_t heldNs = 0;
    };
    std::deque<HeldFrame> held_;
    // Machine time of the last frame drawn since the last seek's cut: a picture of a machine
    // that stands there (a step back through the pictures kept, the overlay over a pause) has
    // no sound to wait for.
    std::optional<pc::Time> drawnTime_;
    std::vector<HeldFrame> spare_;  // buffers of frames let go, for the next ones
    // Draws the newest held frame that is due.
    void PresentDue();
    // Wall nanoseconds until the oldest held frame may be due.
    int64_t DueInNs(int64_t now) const;
    // The oldest held frame let go, its buffers kept.
    void Release();
    void Draw(const pc::Frame& frame, const pc::Frame& picture);
    uint64_t startTicks_ = 0;
    bool quitSent_ = false;
    bool stopSent_ = false;    // a stop signal passed on
    pc::Frame frame_;          // the frame on screen, for a screenshot
    pc::Frame picture_;        // it with the overlay over it (empty while none shows)
    uint64_t movedTicks_ = 0;  // the mouse's last move
    // Where the pointer was last seen; none before the first motion. The window put under a
    // pointer that stands gets a motion of its own from the system, which is no move.
    std::optional<std::pair<int, int>> pointerAt_;
    bool overPicture_ = false;
    bool cursorHidden_ = false;
};

// A live program's whole run: settings, window, machine, program, and the text screen it leaves
// printed to the terminal. Returns the process exit code.
int RunLive(const Program& program, const std::string& commandTail);

}  // namespace host
