// Virtual time of the emulated PC.
#pragma once

#include <cstdint>

namespace pc {

// One virtual clock in picoseconds. 64 bits hold about 106 days, far beyond any run; device
// periods are derived from integer clock counts (see ScaleTime) so nothing drifts.
using Time = int64_t;

constexpr Time kPicosecond = 1;
constexpr Time kNanosecond = 1000;
constexpr Time kMicrosecond = 1000 * kNanosecond;
constexpr Time kMillisecond = 1000 * kMicrosecond;
constexpr Time kSecond = 1000 * kMillisecond;

// Time of `count` cycles of a clock running at `hz`: exact, rounded up to the next picosecond,
// so that an event never fires before its cycle has really elapsed.
__extension__ typedef __int128 Wide;

// Clocks up to this rate (the timer's, the card's) take both conversions in 64 bits: whole
// seconds apart, then the rest of a second, whose product with the other unit stays below 2^63.
// A 128-bit division is a library call, and the timer's conversion runs at every event.
constexpr int64_t kNarrowHzLimit = INT64_MAX / kSecond;

inline Time CyclesToTime(int64_t count, int64_t hz) {
    if (count >= 0 && hz <= kNarrowHzLimit) {
        const int64_t rest = count % hz;  // below hz: rest * kSecond + hz fits
        return count / hz * kSecond + (rest * kSecond + hz - 1) / hz;
    }
    Wide num = static_cast<Wide>(count) * kSecond;
    return static_cast<Time>((num + hz - 1) / hz);
}

// Number of whole cycles of a clock at `hz` that have elapsed by time t.
inline int64_t TimeToCycles(Time t, int64_t hz) {
    if (t >= 0 && hz <= kNarrowHzLimit) {
        return t / kSecond * hz + t % kSecond * hz / kSecond;
    }
    return static_cast<int64_t>(static_cast<Wide>(t) * hz / kSecond);
}

// What each kind of machine access costs. Program code itself takes no time: the clock moves only
// when the program touches the machine.
struct Costs {
    Time vgaPort = 100 * kNanosecond;  // VGA registers sit on a fast local bus
    Time isaPort =
        800 * kNanosecond;  // timer, PIC, sound card: an 8 MHz ISA cycle with wait states
    // Video memory write speed in bytes per second. 8 MB/s is what a good ISA VGA card of the
    // time sustained; at that speed Square plasma shows about three squares per displayed frame
    // and the mirrored fan about three passes, which reads as smooth motion rather than a blur.
    int64_t vramBytesPerSecond = 8'000'000;
    Time biosCall = 2 * kMicrosecond;  // entering and leaving a BIOS or DOS service

    Time VramByte() const { return kSecond / vramBytesPerSecond; }
};

}  // namespace pc
