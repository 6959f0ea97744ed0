// The emulated PC's clock, timer, interrupt controller, VGA timing and DOS services.
// links: pc_lib
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include "pc/bios.h"
#include "pc/dos.h"
#include "pc/keyboard.h"
#include "pc/machine.h"
#include "pc/pic.h"
#include "pc/pit.h"
#include "pc/vga.h"
#include "tests/support/recording_host.h"

namespace {

using pc::Machine;
using pc::Time;

void ProgramTimer(Machine& m, uint16_t divisor) {
    m.Out(0x43, 0x36);
    m.Out(0x40, divisor & 0xFF);
    m.Out(0x40, divisor >> 8);
}

// Let virtual time pass in small steps, as a program's busy loop would.
void RunFor(Machine& m, Time t) {
    Time end = m.Now() + t;
    while (m.Now() < end) m.Spend(10 * pc::kMicrosecond);
}

TEST(Clock, CyclesAndTimeAreExactInverses) {
    for (int64_t c : {0LL, 1LL, 1193LL, 65536LL, 1193182LL * 3600}) {
        EXPECT_EQ(pc::TimeToCycles(pc::CyclesToTime(c, pc::Pit::kInputHz), pc::Pit::kInputHz), c);
    }
    // An hour of timer input cycles is an hour, to the picosecond.
    EXPECT_EQ(pc::CyclesToTime(1193182LL * 3600, pc::Pit::kInputHz), 3600 * pc::kSecond);
}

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
    Machine m;
    testing_support::RecordingHost host;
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
        if (i > 0) ASSERT_LE(std::abs(fast.seen[i].at - slow.seen[i].at), cost) << "change " << i;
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

TEST(Dos, OpensFilesWithoutRegardToCaseAndRefusesPaths) {
    auto dir = std::filesystem::temp_directory_path() / "vortane-dos-test";
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "Vortane.Mod") << "hello";
    pc::Config c;
    c.directory = dir;
    Machine m(c);
    int h = m.dos().Open("VORTANE.MOD");
    ASSERT_GE(h, 0);
    uint8_t buf[8] = {};
    EXPECT_EQ(m.dos().Read(h, buf, 8), 5u);
    EXPECT_EQ(m.dos().Seek(h, 1, 0), 1);
    EXPECT_EQ(m.dos().Read(h, buf, 2), 2u);
    EXPECT_EQ(buf[0], 'e');
    m.dos().Close(h);
    EXPECT_EQ(m.dos().Open("missing.mod"), -1);
    EXPECT_EQ(m.dos().Open("../vortane-dos-test/Vortane.Mod"), -1);
    EXPECT_EQ(m.dos().Open("/etc/passwd"), -1);
}

// A file the host holds in memory opens by its name in any case and reads and seeks as a host
// file does; other names still go to the host directory, which here has none of them.
TEST(Dos, OpensFilesHeldInMemory) {
    static const char kContents[] = "M.K. module";
    pc::Config c;
    c.directory = "/nonexistent-vortane-dir";
    c.memoryFiles["VORTANE.MOD"] = std::string_view(kContents, sizeof kContents - 1);
    Machine m(c);
    const int h = m.dos().Open("vortane.mod");
    ASSERT_GE(h, 0);
    uint8_t buf[16] = {};
    EXPECT_EQ(m.dos().Seek(h, 0, 2), 11);
    EXPECT_EQ(m.dos().Seek(h, 5, 0), 5);
    EXPECT_EQ(m.dos().Read(h, buf, 16), 6u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 6), "module");
    m.dos().Close(h);
    EXPECT_EQ(m.dos().Open("VORTANE.MO"), -1);
    EXPECT_EQ(m.dos().Open("OTHER.MOD"), -1);
}

TEST(Dos, MemoryArenaAllocatesFirstFitAndFails) {
    pc::Config c;
    c.dosMemoryBytes = 64 * 1024;
    Machine m(c);
    auto a = m.dos().Allocate(1024);
    auto b = m.dos().Allocate(2048);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(*b, *a + 1024);
    uint32_t largest = 0;
    EXPECT_FALSE(m.dos().Allocate(2048, &largest));
    EXPECT_EQ(largest, 1024u);
    EXPECT_TRUE(m.dos().Free(*a));
    EXPECT_FALSE(m.dos().Free(*a));
    auto again = m.dos().Allocate(512);
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, *a);
}

TEST(Dos, StandardOutputGoesToScreenAndHost) {
    pc::Config c;
    c.stdoutToHost = true;
    Machine m(c);
    testing_support::RecordingHost host;
    m.SetHost(&host);
    m.dos().WriteLine("Hi");
    m.dos().WriteLine("there");
    EXPECT_EQ(host.output, "Hi\r\nthere\r\n");
    EXPECT_EQ(m.Peek(pc::kTextMemory), 'H');
    EXPECT_EQ(m.Peek(pc::kTextMemory + 160), 't');
    EXPECT_EQ(m.bios().cursorRow(), 2);
    EXPECT_EQ(m.bios().cursorColumn(), 0);
}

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
