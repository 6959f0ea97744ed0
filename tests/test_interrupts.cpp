// links: pc_lib
// The interrupt controller: when a handler runs, what keeps a level in service, and timer
// edges inside a BIOS service.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "pc/bios.h"
#include "pc/keyboard.h"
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

// The controller alone: which request it passes on with levels already in service (fully nested:
// only a higher priority, a lower number, interrupts a level in service), and which level each
// end-of-interrupt command ends.
TEST(Interrupts, NestedLevelsByPriorityAndTheLevelEachEndOfInterruptEnds) {
    auto bits = [](std::vector<int> levels) {
        uint8_t b = 0;
        for (int l : levels) b |= static_cast<uint8_t>(1u << l);
        return b;
    };
    const struct {
        std::vector<int> inService, requests;
        uint8_t mask;
        int pending;
    } passed[] = {
        {{1}, {0}, 0, 0},         // the timer inside the keyboard's handler
        {{0}, {1}, 0, -1},        // the keyboard waits for the timer's end of interrupt
        {{1}, {1}, 0, -1},        // the same level waits too
        {{0, 1}, {0, 1}, 0, -1},  // both in service: nothing more
        {{}, {1, 2}, 0, 1},       // two requests: the lower number first
        {{}, {0, 1}, 0x01, 1},    // a masked request is passed over
        {{2}, {0, 1}, 0, 0},      // both above the level in service: the highest
        {{2}, {3, 7}, 0, -1},     // both below it
        {{7}, {6}, 0, 6},         // the lowest priority is interrupted by the next one up
    };
    for (const auto& c : passed) {
        SCOPED_TRACE(testing::Message() << "in service " << int(bits(c.inService)) << ", requests "
                                        << int(bits(c.requests)) << ", mask " << int(c.mask));
        pc::Pic pic;
        for (int l : c.inService) {
            pic.Raise(l);
            pic.Acknowledge(l);
        }
        for (int l : c.requests) pic.Raise(l);
        pic.Out(pc::Pic::kMaskPort, c.mask);
        EXPECT_EQ(pic.Pending(), c.pending);
    }
    const struct {
        std::vector<int> inService;
        uint8_t command;
        std::vector<int> left;
    } ended[] = {
        {{0, 1}, 0x20, {1}},  // non-specific: the highest priority in service
        {{1, 4}, 0x20, {4}},
        {{3, 7}, 0x20, {7}},
        {{7}, 0x20, {}},
        {{}, 0x20, {}},       // nothing in service: nothing to end
        {{0, 1}, 0x61, {0}},  // specific: that level only, whatever its priority
        {{0, 1}, 0x60, {1}},
        {{0, 1}, 0x63, {0, 1}},  // a level not in service: nothing changes
        {{0, 1, 2, 3, 4, 5, 6, 7}, 0x67, {0, 1, 2, 3, 4, 5, 6}},
    };
    for (const auto& c : ended) {
        SCOPED_TRACE(testing::Message()
                     << "in service " << int(bits(c.inService)) << ", command " << int(c.command));
        pc::Pic pic;
        for (int l : c.inService) {
            pic.Raise(l);
            pic.Acknowledge(l);
        }
        pic.Out(pc::Pic::kCommandPort, 0x0B);  // OCW3: reads give the in-service register
        EXPECT_EQ(pic.In(pc::Pic::kCommandPort), bits(c.inService));
        pic.Out(pc::Pic::kCommandPort, c.command);
        EXPECT_EQ(pic.inService(), bits(c.left));
        EXPECT_EQ(pic.In(pc::Pic::kCommandPort), bits(c.left));
    }
}

