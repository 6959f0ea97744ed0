// The clock a viewer keeps its run to. It answers two questions: at wall time T, where on the
// machine's time line should the picture stand; and once the machine has reached time t, how long
// should the run wait so as not to run ahead. The wall clock through pc::Pacer is one answer; a
// sound device's clock (the samples it has played plus its own delay) is another, and takes the
// same place without the viewer knowing.
#pragma once

#include <cstdint>
#include <optional>

#include "pc/clock.h"
#include "pc/pacer.h"

namespace host {

class PaceClock {
  public:
    virtual ~PaceClock() = default;
    // Machine time `t` was reached at wall time `wallNs`: the nanoseconds to wait before the run
    // goes on (0: none). The first call after a Restart sets the two clocks side by side.
    virtual int64_t Wait(pc::Time t, int64_t wallNs) = 0;
    // The machine time the picture should stand at, at wall time `wallNs`; nullopt while the
    // clock does not know (before the first Wait after a Restart). May be asked from a thread
    // other than the run's.
    virtual std::optional<pc::Time> PictureAt(int64_t wallNs) const = 0;
    // The run stopped or jumped (a pause, a seek, a hidden tab): the next Wait sets the clocks
    // side by side again instead of racing to catch up.
    virtual void Restart() = 0;
    // The picture follows the sound heard now: a pause's last frames then wait for their sound
    // as it plays out, rather than the paused frame showing at once.
    virtual bool bySound() const { return false; }
};

// The machine's time against the host's steady wall clock, with the pacer's lead of about two
// frames in hand.
class WallClock final : public PaceClock {
  public:
    int64_t Wait(pc::Time t, int64_t wallNs) override { return pacer_.Wait(t, wallNs + kAheadNs); }
    std::optional<pc::Time> PictureAt(int64_t wallNs) const override {
        const pc::Time t = pacer_.Timeline(wallNs + kAheadNs);
        if (t < 0) return std::nullopt;
        return t;
    }
    void Restart() override { pacer_.Restart(); }

  private:
    // The pacer tells a time line not yet set by the wall clock's zero on it being negative. A
    // wall clock that starts near zero (the page's performance.now()) with a run far into
    // machine time (a seek's) would look unset for ever: the wall clock is taken well ahead.
    static constexpr int64_t kAheadNs = 1'000'000'000'000'000;  // about eleven days

    pc::Pacer pacer_;
};

}  // namespace host
