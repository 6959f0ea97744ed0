// The clock's conversions between cycle counts and picoseconds, taken in 64 bits for the slower
// clocks, against the same definitions worked out in 128 bits: rounded up to the picosecond one
// way, down to the whole cycle the other, at the edges of a second and of the narrow path.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "pc/clock.h"

namespace {

using pc::Time;
using pc::Wide;

Time CyclesToTimeByDefinition(int64_t count, int64_t hz) {
    const Wide num = static_cast<Wide>(count) * pc::kSecond;
    return static_cast<Time>((num + hz - 1) / hz);
}

int64_t TimeToCyclesByDefinition(Time t, int64_t hz) {
    return static_cast<int64_t>(static_cast<Wide>(t) * hz / pc::kSecond);
}

TEST(ClockConversions, MatchTheirDefinitionsOnEveryRate) {
    const int64_t limit = pc::kNarrowHzLimit;
    // The timer, the card's voice clock and its output rate, a rate with no common factor, the
    // narrow path's last rate and the first past it, the VGA's dot clocks.
    for (int64_t hz :
         {int64_t{1'193'182}, int64_t{617'400}, int64_t{30'870}, int64_t{7}, int64_t{999'983},
          limit, limit + 1, int64_t{25'175'000}, int64_t{28'322'000}}) {
        SCOPED_TRACE(hz);
        std::mt19937_64 random(static_cast<uint64_t>(hz));
        // Counts whose time fits the clock's 64 bits (about 106 days): up to 100 days of cycles.
        const int64_t days100 = hz * 100 * 86'400;
        std::vector<int64_t> counts = {
            0, 1, hz - 1, hz, hz + 1, 2 * hz - 1, 1'000'000 * hz - 1, days100};
        std::vector<Time> times = {0,
                                   1,
                                   pc::kSecond - 1,
                                   pc::kSecond,
                                   pc::kSecond + 1,
                                   1000 * pc::kSecond - 1,
                                   int64_t{1} << 52};
        for (int i = 0; i < 2000; ++i) {
            counts.push_back(static_cast<int64_t>(random() % static_cast<uint64_t>(days100)));
            times.push_back(static_cast<Time>(random() >> 12));  // up to 52 days
        }
        for (int64_t c : counts) {
            ASSERT_EQ(pc::CyclesToTime(c, hz), CyclesToTimeByDefinition(c, hz)) << c;
        }
        for (Time t : times) {
            ASSERT_EQ(pc::TimeToCycles(t, hz), TimeToCyclesByDefinition(t, hz)) << t;
        }
    }
}

}  // namespace
