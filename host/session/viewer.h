// The viewer's side of a run: what its controls (pause, step, seek, chapters, speed, rewind, the
// overlay) do, the same for every front-end. It keeps the play state and, for a control that
// moves in the run, names the frame to go to; the front-end gets there by running again from the
// start (ReplayGate) with the session's keys up to that frame, and shows the overlay this state
// describes over its own picture.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

#include "host/frames/overlay.h"
#include "host/keys/controls.h"
#include "host/session/chapters.h"

namespace host {

class Viewer {
  public:
    // `outline`: the run ahead, for its length, chapters and times (empty for a program that
    // runs on until its keys end it: seeks then count the VGA's frames). `programReadsKeys`: for
    // the help panel's keys.
    Viewer(RunOutline outline, bool programReadsKeys);
    // The outline once it is known (made while the run starts).
    void SetOutline(RunOutline outline) { outline_ = std::move(outline); }

    // What a control asks of the front-end besides the state kept here.
    struct Effect {
        std::optional<uint64_t> seekTo;  // run again to show this frame
        bool quit = false;
        bool fullScreen = false;
        bool screenshot = false;
    };
    // A control pressed while frame `onScreen` is shown, at wall time `nowMs` (for the overlay's
    // moment on screen).
    Effect Act(const ControlAction& a, uint64_t onScreen, int64_t nowMs);
    // The key of a control that lasts while held was let go.
    void Released(Control c, int64_t nowMs);

    bool paused() const { return paused_; }
    bool fastForward() const { return fastForward_; }
    // 1 at normal speed, else the slow motion's 2, 4 or 8.
    int slowDivisor() const { return slowDivisor_; }
    // The sound's level in percent of the card's (0 to 200), and whether it is off.
    int volume() const { return volume_; }
    bool muted() const { return muted_; }
    void SetVolume(int percent) { volume_ = std::clamp(percent, 0, 200); }
    // Normal speed with sound: neither paused, nor fast, nor slow.
    bool normalSpeed() const { return !paused_ && !fastForward_ && slowDivisor_ == 1; }
    // While paused, a step forward lets one frame through: true once for each.
    bool TakeStep();
    // The pointer moved (the overlay shows for its moment), over the bar at `share` of it (0 to
    // 1), or off the bar (share < 0).
    void Pointer(double share, int64_t nowMs) {
        hoverShare_ = share;
        timer_.Touched(nowMs);
    }
    // The frame at `share` of the bar: of the run, or of the session so far without an outline.
    uint64_t FrameAtShare(double share) const;
    void SetPaused(bool paused) {
        paused_ = paused;
        steps_ = 0;
    }
    // A rewind's key is down (true) or let go: while down the overlay shows it rewinding, with
    // the run held under it.
    void SetRewindHeld(bool held, int64_t nowMs) {
        rewindHeld_ = held;
        timer_.Touched(nowMs);
    }
    bool rewindHeld() const { return rewindHeld_; }
    // The overlay's moment after a control ends now (a front-end's own bar took its place); a
    // pinned overlay stays.
    void EndMoment(int64_t nowMs) { timer_.Touched(nowMs - OverlayTimer::kShownMs); }
    // The run reached its last frame going fast or by steps: it stops there, paused.
    void StopAtEnd();
    // Frame `frame`, at machine time `t`, was shown: the furthest frame of the session so far is
    // the bar of a run with no outline.
    void Reached(uint64_t frame, pc::Time t) {
        if (frame > furthest_) furthest_ = frame;
        const double seconds = static_cast<double>(t) / pc::kSecond;
        if (seconds > furthestSeconds_) furthestSeconds_ = seconds;
    }

    // The frame after the last frame of the run the viewer can reach (the outline's count), and
    // its length in seconds; 0 when not known.
    uint64_t lastFrame() const { return outline_.frames; }
    const RunOutline& outline() const { return outline_; }
    // The help panel's lines: the keys and what they do.
    const std::vector<HelpLine>& helpLines() const { return helpLines_; }

    bool overlayVisible(int64_t nowMs) const {
        return timer_.Visible(nowMs) || help_ || rewindHeld_;
    }
    // What the overlay shows over frame `frame`, shown at machine time `t`.
    OverlayState Overlay(uint64_t frame, pc::Time t, int64_t nowMs) const;

    // Frame `frame` moved by `seconds` of the run (either way), kept inside it.
    uint64_t Moved(uint64_t frame, double seconds) const;

  private:
    uint64_t Clamp(int64_t frame) const;

    RunOutline outline_;
    std::vector<HelpLine> helpLines_;
    bool paused_ = false;
    bool fastForward_ = false;
    int slowDivisor_ = 1;
    int steps_ = 0;
    bool help_ = false;
    bool rewinding_ = false;
    bool rewindHeld_ = false;
    int64_t rewoundMs_ = -1;
    OverlayTimer timer_;
    uint64_t furthest_ = 0;
    double furthestSeconds_ = 0;
    double hoverShare_ = -1;
    int volume_ = 100;
    bool muted_ = false;
};

}  // namespace host