// A keyboard handler of a program's own that turns interrupts on before it is done. Until then
// the timer's edges latch as one request (the interrupt gate turned interrupts off); from then
// the timer interrupts it at every edge, both levels in service, and each end of interrupt ends
// its own level, the timer's first; the keyboard's level stays in service until its own.
TEST(Interrupts, TimerInterruptsTakenInsideTheKeyboardsHandlerEndTheirOwnLevel) {
    Machine m;
    std::vector<uint8_t> timerSaw;  // the in-service register as each timer interrupt begins
    m.SetVector(8, [&] {
        timerSaw.push_back(m.pic().inService());
        m.Out(0x20, 0x20);
    });
    uint8_t keyboardSaw = 0, afterTimers = 0, afterOwnEoi = 0xFF;
    size_t beforeSti = 99, atSti = 99, inside = 0;
    m.SetVector(9, [&] {
        keyboardSaw = m.pic().inService();
        m.In(pc::Keyboard::kDataPort);
        const size_t before = timerSaw.size();
        RunFor(m, 2 * pc::kMillisecond);
        beforeSti = timerSaw.size() - before;
        m.Sti();
        atSti = timerSaw.size() - before;
        RunFor(m, 5 * pc::kMillisecond);
        inside = timerSaw.size() - before;
        afterTimers = m.pic().inService();
        m.Out(0x20, 0x20);
        afterOwnEoi = m.pic().inService();
    });
    ProgramTimer(m, 1193);  // 1 ms
    RunFor(m, pc::kMillisecond / 2);
    ASSERT_TRUE(timerSaw.empty());
    m.keyboard().Press(0x1E, 'a');
    RunFor(m, 10 * pc::kMicrosecond);  // the key is taken at the next access
    EXPECT_EQ(keyboardSaw, 0x02);
    EXPECT_EQ(beforeSti, 0u);
    EXPECT_EQ(atSti, 1u);  // two edges, one request
    EXPECT_EQ(inside, 6u);
    for (const uint8_t isr : timerSaw) EXPECT_EQ(isr, 0x03);
    EXPECT_EQ(afterTimers, 0x02);
    EXPECT_EQ(afterOwnEoi, 0x00);
    // Both levels free again: the timer goes on at its rate outside the handler.
    timerSaw.clear();
    RunFor(m, 3 * pc::kMillisecond);
    EXPECT_EQ(timerSaw.size(), 3u);
    for (const uint8_t isr : timerSaw) EXPECT_EQ(isr, 0x01);
}

// The music's timer handler ends its interrupt first and turns interrupts on, so a key pressed
// meanwhile is taken inside it by the BIOS's keyboard handler; the BIOS tick it chains to then
// ends an interrupt that is no longer in service, which changes nothing. The time of day, the key
// and the timer all go on.
TEST(Interrupts, TheBiosKeyboardHandlerInsideAnEarlyAcknowledgedTimerHandler) {
    Machine m;
    pc::InterruptHandler bios = m.GetVector(8);
    pc::InterruptHandler biosKeyboard = m.GetVector(9);
    std::vector<std::string> order;
    m.SetVector(9, [&] {
        order.push_back("the key taken, in service " + std::to_string(m.pic().inService()));
        biosKeyboard();
    });
    int calls = 0;
    m.SetVector(8, [&] {
        ++calls;
        m.Out(0x20, 0x20);
        m.Sti();
        if (calls == 3) {
            m.keyboard().Press(0x1E, 'a');
            RunFor(m, 10 * pc::kMicrosecond);
            order.push_back("in service after the key " + std::to_string(m.pic().inService()));
        }
        if (calls % 4 == 0) {
            bios();
            order.push_back("in service after the tick " + std::to_string(m.pic().inService()));
        }
    });
    const uint32_t ticksBefore = m.bios().ticks();
    ProgramTimer(m, 1193);
    RunFor(m, 8 * pc::kMillisecond + pc::kMillisecond / 2);
    EXPECT_EQ(calls, 8);
    EXPECT_EQ(m.bios().ticks() - ticksBefore, 2u);
    EXPECT_EQ(order, (std::vector<std::string>{
                         "the key taken, in service 2", "in service after the key 0",
                         "in service after the tick 0", "in service after the tick 0"}));
    ASSERT_TRUE(m.bios().KeyAvailable());
    EXPECT_EQ(m.bios().ReadKey(), 0x1E61);
    EXPECT_EQ(m.pic().inService(), 0);
}

}  // namespace
