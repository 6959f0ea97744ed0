// The machine's time line against the wall clock, for a run shown live: machine time may run a
// little ahead of the wall clock (the frames and sound in hand), and a run that falls far behind
// (a stalled window, a hidden tab) takes up from where it is instead of racing to catch up.
//
// Plain arithmetic on two clocks; whoever paces sleeps as told with its own means (a thread's
// sleep, the browser's event loop). The time line may be read from another thread.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

#include "pc/clock.h"

namespace pc {

// The host's steady clock, in nanoseconds.
inline int64_t SteadyNanoseconds() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

class Pacer {
  public:
    // Machine time may be this far ahead of the wall clock (about two frames) before a sleep,
    // which then brings it back to half of it.
    static constexpr Time kLead = 28 * kMillisecond;
    // Behind by more than this, the two are set side by side again.
    static constexpr Time kResync = 500 * kMillisecond;

    // Machine time `t` is reached at wall time `wallNs`: the nanoseconds to sleep (0: none).
    // The first call puts the two clocks side by side.
    int64_t Wait(Time t, int64_t wallNs) {
        const int64_t virtualNs = t / kNanosecond;
        if (wallAtZeroNs_.load() < 0) wallAtZeroNs_ = wallNs - virtualNs;
        const int64_t elapsed = wallNs - wallAtZeroNs_.load();
        constexpr int64_t kLeadNs = kLead / kNanosecond;
        if (virtualNs - elapsed > kLeadNs) return virtualNs - elapsed - kLeadNs / 2;
        if (elapsed - virtualNs > kResync / kNanosecond) wallAtZeroNs_ = wallNs - virtualNs;
        return 0;
    }

    // Where wall time `wallNs` is on the machine's time line, in picoseconds; -1 before the
    // first Wait.
    Time Timeline(int64_t wallNs) const {
        const int64_t zero = wallAtZeroNs_.load();
        return zero < 0 ? -1 : (wallNs - zero) * kNanosecond;
    }

    // The next Wait sets the clocks side by side again (a paused run going on).
    void Restart() { wallAtZeroNs_ = -1; }

  private:
    std::atomic<int64_t> wallAtZeroNs_{-1};  // wall nanoseconds at machine time 0
};

}  // namespace pc
