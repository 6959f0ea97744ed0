// The beam's line start times, kept per frame in a table built by exact steps, against their
// definition: the first picosecond at which that many dot cycles have passed since the timeline
// began. The table is built anew each frame, so frames whose start falls at every remainder of
// the dot clock are checked, each line of them, the frame's end (line 449) too.
#include <gtest/gtest.h>

#include <cstdint>

#include "pc/bios.h"
#include "pc/clock.h"
#include "pc/machine.h"
#include "pc/vga.h"

namespace {

using pc::Machine;
using pc::Time;

struct Timing {
    uint8_t mode;
    int64_t dotHz;
    int dotsPerLine;
};

TEST(VgaLineTimes, EveryLineOfManyFramesStartsAtItsExactCycle) {
    constexpr int kTotalLines = 449;
    for (const Timing v : {Timing{0x13, 25'175'000, 800}, Timing{0x03, 28'322'000, 900}}) {
        SCOPED_TRACE(int{v.mode});
        for (bool pictures : {true, false}) {
            SCOPED_TRACE(pictures);
            pc::Config config;
            config.pictures = pictures;
            Machine m(config);
            m.bios().SetVideoMode(v.mode);
            const Time origin = m.vga().LineStart(0);
            const int64_t frameCycles = int64_t{kTotalLines} * v.dotsPerLine;
            for (int64_t frame = 0; frame < 400; ++frame) {
                while (m.vga().LineStart(0) <
                       origin + pc::CyclesToTime(frame * frameCycles, v.dotHz)) {
                    m.Spend(pc::kMillisecond);
                }
                for (int line = 0; line <= kTotalLines; ++line) {
                    const int64_t cycles = frame * frameCycles + int64_t{line} * v.dotsPerLine;
                    ASSERT_EQ(m.vga().LineStart(line), origin + pc::CyclesToTime(cycles, v.dotHz))
                        << "frame " << frame << " line " << line;
                }
            }
        }
    }
}

}  // namespace
