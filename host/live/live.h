// The live front-end: the machine's frames in an SDL window, its sound on the sound device, the
// keyboard into its keyboard controller.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "host/frames/frame_crc.h"
#include "host/keys/key_script.h"
#include "host/live/live_settings.h"
#include "host/live/window.h"
#include "host/session/frame_queue.h"
#include "host/session/input_mailbox.h"
#include "host/session/programs.h"
#include "host/session/replay.h"
#include "host/session/viewer.h"
#include "host/sound/audio_clock.h"
#include "host/sound/audio_output.h"
#include "host/sound/card_timeline.h"
#include "host/text/line_endings.h"
#include "pc/machine.h"

namespace host {

// Two ways to show the frames. Without vertical sync (a software renderer, Xvfb) the machine's
// thread presents each frame as it finishes, as the VGA's 70 Hz comes. With it, the machine runs
// on a thread of its own and the window's thread presents once a display refresh, each time the
// newest whole frame, so that a present waiting for the display never holds up the machine or
// its sound.
//
// The viewer's controls act on the machine's thread at a frame's end: a pause holds the machine
// there, a seek ends the run and asks RunLive for another one from the start, headless up to the
// frame wanted, with the session's keys up to it (recorded as they entered, replayed by the next
// run); new keys after a seek back replace the old ones from there on.
class LiveHost : public pc::Host {
  public:
    LiveHost(const LiveSettings& settings, Viewer& viewer, bool programReadsKeys)
        : settings_(settings), viewer_(viewer), programReadsKeys_(programReadsKeys) {}
    ~LiveHost() override;
    LiveHost(const LiveHost&) = delete;
    LiveHost& operator=(const LiveHost&) = delete;

    // Opens the window and the sound device. False when there is no display, with the reason;
    // no sound device only turns the sound off (and says so once on standard error).
    bool Open(const std::string& title, std::string* error);
    // A run of the session begins on machine `m`, to be shown from frame `from` on.
    void Begin(pc::Machine& m, uint64_t from);
    // After a run: the frame the viewer sought, when the session goes on with another run.
    std::optional<uint64_t> TakeSeek();
    // The run's machine is going away: the window's thread no longer reads its clock.
    void End();
    void Close();
    // At the session's end: the recording and the frame log to their files when asked.
    void WriteFiles();

    // Whether presents follow the display's refresh (the machine then runs on another thread).
    bool followsDisplay() const { return window_.followsDisplay(); }
    // The window's side while the machine runs on its thread: a present each display refresh,
    // until `done` is set.
    void PresentLoop(const std::atomic<bool>& done);
    LiveStats stats() const;

    void FrameBegins(pc::Machine& m, uint64_t number) override;
    void FrameDone(const pc::Frame& f) override;
    void Audio(const float* stereo, size_t frames, uint32_t rate) override;
    void StandardOutput(std::string_view text) override;

  private:
    // The window's events; controls are acted on at once on the machine's thread (`direct`),
    // else queued for it.
    void HandleEvents(const pc::Frame* onScreen, bool direct);
    void Control(const ControlAction& a, bool released, const pc::Frame* onScreen);
    // The machine's thread at a frame's end: controls waiting, the pause, the speed.
    void Controls(const pc::Frame& f);
    void Seek(uint64_t frame);
    // `f` on the window, with the overlay over it when it shows.
    void Show(const pc::Frame& f);
    void KeyEntered(uint64_t frame, uint8_t scanCode, uint8_t character);
    void Screenshot(const pc::Frame& f);
    // Where the wall clock is on the machine's time line (the machine's pacer), in
    // picoseconds; -1 before the first frame has set the two side by side.
    int64_t Timeline() const;
    void NoteFrame();

