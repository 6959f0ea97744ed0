// links: pc_lib
// The interrupt controller: when a handler runs, what keeps a level in service, and timer
// edges inside a BIOS service.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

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

TEST(Interrupts, HandlerRunsOnFirstAccessAfterItsTimeAndOnlyWithInterruptsOn) {
    Machine m;
    int calls = 0;
    Time calledAt = 0;
    m.SetVector(8, [&] {
        ++calls;
        calledAt = m.Now();
        m.Out(0x20, 0x20);
    });
    ProgramTimer(m, 1193);  // 1 ms
    Time loaded = m.Now();
    m.Cli();
    RunFor(m, 5 * pc::kMillisecond);
    EXPECT_EQ(calls, 0);
    m.Sti();  // the latched request is taken at once, once
    EXPECT_EQ(calls, 1);
    RunFor(m, 3 * pc::kMillisecond);
    EXPECT_EQ(calls, 4);
    EXPECT_GE(calledAt, loaded + pc::CyclesToTime(1193 * 8, pc::Pit::kInputHz));
}

TEST(Interrupts, NoSecondTimerInterruptUntilEndOfInterrupt) {
    Machine m;
    int calls = 0;
    bool acknowledge = false;
    m.SetVector(8, [&] {
        ++calls;
        m.Sti();  // interrupts on inside the handler, but the level stays in service
        if (acknowledge) m.Out(0x20, 0x20);
    });
    ProgramTimer(m, 1193);
    RunFor(m, 5 * pc::kMillisecond);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(m.pic().inService(), 1);
    acknowledge = true;
    m.Out(0x20, 0x20);
    RunFor(m, 3 * pc::kMillisecond);
    EXPECT_GE(calls, 4);
    EXPECT_EQ(m.pic().inService(), 0);
}

TEST(Interrupts, ChainingToTheSavedBiosHandlerKeepsTheClock) {
    Machine m;
    pc::InterruptHandler bios = m.GetVector(8);
    int count = 0;
    m.SetVector(8, [&] {
        if (++count % 55 == 0) {
            bios();  // the BIOS acknowledges
        } else {
            m.Out(0x20, 0x20);
        }
    });
    ProgramTimer(m, 1193);
    RunFor(m, 11 * pc::kSecond);
    double ticksPerSecond = m.bios().ticks() / 11.0;
    EXPECT_NEAR(ticksPerSecond, 1000.152 / 55, 0.1);
}

// A BIOS service runs with interrupts on: every timer edge inside its time (here the mode set's
// 8 ms screen clear and its wait for the retrace) is taken at its own time, not once at the end.
TEST(Interrupts, EveryTimerEdgeInsideABiosServiceIsTakenAtItsOwnTime) {
    Machine m;
    std::vector<Time> calls;
    m.SetVector(8, [&] {
        calls.push_back(m.Now());
        m.Out(0x20, 0x20);
    });
    ProgramTimer(m, 1193);
    const Time loaded = m.Now();
    m.bios().SetVideoMode(0x13);
    const uint64_t edges = m.pit().irqCount();
    EXPECT_GE(edges, 8u);
    ASSERT_EQ(calls.size(), edges);
    for (size_t k = 0; k < calls.size(); ++k) {
        const Time edge =
            loaded + pc::CyclesToTime(static_cast<int64_t>(k + 1) * 1193, pc::Pit::kInputHz);
        EXPECT_GE(calls[k], edge) << "call " << k;
        EXPECT_LE(calls[k], edge + m.config().costs.isaPort) << "call " << k;
    }

    // With interrupts off the same service latches one request, taken once at STI.
    const size_t before = calls.size();
    m.Cli();
    m.bios().SetVideoMode(0x13);
    EXPECT_EQ(calls.size(), before);
    m.Sti();
    EXPECT_EQ(calls.size(), before + 1);
}

}  // namespace
