// Steps a test takes on the emulated PC: the timer programmed to a divisor, and virtual time let
// pass as a program's busy loop would.
#pragma once

#include <cstdint>

#include "pc/machine.h"

namespace testing_support {

inline void ProgramTimer(pc::Machine& m, uint16_t divisor) {
    m.Out(0x43, 0x36);
    m.Out(0x40, divisor & 0xFF);
    m.Out(0x40, divisor >> 8);
}

// Let virtual time pass in small steps, as a program's busy loop would.
inline void RunFor(pc::Machine& m, pc::Time t) {
    pc::Time end = m.Now() + t;
    while (m.Now() < end) m.Spend(10 * pc::kMicrosecond);
}

}  // namespace testing_support
