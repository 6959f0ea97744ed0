// A busy-wait on input status in one call (Machine::InWhile) against the loop of port reads it
// stands for: the same values at the same picosecond, and the timer's interrupts taken at the
// same times, in every mode and at read costs on both sides of where the stretches may be skipped.
// links: pc_lib
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "pc/bios.h"
#include "pc/machine.h"
#include "pc/vga.h"

namespace {

using pc::Machine;
using pc::Time;

constexpr uint16_t kStatus = 0x3DA;

struct Step {
    Time at;
    uint8_t value;
    uint64_t interrupts;
    bool operator==(const Step&) const = default;
};

// Counts frames, so that the VGA's frame events come as they do under a real host.
class CountingHost : public pc::Host {
  public:
    void FrameDone(const pc::Frame&) override { ++frames; }
    uint64_t frames = 0;
};

struct Wait {
    uint8_t mask;
    uint8_t value;
};

// The waits programs make: for the retrace to begin and end, for the blanking of a line or the
// display, for either bit; with other accesses and idle time between some of them, so that waits
// begin anywhere in a line and after reads of other ports.
std::vector<Step> RunWaits(int mode, int scanLines, Time readCost, bool inOneCall,
                           std::vector<pc::PortAccess>* log = nullptr) {
    pc::Config config;
    config.pictures = false;
    config.stdoutToScreen = false;
    config.costs.vgaPort = readCost;
    Machine m(config);
    CountingHost host;
    m.SetHost(&host);
    if (scanLines) m.bios().SelectScanLines(scanLines);
    m.bios().SetVideoMode(static_cast<uint8_t>(mode));
    // The timer at about 1000 Hz, its handler reading another port before it acknowledges. The
    // time each interrupt is taken at goes into the steps with the waits' ends.
    std::vector<Step> steps;
    m.SetVector(8, [&m, &steps] {
        steps.push_back({m.Now(), 0xFF, m.interruptsTaken(0)});
        (void)m.In(0x21);
        m.Out(0x20, 0x20);
    });
    m.Out(0x43, 0x36);
    m.Out(0x40, 1193 & 0xFF);
    m.Out(0x40, 1193 >> 8);
    m.SetPortLog(log);
    const Wait kWaits[] = {{0x08, 0x00}, {0x08, 0x08}, {0x01, 0x01}, {0x01, 0x00},
                           {0x09, 0x00}, {0x08, 0x00}, {0x09, 0x01}, {0x08, 0x08}};
    for (int round = 0; round < 120; ++round) {
        for (const Wait& w : kWaits) {
            uint8_t v;
            if (inOneCall) {
                v = m.InWhile(kStatus, w.mask, w.value);
            } else {
                while (((v = m.In(kStatus)) & w.mask) == w.value) {
                }
            }
            steps.push_back({m.Now(), v, m.interruptsTaken(0)});
        }
        // Something else between waits: idle time of an odd length, a video memory write.
        m.Spend((round % 7) * 3'333'333 + 17);
        if (round % 3 == 0) m.Poke(pc::kGraphicsMemory + round, 1);
    }
    EXPECT_GT(host.frames, 100u);
    return steps;
}

TEST(StatusWait, InOneCallMatchesTheLoopOfReads) {
    struct Case {
        int mode;
        int scanLines;
        Time readCost;
    };
    // 100 ns is the VGA's own cost; 3.1 us leaves the changes at a line's blanking (6.35 us) just
    // over two reads apart; from 3.2 us on, the reads step through the blanking one by one and
    // land in the next line at another point than a skip to the line's start would give.
    const Case kCases[] = {
        {0x13, 0, 100 * pc::kNanosecond},    {0x03, 400, 100 * pc::kNanosecond},
        {0x03, 350, 100 * pc::kNanosecond},  {0x13, 0, 1'234'567},
        {0x13, 0, 3'100 * pc::kNanosecond},  {0x03, 350, 3'170 * pc::kNanosecond},
        {0x13, 0, 3'200 * pc::kNanosecond},  {0x13, 0, 5'000 * pc::kNanosecond},
        {0x03, 400, 4'500 * pc::kNanosecond}};
    for (const Case& c : kCases) {
        const std::vector<Step> loop = RunWaits(c.mode, c.scanLines, c.readCost, false);
        const std::vector<Step> call = RunWaits(c.mode, c.scanLines, c.readCost, true);
        ASSERT_EQ(loop.size(), call.size());
        for (size_t i = 0; i < loop.size(); ++i) {
            ASSERT_EQ(loop[i], call[i])
                << "mode " << c.mode << " lines " << c.scanLines << " cost " << c.readCost
                << ", wait " << i << ": at " << loop[i].at << " / " << call[i].at;
        }
    }
}

TEST(StatusWait, RecordedPortsAreThoseOfTheLoop) {
    std::vector<pc::PortAccess> loopLog, callLog;
    RunWaits(0x13, 0, 100 * pc::kNanosecond, false, &loopLog);
    RunWaits(0x13, 0, 100 * pc::kNanosecond, true, &callLog);
    ASSERT_EQ(loopLog.size(), callLog.size());
    for (size_t i = 0; i < loopLog.size(); ++i) {
        ASSERT_EQ(loopLog[i].time, callLog[i].time) << "access " << i;
        ASSERT_EQ(loopLog[i].port, callLog[i].port) << "access " << i;
        ASSERT_EQ(loopLog[i].value, callLog[i].value) << "access " << i;
    }
}

TEST(StatusWait, ReturnsTheFirstValueOutsideTheWait) {
    Machine m;
    m.bios().SetVideoMode(0x13);
    const pc::Vga& vga = m.vga();
    // The mode set returns in its first retrace; out of that one, then a fresh wait (its first
    // read not taken for the next of an earlier one).
    m.InWhile(kStatus, 0x08, 0x08);
    m.Out(0x3C8, 0);
    // Into the retrace: the value shows it, and the wait ended on the retrace's first line.
    const uint8_t in = m.InWhile(kStatus, 0x08, 0x00);
    EXPECT_EQ(in & 0x08, 0x08);
    const Time start = vga.LineStart(vga.timing().retraceStart);
    EXPECT_GE(m.Now(), start);
    EXPECT_LT(m.Now(), start + 2 * m.config().costs.vgaPort);
    // Out of it, onto the blank lines below it: the display is still off.
    const uint8_t out = m.InWhile(kStatus, 0x08, 0x08);
    EXPECT_EQ(out, 0x01);
    const Time end = vga.LineStart(vga.timing().retraceEnd);
    EXPECT_GE(m.Now(), end);
    EXPECT_LT(m.Now(), end + 2 * m.config().costs.vgaPort);
}

}  // namespace
