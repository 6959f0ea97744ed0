// The viewer's side of a run: what its controls (pause, step, seek, chapters, speed, rewind, the
// overlay) do, the same for every front-end. It keeps the play state and, for a control that
// moves in the run, names the frame to go to; the front-end gets there by running again from the
// start (ReplayGate) with the session's keys up to that frame, and shows the overlay this state
// describes over its own picture.
#pragma once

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
    // Normal speed with sound: neither paused, nor fast, nor slow.
    bool normalSpeed() const { return !paused_ && !fastForward_ && slowDivisor_ == 1; }
    // While paused, a step forward lets one frame through: true once for each.
    bool TakeStep();

    // The frame after the last frame of the run the viewer can reach (the outline's count), and
    // its length in seconds; 0 when not known.
    uint64_t lastFrame() const { return outline_.frames; }
    const RunOutline& outline() const { return outline_; }

    bool overlayVisible(int64_t nowMs) const { return timer_.Visible(nowMs) || help_; }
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
    int64_t rewoundMs_ = -1;
    OverlayTimer timer_;
};

}  // namespace host
