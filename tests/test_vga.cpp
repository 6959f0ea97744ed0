// links: pc_lib
// The VGA: its retrace and input status by the dot clock, the DAC, and the frames it hands on.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "pc/bios.h"
#include "pc/machine.h"
#include "pc/vga.h"
#include "tests/support/machine_steps.h"
#include "tests/support/recording_host.h"

namespace {

using pc::Machine;
using pc::Time;
using testing_support::ProgramTimer;
using testing_support::RunFor;

TEST(Vga, RetraceEveryFrameAt70Hz) {
    Machine m;
    m.bios().SetVideoMode(0x13);
    auto wait = [&] {
        while (!(m.In(0x3DA) & 8)) {
        }
        while (m.In(0x3DA) & 8) {
        }
    };
    wait();
    Time first = m.Now();
    wait();
    Time second = m.Now();
    // One frame: 800 x 449 dots at 25.175 MHz.
    EXPECT_NEAR(static_cast<double>(second - first), 14.268e9, 2e5);
    // Called at the end of a retrace, the next call waits a whole frame; the returned time is
    // the end of retrace within the port access time.
    Time retraceEnd = m.vga().LineStart(414);
    EXPECT_LE(second - retraceEnd, 200 * pc::kNanosecond);
    EXPECT_GE(second, retraceEnd);
}

TEST(Vga, DacKeepsSixBitsAndAutoIncrements) {
    Machine m;
    m.Out(0x3C8, 10);
    for (uint8_t v : {65, 64, 63, 1, 2, 3}) m.Out(0x3C9, v);
    EXPECT_EQ(m.vga().dac()[30], 1);
    EXPECT_EQ(m.vga().dac()[31], 0);
    EXPECT_EQ(m.vga().dac()[32], 63);
    EXPECT_EQ(m.vga().dac()[33], 1);  // entry 11
    EXPECT_EQ(m.vga().DacRgb(10), 0x0400FFu);
}

TEST(Vga, PaletteChangeMidFrameShowsFromTheNextLine) {
    // Keeps the last frame whole, its DAC indices and palette too.
    struct Host : testing_support::RecordingHost {
        void FrameDone(const pc::Frame& f) override {
            RecordingHost::FrameDone(f);
            last = f;
        }
        pc::Frame last;
    };
    Machine m;
    Host host;
    m.SetHost(&host);
    m.bios().SetVideoMode(0x13);
    // Wait for the frame to start, then into row 100, then make colour 0 white.
    while (!(m.In(0x3DA) & 8)) {
    }
    while (m.In(0x3DA) & 8) {
    }
    Time row100 = m.vga().LineStart(449 + 200);
    while (m.Now() < row100) m.In(0x3DA);
    m.Out(0x3C8, 0);
    for (int i = 0; i < 3; ++i) m.Out(0x3C9, 63);
    while (!(m.In(0x3DA) & 8)) {
    }
    const pc::Frame& f = host.frames.back();
    EXPECT_EQ(testing_support::PixelAt(f, 5, 99), 0u);
    EXPECT_EQ(testing_support::PixelAt(f, 5, 101), 0xFFFFFFu);
    // The rows made before the change are not the colours of the DAC the frame ends with, and
    // say so; the rows after are, pixel for pixel.
    const pc::Frame& whole = host.last;
    ASSERT_EQ(whole.paletteRows.size(), 200u);
    EXPECT_EQ(whole.paletteRows[99], 0);
    for (int y = 0; y < 200; ++y) {
        if (!whole.paletteRows[y]) continue;
        for (int x = 0; x < 320; ++x) {
            ASSERT_EQ(testing_support::PixelAt(whole, x, y),
                      whole.palette[whole.indices[y * 320 + x]])
                << x << "," << y;
        }
    }
    EXPECT_EQ(whole.paletteRows[101], 1);
}

TEST(Vga, FramesAreHandedOnAtRetraceWithTheModeSize) {
    Machine m;
    testing_support::RecordingHost host(false);
    m.SetHost(&host);
    RunFor(m, 50 * pc::kMillisecond);
    ASSERT_GE(host.frames.size(), 3u);
    EXPECT_EQ(host.frames[0].number, 1u);
    EXPECT_EQ(host.frames[0].width, 720);
    EXPECT_EQ(host.frames[0].height, 400);
    m.bios().SetVideoMode(0x13);
    RunFor(m, 50 * pc::kMillisecond);
    EXPECT_EQ(host.frames.back().width, 320);
    EXPECT_EQ(host.frames.back().height, 200);
    for (size_t i = 1; i < host.frames.size(); ++i) {
        EXPECT_EQ(host.frames[i].number, host.frames[i - 1].number + 1);
    }
}

// A busy-wait on input status, skipped ahead or read at every port access, sees the same values
// in the same order, each change seen within one port access of where reading every access sees
// it; skipping takes a small part of the reads.
TEST(Vga, BusyWaitSkippingKeepsTheSequenceOfValues) {
    struct Seen {
        uint8_t value;
        Time at;  // since the wait began
    };
    struct Wait {
        std::vector<Seen> seen;
        int reads = 0;
    };
    constexpr Time kThreeFrames = 3 * 14'268'000'000LL;
    // The machine's own reads, which skip the stretches where the value cannot change.
    const auto skipping = [] {
        Machine m;
        m.bios().SetVideoMode(0x13);
        Wait w;
        const Time start = m.Now();
        while (m.Now() < start + kThreeFrames) {
            const uint8_t v = m.In(0x3DA);
            ++w.reads;
            if (w.seen.empty() || v != w.seen.back().value) w.seen.push_back({v, m.Now() - start});
        }
        return w;
    };
    // A read at every port access's time: the time spent as a read spends it, the status taken
    // from the VGA at that time, nothing skipped.
    const auto everyAccess = [] {
        Machine m;
        m.bios().SetVideoMode(0x13);
        const Time cost = m.config().costs.vgaPort;
        Wait w;
        const Time start = m.Now();
        while (m.Now() < start + kThreeFrames) {
            m.Spend(cost);
            const uint8_t v = m.vga().InputStatus(m.Now());
            ++w.reads;
            if (w.seen.empty() || v != w.seen.back().value) w.seen.push_back({v, m.Now() - start});
        }
        return w;
    };
    const Wait fast = skipping(), slow = everyAccess();
    const Time cost = Machine().config().costs.vgaPort;
    // Three frames: five or six starts and ends of the retrace, wherever the wait begins.
    int retraces = 0;
    for (size_t i = 1; i < slow.seen.size(); ++i) {
        if ((slow.seen[i].value ^ slow.seen[i - 1].value) & pc::Vga::kVerticalRetrace) ++retraces;
    }
    EXPECT_GE(retraces, 5);
    ASSERT_GT(slow.seen.size(), 2000u);
    ASSERT_EQ(fast.seen.size(), slow.seen.size());
    // Both see the first value at their first read; a skipping wait may take that one just before
    // the value changes, so its time is not compared.
    for (size_t i = 0; i < slow.seen.size(); ++i) {
        ASSERT_EQ(fast.seen[i].value, slow.seen[i].value) << "change " << i;
        if (i > 0) {
            ASSERT_LE(std::abs(fast.seen[i].at - slow.seen[i].at), cost) << "change " << i;
        }
    }
    EXPECT_LT(fast.reads * 10, slow.reads);
}

// The two timings in use, as the standard VGA modes define them: mode 13h at 25.175 MHz with
// 800 dots a line, 640 of them shown; 80x25 text with 9-dot cells at 28.322 MHz, 900 dots, 720
// shown. Both have 449 lines, 400 displayed, the vertical retrace on lines 412 and 413.
struct ModeTiming {
    uint8_t mode;
    int64_t dotHz;
    int dotsPerLine, activeDots, totalLines, displayLines, retraceStart, retraceEnd;
};
constexpr ModeTiming kModeTimings[] = {
    {0x13, 25'175'000, 800, 640, 449, 400, 412, 414},
    {0x03, 28'322'000, 900, 720, 449, 400, 412, 414},
};

// Input status by its definition: the whole dot cycles elapsed since the timeline began, split
// into lines and dots of the mode's timing.
uint8_t StatusByDefinition(const ModeTiming& v, Time origin, Time t) {
    const int64_t cycles =
        static_cast<int64_t>(static_cast<pc::Wide>(t - origin) * v.dotHz / pc::kSecond);
    const int line = static_cast<int>(cycles / v.dotsPerLine % v.totalLines);
    const int dot = static_cast<int>(cycles % v.dotsPerLine);
    uint8_t status = 0;
    if (line >= v.displayLines || dot >= v.activeDots) status |= pc::Vga::kDisplayDisabled;
    if (line >= v.retraceStart && line < v.retraceEnd) status |= pc::Vga::kVerticalRetrace;
    return status;
}

// The picosecond at which `cycles` dot cycles have passed since `origin`.
Time CycleTime(const ModeTiming& v, Time origin, int64_t cycles) {
    return origin + pc::CyclesToTime(cycles, v.dotHz);
}

// Input status at t and its next change, against the definition: the status holds up to the
// change and differs at it.
void ExpectStatusByDefinition(pc::Machine& m, const ModeTiming& v, Time origin, Time t) {
    const uint8_t now = StatusByDefinition(v, origin, t);
    ASSERT_EQ(m.vga().InputStatus(t), now) << t;
    const Time next = m.vga().NextChange(pc::Vga::kInputStatus1, t);
    ASSERT_GT(next, t);
    EXPECT_EQ(StatusByDefinition(v, origin, next - 1), now) << t;
    EXPECT_NE(StatusByDefinition(v, origin, next), now) << t;
}

// Around every line start and every end of the active dots of three frames, in both dot clocks,
// input status is what the cycle count says, and the next change is the first picosecond at
// which it differs.
TEST(Vga, InputStatusAndItsNextChangeFollowTheDotClock) {
    for (const ModeTiming& v : kModeTimings) {
        SCOPED_TRACE(int{v.mode});
        Machine m;
        m.bios().SetVideoMode(v.mode);
        const Time origin = m.vga().LineStart(0);
        int checked = 0;
        for (int frame = 0; frame < 3; ++frame) {
            // Bring the beam's frame up to this one, so its tables are in use for these times.
            const Time frameStart =
                CycleTime(v, origin, int64_t{frame} * v.totalLines * v.dotsPerLine);
            while (m.vga().LineStart(0) < frameStart) m.Spend(pc::kMillisecond);
            for (int line = 0; line < v.totalLines; line += 7) {
                const int64_t lineCycles = (int64_t{frame} * v.totalLines + line) * v.dotsPerLine;
                for (int64_t c : {lineCycles, lineCycles + v.activeDots}) {
                    const Time edge = CycleTime(v, origin, c);
                    for (Time t : {edge - 2, edge - 1, edge, edge + 1, edge + 5000}) {
                        if (t < origin) continue;
                        ExpectStatusByDefinition(m, v, origin, t);
                        ++checked;
                    }
                }
            }
        }
        EXPECT_GT(checked, 1000);
    }
}

// Times outside the frame the beam is in (earlier frames of the timeline, and frames it has not
// reached) have no line table: their status and next change come from the cycle count alone.
// Every line's start and end of active dots, the retrace's first and last lines among them.
TEST(Vga, InputStatusOutsideTheCurrentFrameFollowsTheDotClock) {
    for (const ModeTiming& v : kModeTimings) {
        SCOPED_TRACE(int{v.mode});
        Machine m;
        m.bios().SetVideoMode(v.mode);
        const Time origin = m.vga().LineStart(0);
        const int64_t frameCycles = int64_t{v.totalLines} * v.dotsPerLine;
        // The beam in frame 2: frames 0 and 1 lie before its first line, 3 and on past its end.
        while (m.vga().LineStart(0) < CycleTime(v, origin, 2 * frameCycles)) {
            m.Spend(pc::kMillisecond);
        }
        ASSERT_EQ(m.vga().LineStart(0), CycleTime(v, origin, 2 * frameCycles));
        for (int frame : {0, 1, 3, 4, 1000}) {
            SCOPED_TRACE(frame);
            for (int line = 0; line < v.totalLines; ++line) {
                const int64_t lineCycles = frame * frameCycles + int64_t{line} * v.dotsPerLine;
                for (int64_t c : {lineCycles, lineCycles + v.activeDots}) {
                    const Time edge = CycleTime(v, origin, c);
                    for (Time t : {edge - 1, edge, edge + 1}) {
                        ExpectStatusByDefinition(m, v, origin, t);
                    }
                }
                if (HasFailure()) return;  // one line's report, not a frame's
            }
        }
        // The frame's own tables still answer for the frame the beam is in.
        EXPECT_EQ(m.vga().LineStart(0), CycleTime(v, origin, 2 * frameCycles));
    }
}

// Rows whose bytes did not change are not made again, yet every frame shows what memory and the
// palette hold: a palette change, refresh off and on, a text frame in between, a byte put back.
// A frame says when its pixels are those of the frame before.
TEST(Vga, UnchangedRowsShowTheirMemoryAndPalette) {
    Machine m;
    testing_support::RecordingHost host;
    m.SetHost(&host);
    m.bios().SetVideoMode(0x13);
    auto frame = [&] {
        while (!(m.In(0x3DA) & 8)) {
        }
        while (m.In(0x3DA) & 8) {
        }
        return host.frames.back();
    };
    // A change made at the end of a retrace shows in full in the next frame; the one after it is
    // the same picture.
    auto shown = [&](uint32_t expected) {
        const pc::Frame changed = frame();
        EXPECT_FALSE(changed.sameAsPrevious);
        EXPECT_EQ(testing_support::PixelAt(changed, 10, 50), expected);
        const pc::Frame again = frame();
        EXPECT_TRUE(again.sameAsPrevious);
        EXPECT_EQ(testing_support::PixelAt(again, 10, 50), expected);
    };
    auto setColour = [&](uint8_t index, uint8_t r, uint8_t g, uint8_t b) {
        m.Out(0x3C8, index);
        for (uint8_t v : {r, g, b}) m.Out(0x3C9, v);
    };
    frame();
    m.Poke(pc::kGraphicsMemory + 50 * 320 + 10, 200);
    setColour(200, 63, 0, 0);
    shown(0xFF0000u);
    setColour(200, 0, 63, 0);
    shown(0x00FF00u);
    setColour(200, 0, 63, 0);  // the same colour again changes nothing
    EXPECT_TRUE(frame().sameAsPrevious);
    m.bios().SetRefresh(false);
    EXPECT_FALSE(frame().sameAsPrevious);
    EXPECT_EQ(testing_support::PixelAt(frame(), 10, 50), 0u);
    m.bios().SetRefresh(true);
    shown(0x00FF00u);
    m.Poke(pc::kGraphicsMemory + 50 * 320 + 10, 0);
    shown(0u);
    m.Poke(pc::kGraphicsMemory + 50 * 320 + 10, 200);
    shown(0x00FF00u);
    // Through text mode and back: the mode set clears memory and loads the default palette.
    m.bios().SetVideoMode(0x03);
    frame();
    EXPECT_FALSE(frame().sameAsPrevious);
    m.bios().SetVideoMode(0x13);
    frame();
    m.Poke(pc::kGraphicsMemory + 50 * 320 + 10, 200);
    shown(m.vga().DacRgb(200));
}

// Without pictures the beam keeps its time: the same frames reach the host at the same moments,
// with their sizes but no pixels, and a program polling the status port and writing the palette
// and video memory sees the same values at the same times.
TEST(Vga, WithoutPicturesFramesKeepTheirTimingButCarryNoPixels) {
    struct FrameTime {
        uint64_t number;
        int width, height;
        Time at;
        size_t bytes;
        bool operator==(const FrameTime&) const = default;
    };
    struct TimedHost : pc::Host {
        Machine* m = nullptr;
        std::vector<FrameTime> frames;
        void FrameDone(const pc::Frame& f) override {
            frames.push_back({f.number, f.width, f.height, m->Now(), f.rgb.size()});
        }
    };
    struct Run {
        std::vector<FrameTime> frames;
        std::vector<std::pair<Time, uint8_t>> reads;
    };
    auto run = [](bool pictures) {
        pc::Config config;
        config.pictures = pictures;
        Machine m(config);
        TimedHost host;
        host.m = &m;
        m.SetHost(&host);
        Run r;
        RunFor(m, 40 * pc::kMillisecond);  // text frames
        m.bios().SetVideoMode(0x13);
        for (int frame = 0; frame < 4; ++frame) {
            uint8_t v;
            while (!((v = m.In(0x3DA)) & 8)) {
            }
            r.reads.push_back({m.Now(), v});
            m.Out(0x3C8, static_cast<uint8_t>(frame));
            m.Out(0x3C9, 63);
            m.FillBlock(pc::kGraphicsMemory + 320 * 50, static_cast<uint8_t>(frame), 3200);
            while ((v = m.In(0x3DA)) & 8) {
            }
            r.reads.push_back({m.Now(), v});
        }
        r.frames = host.frames;
        return r;
    };
    const Run on = run(true);
    const Run off = run(false);
    ASSERT_GE(on.frames.size(), 6u);
    ASSERT_EQ(on.frames.size(), off.frames.size());
    EXPECT_EQ(on.reads, off.reads);
    for (size_t i = 0; i < on.frames.size(); ++i) {
        const FrameTime& a = on.frames[i];
        const FrameTime& b = off.frames[i];
        EXPECT_EQ(a.number, b.number);
        EXPECT_EQ(a.width, b.width);
        EXPECT_EQ(a.height, b.height);
        EXPECT_EQ(a.at, b.at) << "frame " << a.number;
        EXPECT_EQ(a.bytes, static_cast<size_t>(a.width) * a.height * 3);
        EXPECT_EQ(b.bytes, 0u);
    }
}

}  // namespace
