// links: pc_lib
// The programmable interval timer's rate, and the BIOS clock it drives.
#include <gtest/gtest.h>

#include <cstdint>

#include "pc/bios.h"
#include "pc/machine.h"
#include "pc/pic.h"
#include "pc/pit.h"
#include "tests/support/machine_steps.h"

namespace {

using pc::Machine;
using pc::Time;
using testing_support::ProgramTimer;
using testing_support::RunFor;

TEST(Timer, RateFollowsTheDivisor) {
    struct Case {
        uint16_t divisor;
        double hz;
    };
    for (Case c : {Case{0, 18.2065}, Case{1193, 1000.152}, Case{11932, 99.9985}}) {
        Machine m;
        ProgramTimer(m, c.divisor);
        uint64_t before = m.pit().irqCount();
        RunFor(m, 2 * pc::kSecond);
        double rate = (m.pit().irqCount() - before) / 2.0;
        EXPECT_NEAR(rate, c.hz, 0.6) << "divisor " << c.divisor;
    }
}

TEST(Timer, BiosHandlerCountsTimeOfDayAndAcknowledges) {
    Machine m;
    RunFor(m, 10 * pc::kSecond);
    // 18.2065 ticks a second, the first one 54.9 ms after start.
    EXPECT_EQ(m.bios().ticks(), 182u);
    EXPECT_EQ(m.pic().inService(), 0);
}

// Screen clears back to back for an hour, the timer at 1000 Hz and every 55th interrupt passed on
// to the BIOS: no interrupt is lost, and the time of day keeps the timer's rate.
TEST(Timer, BiosClockKeepsTimeThroughAnHourOfLongServices) {
    Machine m;
    // Nobody looks at the screen: graphics with the refresh off is the cheapest to scan out.
    m.bios().SetVideoMode(0x13);
    m.bios().SetRefresh(false);
    pc::InterruptHandler bios = m.GetVector(8);
    const uint32_t ticksBefore = m.bios().ticks();
    uint64_t calls = 0;
    m.SetVector(8, [&] {
        if (++calls % 55 == 0) {
            bios();
        } else {
            m.Out(0x20, 0x20);
        }
    });
    ProgramTimer(m, 1193);
    const uint64_t edgesBefore = m.pit().irqCount();
    const Time start = m.Now();
    const Time clear = m.config().costs.VramByte() * 64000;
    while (m.Now() - start < 3600 * pc::kSecond) m.Spend(clear);
    const uint64_t edges = m.pit().irqCount() - edgesBefore;
    EXPECT_EQ(calls, edges);
    const uint32_t ticks = m.bios().ticks() - ticksBefore;
    EXPECT_EQ(ticks, calls / 55);
    EXPECT_NEAR(ticks / 3600.0, 1193182.0 / 1193 / 55, 0.001);
}

}  // namespace
