// A viewer's session of a program: the run shown live with the viewer's controls, written once for
// every front-end. It is the machine's host. It owns the replay gate and the keys replayed and
// recorded, the seeks and the runs they abandon, the pause and the speeds with their pacing
// against the clock it is given, the controls and keys waiting from the front-end's thread, the
// frame picker with its queue, and the overlay's and the help's state (through the Viewer).
//
// A front-end gives it only what is its own (ViewerFrontEnd): a wall clock and a way to wait, a
// picture to present, the sound device, its standard output; and it hands in the input it reads
// (Key, Control, Seek, Quit). A front-end that presents at its display's refreshes (the window
// following vertical sync, the page's animation frames) asks Refresh for the picture of each;
// one that presents every frame as it comes gets Present calls on the machine's thread.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/frames/frame_crc.h"
#include "host/frames/overlay.h"
#include "host/keys/controls.h"
#include "host/keys/key_script.h"
#include "host/session/frame_queue.h"
#include "host/session/input_mailbox.h"
#include "host/session/pace_clock.h"
#include "host/session/programs.h"
#include "host/session/recent_frames.h"
#include "host/session/replay.h"
#include "host/session/session.h"
#include "host/session/viewer.h"
#include "host/sound/card_timeline.h"
#include "pc/machine.h"

namespace host {

// What is the front-end's own. The calls come on the machine's thread.
class ViewerFrontEnd {
  public:
    virtual ~ViewerFrontEnd() = default;
    // The front-end's steady wall clock, in nanoseconds.
    virtual int64_t NowNs() = 0;
    // Waits `ns` nanoseconds (0: a moment), the front-end's own work going on meanwhile (the
    // browser's event loop).
    virtual void Sleep(int64_t ns) = 0;
    // At each frame's end and while the run is held: a front-end that reads its input on the
    // machine's thread reads it now.
    virtual void Poll() {}
    // A front-end presenting every frame as it comes: `picture` is `frame` with the overlay over
    // it (or `frame` itself while none shows).
    virtual void Present(const pc::Frame& frame, const pc::Frame& picture) {}
    // A frame of the run was handed on (counted by the page).
    virtual void HandedOn(uint64_t number) {}
    // The card's sound, at normal speed only.
    virtual void Sound(const float* stereo, size_t frames, uint32_t rate) {}
    // The sound handed on next is the machine's from machine time `t` on (a run's start, the
    // place after a seek, the sound coming back after a pause or another speed).
    virtual void SoundFrom(pc::Time t) {}
    // The sound stops here: `cut` for a seek (what is queued is the old place's and goes, after
    // a fade), else a pause or another speed (what is queued plays out and fades).
    virtual void SoundStops(bool cut) {}
    // What the program wrote to its standard output.
    virtual void Output(std::string_view text) {}
};

struct ViewerOptions {
    // Frames wait in a queue for the front-end's refreshes (Refresh) rather than being presented
    // as they come.
    bool queued = false;
    // Frames the queue holds for later refreshes: the pacer's lead of two frames, a refresh that
    // comes late, and room to spare.
    size_t queueLength = 16;
    // Keep the frame log of the session (every frame from 1 of the run as the session leaves it).
    bool frameLog = false;
};

// The counts of a session, for the live window's statistics.
struct ViewerStats {
    uint64_t emulated = 0, shown = 0, skipped = 0, repeated = 0;
    int64_t largestLagPs = 0;  // the machine behind the clock at normal speed
};

// What a key did.
enum class KeyUse {
    None,        // no key of the PC's or the viewer's
    Program,     // went to the program
    Viewer,      // a control the session took
    Quit,        // the session is quitting
    FullScreen,  // the front-end's to do
    Screenshot,  // the front-end's to do
};

class ViewerSession : public pc::Host {
  public:
    ViewerSession(const Program& program, ViewerFrontEnd& frontEnd, PaceClock& clock,
                  ViewerOptions options);

    // The viewer's state: read and changed only on the machine's thread (or before the run).
    Viewer& viewer() { return viewer_; }
    const Program& program() const { return program_; }

    // Runs the program from frame `from`, and again from the start for each seek; returns the
    // exit code of the last run, whose machine lastRun() then holds.
    int Play(const pc::Config& config, uint64_t from);
    Session* lastRun() { return run_.get(); }
    // After Play: frames the machine finishes from now on are only queued (a final screen).
    void Finish() { finished_ = true; }

