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
    constexpr int kTotalLines = 449, kRetraceStart = 412;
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
            for (int64_t frame = 2; frame < 400; ++frame) {  // the mode set takes part of frame 0
                auto at = [&](int line) {
                    const int64_t cycles = frame * frameCycles + int64_t{line} * v.dotsPerLine;
                    return origin + pc::CyclesToTime(cycles, v.dotHz);
                };
                // The frame's events come before anything reads the beam: its retrace, then its
                // end, which a frame without pictures knows without its whole table.
                while (m.vga().NextEvent() < at(kRetraceStart)) m.Spend(pc::kMillisecond);
                ASSERT_EQ(m.vga().NextEvent(), at(kRetraceStart)) << "frame " << frame;
                m.Spend(at(kRetraceStart) - m.Now());
                ASSERT_EQ(m.vga().NextEvent(), at(kTotalLines)) << "frame " << frame;
                for (int line = 0; line <= kTotalLines; ++line) {
                    ASSERT_EQ(m.vga().LineStart(line), at(line))
                        << "frame " << frame << " line " << line;
                }
            }
        }
    }
}

}  // namespace
