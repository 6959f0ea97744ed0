// links: pc_lib
// The machine as a whole: what it tells a program about itself, and how a quit reaches it.
#include <gtest/gtest.h>

#include "pc/dos.h"
#include "pc/machine.h"

namespace {

using pc::Machine;

TEST(Machine, WindowsCheckAndExitCode) {
    pc::Config c;
    c.windows = true;
    Machine m(c);
    EXPECT_NE(m.dos().WindowsCheck(), 0);
    EXPECT_EQ(m.Run([](Machine& mm) { mm.dos().Exit(3); }), 3);
    Machine plain;
    EXPECT_EQ(plain.dos().WindowsCheck(), 0);
}

TEST(Machine, QuitIsThrownOnceFromTheNextAccess) {
    Machine m;
    m.RequestQuit();
    EXPECT_THROW(m.In(0x3DA), pc::HostQuit);
    EXPECT_NO_THROW(m.In(0x3DA));
}

}  // namespace