    // Input, from any thread; acted on at the run's next frame end.
    KeyUse Key(int usage, unsigned modifiers, bool down, bool repeat);
    // `repeat`: the key's own repeat while held (a press that a release right after it, in the
    // same batch, makes one too many).
    void Control(const ControlAction& a, bool released, bool repeat = false);
    void Seek(uint64_t frame);  // to this frame of the run (the bar)
    void Quit();
    // The pointer over the picture the front-end shows, in that picture's pixels (`width` x
    // `height`: the frame itself, or it with the overlay): moved, with the button held or not (a
    // drag scrubs along the bar), or clicked (`clicks` 2 for the second of a double click). A
    // click on the bar seeks there, elsewhere it pauses or plays.
    void PointerMoved(int x, int y, int width, int height, bool held);
    void PointerClicked(int x, int y, int width, int height, int clicks);
    // The wheel: 5 s on a step up, back a step down.
    void Wheel(int steps);
    // The sound's level in percent (the page's slider), at the next frame end.
    void SetVolume(int percent);
    // The run is held where it is (a hidden tab) until let go.
    void Hold(bool held);
    // The front-end shows a bar of its own with the time and the run (the page's), over where
    // the overlay's bar would be: while it shows, the overlay leaves its bar out.
    void FrontEndBar(bool shown) { frontEndBar_ = shown; }
    bool quitting() const { return quitting_; }

    // A refresh of a queued front-end showing the machine's time `t` (nullopt: the clock does
    // not know yet). `frame` gets the frame it shows and `picture` that frame with the overlay
    // over it (empty while no overlay shows). False while nothing has been shown; `changed` says
    // whether the picture differs from the last refresh's.
    bool Refresh(std::optional<pc::Time> t, pc::Frame& frame, pc::Frame& picture, bool* changed);
    // The picture's time on the clock at wall time `wallNs`.
    std::optional<pc::Time> PictureAt(int64_t wallNs) const { return clock_.PictureAt(wallNs); }

    // On the machine's thread (or single-threaded): the frame on screen (one of the recent past
    // a step back went to, else the frame handed on last) and its time.
    uint64_t onScreen() const { return reviewAt_ ? reviewAt_ : onScreen_; }
    pc::Time onScreenTime() const { return reviewAt_ ? reviewTime_ : onScreenTime_; }
    // On the machine's thread: the machine's time now (0 between runs).
    pc::Time machineNow() const { return machine_ ? machine_->Now() : 0; }
    const KeyRecording& recording() const { return recording_; }
    const std::vector<std::string>& frameLog() const { return frameLog_; }
    ViewerStats stats() const;
    // Runs started so far: 1, and one more for every seek that ran the program again.
    uint64_t runs() const { return runs_; }

    void FrameBegins(pc::Machine& m, uint64_t number) override;
    void FrameDone(const pc::Frame& f) override;
    void Audio(const float* stereo, size_t frames, uint32_t rate) override;
    void StandardOutput(std::string_view text) override;

  private:
    void Begin(pc::Machine& m, uint64_t from);
    std::optional<uint64_t> TakeSeek();
    void DoSeek(uint64_t frame);
    // To frame `frame`: paused within the recent past, its picture taken out again; else a run
    // from the start.
    void GoTo(uint64_t frame);
    void Review(uint64_t frame);
    // The controls and keys waiting from the front-end, taken at a frame's end.
    void TakeInput(uint64_t frame);
    struct PendingPointer;
    void TakePointer(const PendingPointer& p, int64_t nowMs);
    // A control pressed (not a key's repeat), at wall time `nowMs`.
    void TakeControl(const ControlAction& a, int64_t nowMs);
    // A step or a rewind whose key is down goes on by itself, at the front-end's clock.
    void HeldMoves();
    // The held rewind ends: its key was let go (`released`), or another control came.
    void EndRewind(bool released);
    // How long a held run waits for its next look at the controls.
    int64_t HeldPollNs();
    // The overlay over frame `frame` shown at machine time `t`, nullopt while none shows.
    std::optional<OverlayState> OverlayNow(uint64_t frame, pc::Time t, int64_t nowMs);
    // The overlay over the frame on screen, for the front-end's refreshes.
    void Publish(uint64_t frame);
    // Held at the frame's end while paused: the picture stays, the sound stops with the machine.
    void HoldWhilePaused(const pc::Frame& f);
    // The speed: the clock's pace at normal speed, slow motion's multiple, or none at all.
    void Pace();
    void Show(const pc::Frame& f);
    // The card's sound up to now handed on and stopped there (a pause, another speed).
    void StopSound();
    int64_t NowMs() { return frontEnd_.NowNs() / 1'000'000; }

