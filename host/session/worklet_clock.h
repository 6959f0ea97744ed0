// The page's clock: the audio worklet's while it plays, the wall clock otherwise.
//
// The page hands the card's sound to an audio worklet in stretches (a run's start, the sound
// coming back after a pause, the context starting to play), each chunk carrying its machine
// time. The worklet reports, every few render quanta, where on the machine's time line the
// sound it renders stands; the page turns that, with the context's output clock (its output
// timestamp, or its output latency), into two machine times at the wall time it reads the
// report: the one the listener hears then, and the end of what the worklet has rendered.
//
// At normal speed with the worklet taking sound, the machine runs only a little ahead of what
// the worklet has yet to render, so the audio thread's own rate paces the run, and the picture
// stands where the sound heard now stands. With no reports (no context, one the browser holds
// back until a click, a hidden tab) or no sound on its way, the wall clock paces; the hand-over
// goes on from where the picture stood, without a jump.
//
// Plain arithmetic on what the page tells it; the page calls it from its one thread.
#pragma once

#include <cstdint>
#include <optional>

#include "host/session/pace_clock.h"
#include "host/sound/audio_clock.h"

namespace host {

class WorkletClock final : public PaceClock {
  public:
    // The first chunk of stretch `stretch` went to the worklet, starting at machine time `t`.
    void SoundFrom(uint32_t stretch, pc::Time t);
    // What the worklet holds is the old place's and goes (a seek): nothing of it is heard or
    // waited for.
    void SoundCut();
    // The worklet's report as the page read it at wall time `wallNs`: it plays stretch
    // `stretch`, the listener hears machine time `heard` now (none while silence plays: before
    // it starts, dry, fading out a cut), and it has rendered the sound up to machine time
    // `rendered` (none: nothing of a stretch yet).
    void Report(int64_t wallNs, uint32_t stretch, std::optional<pc::Time> heard,
                std::optional<pc::Time> rendered);

    int64_t Wait(pc::Time t, int64_t wallNs) override;
    std::optional<pc::Time> PictureAt(int64_t wallNs) const override;
    void Restart() override;

    // The worklet paces the run now.
    bool bySound() const override { return bySound_; }
    // Seconds of the current stretch's sound handed to the worklet and not yet rendered, at
    // wall time `wallNs`, the machine having reached `t`.
    double QueuedSeconds(pc::Time t, int64_t wallNs) const;

  private:
    bool WorkletRuns(int64_t wallNs) const;
    // The machine time heard at `wallNs` from the last report, moved on by the time since.
    std::optional<pc::Time> HeardAt(int64_t wallNs) const;
    // The wall clock takes over at `wallNs`, the machine at `t`; the time line takes it back.
    void WallFrom(int64_t wallNs, pc::Time t);
    void LineFrom(int64_t wallNs, pc::Time t, bool fresh);

    WallClock wall_;
    mutable SoundPaceClock line_;
    bool bySound_ = false;
    bool wallRestarted_ = false;  // the wall clock keeps the pace while no sound is on its way
    bool lineUnset_ = true;       // the time line waits for the next Wait to set it
    bool restarted_ = true;       // the run started, jumped or went on after a pause
    pc::Time reached_ = 0;        // the machine's time at the last Wait

    // The stretch being handed on.
    bool stretchSet_ = false;
    uint32_t stretch_ = 0;
    pc::Time stretchStart_ = 0;

    // The last report, and whether it spoke of the stretch being handed on.
    int64_t reportWallNs_ = -1;
    bool reportCurrent_ = false;
    std::optional<pc::Time> heard_;
    std::optional<pc::Time> rendered_;
};

}  // namespace host