    // The picture by the sound's clock. While sound plays at normal speed the machine runs a
    // little ahead of what the listener hears (its sound queued for the device), and each frame
    // shows when the sound of its moment is heard; at other speeds, or with no device taking
    // sound, the wall clock paces as before.
    bool SoundPaces() const;
    // Switches between the two pacings as the speed or the device asks, then holds the machine
    // until little enough sound is queued.
    void PaceBySound(const pc::Frame& f);
    // Where the time line stands for the picture: the sound heard now.
    pc::Time SoundTime() const;
    // Presents the newest held frame whose moment is heard (presenting as frames come).
    void PresentDue();
    // The frame on the window: the last presented while frames wait for their sound, else `f`.
    const pc::Frame& Showing(const pc::Frame& f) const;
    // At the run's own end: the held frames and the queued sound play out.
    void PlayOut();
    // Before the sound stops: the card's sound up to now, to the device.
    void SyncSound();

    LiveSettings settings_;
    Viewer& viewer_;
    bool programReadsKeys_;
    std::string title_;
    pc::Machine* machine_ = nullptr;
    Window window_;
    AudioOutput audio_;
    LineEndings lineEndings_;
    uint64_t startTicks_ = 0;
    bool quitSent_ = false;
    std::atomic<bool> quitting_{false};  // the viewer asked to leave
    bool stopSent_ = false;              // a stop signal passed on to the machine

    std::atomic<int64_t> largestLagPs_{0};
    uint64_t framesDone_ = 0;  // frames the machine finished (machine's thread)
    uint64_t presented_ = 0;   // frames presented as they came

    // Following the display.
    mutable std::mutex mutex_;             // guards the frames, shared by the two threads
    mutable std::mutex machineMutex_;      // guards machine_ for the window's thread's clock reads
    std::atomic<bool> showNewest_{false};  // not at normal speed: a refresh shows the newest frame
    FrameQueue frames_;
    InputMailbox input_;  // keys and a quit from the window, for the machine's thread
    struct PendingControl {
        ControlAction action;
        bool released;
    };
    std::vector<PendingControl> controls_;  // from the window's thread, under mutex_
    OverlayState overlay_;                  // for the window's thread, under mutex_
    bool overlayShown_ = false;

    // The run in progress and the session's timeline.
    ReplayGate gate_;
    std::unique_ptr<KeyFeeder> replayKeys_;
    KeyRecording recording_;
    std::optional<uint64_t> seekTo_;
    bool abandoned_ = false;  // the run is being ended for a seek: nothing more of it counts
    uint64_t onScreen_ = 0;   // the last frame handed on
    pc::Time onScreenTime_ = 0;
    FrameCrc crc_;
    std::vector<std::string> frameLog_;  // by frame number - 1, when a log is asked for
    // Slow motion's own pacing: the machine time and the wall time it started from.
    int paceDivisor_ = 1;
    pc::Time slowFromMachine_ = 0;
    int64_t slowFromWallNs_ = 0;
    uint64_t lastDrawNs_ = 0;  // fast forward presents a frame at most this often
    pc::Frame composed_;       // the picture with the overlay over it

    // The picture by the sound's clock (the machine's thread, but the clock).
    CardTimeline cardTime_;      // machine time of each chunk of the card's sound
    bool soundGap_ = true;       // sound left out since the last chunk played
    bool syncingSound_ = false;  // in SyncSound: the card's sound plays whatever the speed
    std::atomic<bool> soundPaced_{false};
    mutable std::mutex paceMutex_;  // guards paceClock_, read from the window's thread too
    mutable PaceClock paceClock_;
    struct HeldFrame {
        pc::Frame frame;
        pc::Time time;  // machine time at its end, when it is due
    };
    std::deque<HeldFrame> held_;  // frames waiting for their sound, presenting as they come
    pc::Frame lastPresented_;     // the last of them presented
};

// A live program's whole run: settings, window, machine, program, and the text screen it leaves
// printed to the terminal. Returns the process exit code.
int RunLive(const Program& program, const std::string& commandTail);

}  // namespace host
