#include "host/frames/frame_picker.h"

#include <cstdint>

namespace host {

namespace {

// Products of a time in picoseconds and a rate's terms need more than 64 bits.
__extension__ typedef __int128 Wide;

// Rounds towards minus infinity, for a positive divisor.
Wide FloorDiv(Wide x, Wide d) {
    Wide q = x / d;
    if (x % d != 0 && x < 0) --q;
    return q;
}

// Picoseconds times `den` per `num` events: event k lies at k * Scale / num.
Wide Scale(Rate rate) {
    return static_cast<Wide>(rate.den) * kPicosecondsPerSecond;
}

}  // namespace

int64_t TickTime(Rate rate, int64_t origin, int64_t index) {
    return origin +
           static_cast<int64_t>(FloorDiv(static_cast<Wide>(index) * Scale(rate), rate.num));
}

int64_t TickAtOrBefore(Rate rate, int64_t origin, int64_t t) {
    // Event k is at or before t when floor(k * S / num) <= t - origin, that is when
    // k * S < (t - origin + 1) * num.
    const Wide x = (static_cast<Wide>(t) - origin + 1) * rate.num - 1;
    return static_cast<int64_t>(FloorDiv(x, Scale(rate)));
}

void FramePicker::FrameFinished(uint64_t number, int64_t t) {
    pending_.push_back({number, t});
    ++stats_.emulated;
    while (pending_.size() > maxPending_) {
        pending_.pop_front();
        ++stats_.skipped;
    }
}

uint64_t FramePicker::Refresh(int64_t t) {
    ++stats_.refreshes;
    bool changed = false;
    while (!pending_.empty() && pending_.front().time <= t) {
        // A frame overtaken by a newer one before this refresh came is never seen.
        if (changed) ++stats_.skipped;
        current_ = pending_.front().number;
        changed = true;
        pending_.pop_front();
    }
    if (changed) {
        ++stats_.shown;
    } else if (current_ != 0) {
        ++stats_.repeated;
    }
    return current_;
}

uint64_t FramePicker::TakeNewest() {
    if (pending_.empty()) return Refresh(INT64_MIN);
    ++stats_.refreshes;
    ++stats_.shown;
    stats_.skipped += pending_.size() - 1;
    current_ = pending_.back().number;
    pending_.clear();
    return current_;
}

int64_t RefreshClock::Observed(int64_t t) {
    if (!locked_) {
        locked_ = true;
        origin_ = t;
        lastIndex_ = 0;
        return 0;
    }
    // The grid point nearest to t.
    int64_t k = TickAtOrBefore(rate_, origin_, t);
    if (t - TickTime(rate_, origin_, k) > TickTime(rate_, origin_, k + 1) - t) ++k;
    // Two presents cannot come back at one refresh: a wait that ended early is jitter.
    if (k <= lastIndex_) k = lastIndex_ + 1;
    const int64_t passed = k - lastIndex_;
    missed_ += static_cast<uint64_t>(passed - 1);
    // Re-base the grid on this refresh, moving it a sixteenth of the way towards where it was
    // seen: jitter averages out, a display a little off its nominal rate is followed.
    const int64_t expected = TickTime(rate_, origin_, k);
    origin_ = expected + (t - expected) / 16;
    lastIndex_ = 0;
    return passed;
}

int64_t RefreshClock::NextAfter(int64_t t) const {
    if (!locked_) return t;
    return TickTime(rate_, origin_, TickAtOrBefore(rate_, origin_, t) + 1);
}

}  // namespace host
