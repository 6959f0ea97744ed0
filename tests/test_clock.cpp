// links: pc_lib
// The emulated PC's clock: cycles of a device's input and virtual time.
#include <gtest/gtest.h>

#include <cstdint>

#include "pc/clock.h"
#include "pc/pit.h"

namespace {

TEST(Clock, CyclesAndTimeAreExactInverses) {
    for (int64_t c : {0LL, 1LL, 1193LL, 65536LL, 1193182LL * 3600}) {
        EXPECT_EQ(pc::TimeToCycles(pc::CyclesToTime(c, pc::Pit::kInputHz), pc::Pit::kInputHz), c);
    }
    // An hour of timer input cycles is an hour, to the picosecond.
    EXPECT_EQ(pc::CyclesToTime(1193182LL * 3600, pc::Pit::kInputHz), 3600 * pc::kSecond);
}

}  // namespace
