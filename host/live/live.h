// The live front-end: the machine's frames in an SDL window, its sound on the sound device, the
// keyboard into its keyboard controller.
#pragma once

#include <SDL.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

#include "host/frames/frame_picker.h"
#include "host/frames/picture_layout.h"
#include "host/session/frame_queue.h"
#include "host/session/input_mailbox.h"
#include "host/session/programs.h"
#include "host/sound/audio_output.h"
#include "host/text/line_endings.h"
#include "pc/machine.h"

namespace host {

// How presents are timed.
enum class Vsync {
    Auto,  // at the display's refresh where the renderer waits for it, else every frame
    Off,   // every emulated frame as it comes, at 70 Hz
    On,    // at the display's refresh, timed by ourselves where the renderer does not wait
};

// Settings of a live run, read from VORTANE_* environment variables (the programs' own command
// lines belong to the programs).
struct LiveSettings {
    int scale = 3;                    // VORTANE_SCALE: window of 320*scale x 240*scale
    bool fullscreen = false;          // VORTANE_FULLSCREEN=1
    int64_t vramBytesPerSecond = 0;   // VORTANE_VRAM_MBPS (MB/s, 10^6 bytes); 0: the machine's own
    bool windows = false;             // VORTANE_WINDOWS=1
    double quitAfterSeconds = 0;      // VORTANE_QUIT_AFTER: close the window after this long
    Scaling scaling = Scaling::Auto;  // VORTANE_SCALING=sharp|nearest|integer|stretch
    Aspect aspect = Aspect::FourByThree;  // VORTANE_ASPECT=4:3|square
    bool stats = false;                   // VORTANE_STATS=1: one line of frame counts at exit
    Vsync vsync = Vsync::Auto;            // VORTANE_VSYNC=auto|on|off
};

// Reads the settings; false with a message for a malformed value.
bool LiveSettingsFromEnvironment(LiveSettings& s, std::string* error);

// Counts of a live run, for VORTANE_STATS.
struct LiveStats {
    uint64_t emulated = 0, shown = 0, skipped = 0, repeated = 0, underruns = 0;
    double largestLagMs = 0;  // of the machine behind the wall clock
};

std::string StatsLine(const char* name, const LiveStats& s);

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
    bool followsDisplay() const { return followsDisplay_; }
    // The window's side while the machine runs on its thread: a present each display refresh,
    // until `done` is set.
    void PresentLoop(const std::atomic<bool>& done);
    LiveStats stats() const;

    void FrameDone(const pc::Frame& f) override;
    void Audio(const float* stereo, size_t frames, uint32_t rate) override;
    void StandardOutput(std::string_view text) override;

  private:
    void Draw(const pc::Frame& f);
    void HandleEvents(const pc::Frame* onScreen);
    void ToggleFullscreen();
    void Screenshot(const pc::Frame& f);
    // Where the wall clock is on the machine's time line (the machine's pacer), in
    // picoseconds; -1 before the first frame has set the two side by side.
    int64_t Timeline() const;
    void NoteFrame();

    LiveSettings settings_;
    std::string title_;
    pc::Machine* machine_ = nullptr;
    SDL_Window* window_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    SDL_Texture* frameTexture_ = nullptr;   // the frame at its own size
    SDL_Texture* scaledTexture_ = nullptr;  // the frame at whole multiples, smoothed down from
    int frameWidth_ = 0, frameHeight_ = 0;
    int scaledWidth_ = 0, scaledHeight_ = 0;
    bool videoInitialised_ = false;
    AudioOutput audio_;
    LineEndings lineEndings_;
    uint64_t startTicks_ = 0;
    bool quitSent_ = false;

    std::atomic<int64_t> largestLagPs_{0};
    uint64_t framesDone_ = 0;  // frames the machine finished (machine's thread)
    uint64_t presented_ = 0;   // frames presented as they came

    // Following the display.
    bool followsDisplay_ = false;
    bool vsyncWaits_ = false;  // the renderer's present waits for the refresh
    Rate displayRate_{60, 1};
    mutable std::mutex mutex_;  // guards the frames, shared by the two threads
    FrameQueue frames_;
    InputMailbox input_;  // keys and a quit from the window, for the machine's thread
};

// A live program's whole run: settings, window, machine, program, and the text screen it leaves
// printed to the terminal. Returns the process exit code.
int RunLive(const Program& program, const std::string& commandTail);

}  // namespace host
