// links: pc_lib
// The keyboard and the BIOS's buffer of keys.
#include <gtest/gtest.h>

#include "pc/bios.h"
#include "pc/dos.h"
#include "pc/keyboard.h"
#include "pc/machine.h"

namespace {

using pc::Machine;

TEST(Keyboard, BufferHoldsFifteenKeysAndDropsTheRest) {
    Machine m;
    for (int i = 0; i < 20; ++i) m.keyboard().Press(0x1E, 'a' + i);
    m.Spend(pc::kMicrosecond);
    int taken = 0;
    while (taken < 20 && m.bios().KeyAvailable()) {  // a buffer gone wrong may never empty
        EXPECT_EQ(m.bios().ReadKey(), 0x1E00 | ('a' + taken));
        ++taken;
    }
    EXPECT_EQ(taken, 15);
}

TEST(Keyboard, KeysWaitWhileInterruptsAreOff) {
    Machine m;
    m.Cli();
    m.keyboard().Press(0x48, 0);
    m.Spend(pc::kMillisecond);
    EXPECT_FALSE(m.bios().KeyAvailable());
    m.Sti();
    EXPECT_TRUE(m.bios().KeyAvailable());
    m.dos().FlushKeyboard();
    EXPECT_FALSE(m.bios().KeyAvailable());
}

// Wherever in its slots the buffer starts (it goes round), it holds fifteen keys, in the order
// typed, and drops the sixteenth.
TEST(Keyboard, BufferHoldsFifteenKeysFromEverySlotItCanStartAt) {
    for (int start = 0; start < 16; ++start) {
        SCOPED_TRACE(testing::Message() << start << " keys typed and read before");
        Machine m;
        for (int i = 0; i < start; ++i) {
            m.keyboard().Press(0x39, ' ');
            m.Spend(pc::kMicrosecond);
            ASSERT_TRUE(m.bios().KeyAvailable()) << i;  // ReadKey would wait for ever
            EXPECT_EQ(m.bios().ReadKey(), 0x3920);
        }
        for (int i = 0; i < 16; ++i) m.keyboard().Press(0x1E, 'a' + i);
        m.Spend(pc::kMicrosecond);
        int taken = 0;
        while (taken < 20 && m.bios().KeyAvailable()) {  // a buffer gone wrong may never empty
            EXPECT_EQ(m.bios().ReadKey(), 0x1E00 | ('a' + taken));
            ++taken;
        }
        EXPECT_EQ(taken, 15);
    }
}

}  // namespace
