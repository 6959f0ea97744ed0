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
    while (m.bios().KeyAvailable()) {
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

}  // namespace