    const Program& program_;
    ViewerFrontEnd& frontEnd_;
    PaceClock& clock_;
    ViewerOptions options_;
    Viewer viewer_;
    std::unique_ptr<Session> run_;
    pc::Machine* machine_ = nullptr;

    // The run in progress and the session's time line.
    ReplayGate gate_;
    std::unique_ptr<KeyFeeder> replayKeys_;
    KeyRecording recording_;
    std::optional<uint64_t> seekTo_;
    bool abandoned_ = false;  // the run is being ended for a seek: nothing more of it counts
    bool finished_ = false;
    uint64_t onScreen_ = 0;
    pc::Time onScreenTime_ = 0;
    FrameCrc crc_;
    std::vector<std::string> frameLog_;     // by frame number - 1
    pc::Time printedUntil_ = -1;            // machine time of the last output printed
    pc::Time replayedUntil_ = -1;           // a run prints nothing up to here: the runs before did
    int frameWidth_ = 0, frameHeight_ = 0;  // of the frame on screen
    RecentFrames recent_;
    uint64_t reviewAt_ = 0;  // the frame of the recent past on screen; 0: the run's own
    pc::Time reviewTime_ = 0;
    // A step (either way) or a rewind whose key is down. A step goes on one frame a display
    // refresh once the key has been held a moment; a rewind goes back through the run at a
    // multiple of real time from the frame and the moment it started (`fromFrame`, `fromNs`),
    // through the recent past and, beyond it, by runs from the start.
    struct HeldMove {
        host::Control control;
        int64_t nextNs = 0;      // a step: when the next one is due
        uint64_t pressedAt = 0;  // a rewind: the frame on screen when its key went down
        uint64_t fromFrame = 0;  // a rewind: where its motion is counted from
        int64_t fromNs = 0;
        bool restart = false;  // a rewind: its motion counts from the next frame shown
    };
    std::optional<HeldMove> heldMove_;
    bool playAfterRewind_ = false;
    int64_t scrubbedMs_ = -1;  // a drag's last seek

    // The speeds' pacing.
    int paceDivisor_ = 1;
    pc::Time slowFromMachine_ = 0;
    int64_t slowFromWallNs_ = 0;
    int64_t lastYieldNs_ = 0;
    int64_t lastPresentNs_ = 0;
    pc::Frame composed_;
    std::vector<float> scaled_;   // the sound at the viewer's level
    CardTimeline cardTime_;       // machine time of each chunk of the card's sound
    bool soundGap_ = true;        // sound left out since the last chunk handed on
    bool stoppingSound_ = false;  // in StopSound: the card's sound goes on whatever the speed

    // From the front-end's thread.
    InputMailbox input_;
    std::atomic<bool> quitting_{false};
    std::atomic<bool> held_{false};
    std::atomic<bool> frontEndBar_{false};
    bool frontEndBarWas_ = false;  // on the machine's thread
    mutable std::mutex mutex_;     // guards what follows
    struct PendingControl {
        ControlAction action;
        bool released;
        bool repeat;
    };
    std::vector<PendingControl> controls_;
    struct PendingPointer {
        int x, y, width, height;
        bool held;
        int clicks;  // 0: a move
    };
    std::vector<PendingPointer> pointer_;
    std::map<int, ControlAction> keysDown_;  // the viewer's keys down, by usage, as pressed
    std::optional<uint64_t> pendingSeek_;
    std::optional<int> pendingVolume_;
    FrameQueue frames_;
    bool showNewest_ = false;  // away from normal speed a refresh shows the newest frame
    bool overlayShown_ = false;
    OverlayState overlay_;
    uint64_t refreshedCount_ = 0;  // the queue's shownCount at the last refresh
    bool refreshedOverlay_ = false;

    // Statistics.
    uint64_t runs_ = 0;
    uint64_t framesDone_ = 0;
    uint64_t presented_ = 0;
    std::atomic<int64_t> largestLagPs_{0};
};

}  // namespace host
