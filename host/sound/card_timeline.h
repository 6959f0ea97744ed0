// Machine times of the sound card's output samples, counted as they reach the host: each rate's
// samples follow on from where the last rate's ended (the card opens a new stretch at each change
// of its voice count), so a host that plays only some of the stream still knows where each chunk
// it plays sits on the time line.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pc/clock.h"

namespace host {

class CardTimeline {
  public:
    // The next `frames` samples come at `rate` Hz: the machine time of the first of them.
    pc::Time Advance(size_t frames, uint32_t rate) {
        if (rate != rate_) {
            base_ = TimeAfter(count_);
            rate_ = rate;
            count_ = 0;
        }
        const pc::Time first = TimeAfter(count_);
        count_ += static_cast<int64_t>(frames);
        return first;
    }
    // The next sample is at machine time `t` (a new machine starting).
    void Reset(pc::Time t = 0) {
        base_ = t;
        rate_ = 0;
        count_ = 0;
    }

  private:
    // `n` samples after the stretch's start, rounded up to the picosecond as the card times them.
    pc::Time TimeAfter(int64_t n) const {
        if (rate_ == 0) return base_;
        const int64_t whole = n / rate_, rest = n % rate_;
        return base_ + whole * pc::kSecond + (rest * pc::kSecond + rate_ - 1) / rate_;
    }

    pc::Time base_ = 0;
    uint32_t rate_ = 0;
    int64_t count_ = 0;
};

}  // namespace host
