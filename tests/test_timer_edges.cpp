// The timer's interrupt edges fall at exactly k x divisor input cycles after the count was
// loaded, rounded up to the picosecond, however many edges have passed.
// links: pc_lib
#include <gtest/gtest.h>

#include <cstdint>

#include "pc/machine.h"
#include "pc/pit.h"

namespace {

TEST(TimerEdges, EveryEdgeAtItsExactCycle) {
    for (uint32_t divisor : {1u, 2u, 1193u, 11932u, 65535u, 65536u}) {
        pc::Machine m;
        m.Out(0x43, 0x36);
        m.Out(0x40, divisor & 0xFF);
        m.Out(0x40, (divisor >> 8) & 0xFF);
        const pc::Time origin = m.Now();  // the count loads as its high byte is written
        ASSERT_EQ(m.pit().divisor(), divisor);
        for (int64_t k = 1; k <= 300'000; ++k) {
            const pc::Time expected =
                origin + pc::CyclesToTime(k * static_cast<int64_t>(divisor), pc::Pit::kInputHz);
            const pc::Time next = m.pit().NextIrq();
            ASSERT_EQ(next, expected) << "divisor " << divisor << ", edge " << k;
            m.pit().Update(next - 1);
            ASSERT_EQ(m.pit().NextIrq(), next) << "divisor " << divisor << ", edge " << k;
            m.pit().Update(next);
        }
        EXPECT_EQ(m.pit().irqCount(), 300'000u);
    }
}

}  // namespace
