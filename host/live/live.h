// The live front-end: the machine's frames in an SDL window, its sound on the sound device, the
// keyboard into its keyboard controller.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

#include "host/live/live_settings.h"
#include "host/live/window.h"
#include "host/session/frame_queue.h"
#include "host/session/input_mailbox.h"
#include "host/session/programs.h"
#include "host/sound/audio_output.h"
#include "host/text/line_endings.h"
#include "pc/machine.h"

namespace host {

// Two ways to show the frames. Without vertical sync (a software renderer, Xvfb) the machine's
// thread presents each frame as it finishes, as the VGA's 70 Hz comes. With it, the machine runs
// on a thread of its own and the window's thread presents once a display refresh, each time the
// newest whole frame, so that a present waiting for the display never holds up the machine or
// its sound.
class LiveHost : public pc::Host {
  public:
    explicit LiveHost(const LiveSettings& settings) : settings_(settings) {}
    ~LiveHost() override;
    LiveHost(const LiveHost&) = delete;
    LiveHost& operator=(const LiveHost&) = delete;

    // Opens the window and the sound device. False when there is no display, with the reason;
    // no sound device only turns the sound off (and says so once on standard error).
    bool Open(const std::string& title, std::string* error);
    void Attach(pc::Machine& m) { machine_ = &m; }
    void Close();

    // Whether presents follow the display's refresh (the machine then runs on another thread).
    bool followsDisplay() const { return window_.followsDisplay(); }
    // The window's side while the machine runs on its thread: a present each display refresh,
    // until `done` is set.
    void PresentLoop(const std::atomic<bool>& done);
    LiveStats stats() const;

    void FrameDone(const pc::Frame& f) override;
    void Audio(const float* stereo, size_t frames, uint32_t rate) override;
    void StandardOutput(std::string_view text) override;

  private:
    void HandleEvents(const pc::Frame* onScreen);
    void Screenshot(const pc::Frame& f);
    // Where the wall clock is on the machine's time line (the machine's pacer), in
    // picoseconds; -1 before the first frame has set the two side by side.
    int64_t Timeline() const;
    void NoteFrame();

    LiveSettings settings_;
    std::string title_;
    pc::Machine* machine_ = nullptr;
    Window window_;
    AudioOutput audio_;
    LineEndings lineEndings_;
    uint64_t startTicks_ = 0;
    bool quitSent_ = false;
    bool stopSent_ = false;  // a stop signal passed on to the machine

    std::atomic<int64_t> largestLagPs_{0};
    uint64_t framesDone_ = 0;  // frames the machine finished (machine's thread)
    uint64_t presented_ = 0;   // frames presented as they came

    // Following the display.
    mutable std::mutex mutex_;  // guards the frames, shared by the two threads
    FrameQueue frames_;
    InputMailbox input_;  // keys and a quit from the window, for the machine's thread
};

// A live program's whole run: settings, window, machine, program, and the text screen it leaves
// printed to the terminal. Returns the process exit code.
int RunLive(const Program& program, const std::string& commandTail);

}  // namespace host
