// The playback engine: its tables, the interrupt schedule, song position and the voice pass's card
// programming.
#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "intro/music/card.h"
#include "intro/music/engine.h"
#include "pc/bios.h"
#include "pc/pit.h"
#include "pc/ultrasound.h"
#include "pc/vga.h"
#include "tests/support/module_rig.h"

namespace {

using namespace intro::music;
using testing_support::Cell;
using testing_support::DecodeCardWrites;
using testing_support::ModuleRig;
using testing_support::VoiceWrite;

constexpr double kInterruptSeconds = 1193.0 / 1193182.0;

// --- tables ---

TEST(EngineTables, FrequencyTableEntries) {
    Engine e;
    BuildFrequencyTable(e);
    struct Case {
        uint16_t period, value;
    };
    for (Case c : {Case{108, 1094}, Case{113, 1045}, Case{214, 552}, Case{428, 276}, Case{453, 261},
                   Case{856, 138}, Case{907, 130}, Case{0, 0}, Case{107, 0}}) {
        EXPECT_EQ(FrequencyOf(e, c.period), c.value) << "period " << c.period;
    }
    // Halves round upwards: floor(3579364 / p) * 100 / 3030 against the rule for every entry.
    for (uint32_t p = 108; p <= 908; ++p) {
        double exact = std::floor(3579364.0 / p) * 100.0 / 3030.0;
        EXPECT_EQ(e.FrequencyTable[p], static_cast<uint16_t>(std::floor(exact + 0.5))) << p;
    }
    // Out-of-table periods read as a voice that does not advance.
    EXPECT_EQ(FrequencyOf(e, 909), 0);
    EXPECT_EQ(FrequencyOf(e, 0xFFFF), 0);
}

TEST(EngineTables, PeriodTableRows) {
    const std::array<uint16_t, 36> row0 = {
        856, 808, 762, 720, 678, 640, 604, 570, 538, 508, 480, 453, 428, 404, 381, 360, 339, 320,
        302, 285, 269, 254, 240, 226, 214, 202, 190, 180, 170, 160, 151, 143, 135, 127, 120, 113};
    const std::array<uint16_t, 36> row8 = {
        907, 856, 808, 762, 720, 678, 640, 604, 570, 538, 508, 480, 453, 428, 404, 381, 360, 339,
        320, 302, 285, 269, 254, 240, 226, 214, 202, 190, 180, 170, 160, 151, 143, 135, 127, 120};
    EXPECT_EQ(PeriodTable[0], row0);
    EXPECT_EQ(PeriodTable[8], row8);
    EXPECT_EQ(PeriodTable[7][35], 108);
    // Every row falls note by note and sits within half a semitone's eighth of its finetune.
    for (int k = 0; k < 16; ++k) {
        int finetune = k < 8 ? k : k - 16;
        for (int n = 0; n < 36; ++n) {
            if (n > 0) {
                EXPECT_LT(PeriodTable[k][n], PeriodTable[k][n - 1]) << k << "," << n;
            }
            double ideal = 856.0 * std::pow(2.0, -(n + finetune / 8.0) / 12.0);
            EXPECT_NEAR(PeriodTable[k][n], ideal, 1.5) << "row " << k << " note " << n;
        }
    }
}

TEST(EngineTables, NoteOfPeriodBounds) {
    struct Case {
        uint16_t first, last;
        uint8_t note;
    };
    for (Case c : {Case{809, 856, 0}, Case{763, 808, 1}, Case{114, 120, 34}, Case{0, 113, 35},
                   Case{429, 453, 11}, Case{405, 428, 12}}) {
        for (uint32_t p = c.first; p <= c.last; ++p) EXPECT_EQ(NoteOf(p), c.note) << p;
    }
    // Above the table (never written by a standard tracker): the lowest note.
    EXPECT_EQ(NoteOf(857), 0);
    EXPECT_EQ(NoteOf(4095), 0);
}

TEST(EngineTables, VibratoSineIsHalfASineWave) {
    for (int i = 0; i < 32; ++i) {
        EXPECT_EQ(VibratoSine[i], std::lround(255 * std::sin(M_PI * i / 32))) << i;
    }
}

// --- the interrupt schedule ---

// The interrupt (counted from 1 after the timer was reprogrammed) during which time t fell.
int64_t InterruptAt(const ModuleRig& rig, pc::Time t) {
    pc::Time period = pc::CyclesToTime(1193, pc::Pit::kInputHz);
    return (t - rig.installTime) / period;
}

TEST(EngineSchedule, TicksEveryTwentiethInterruptAndPassesOnTheFourthAndFifth) {
    ModuleRig rig;
    rig.SetOrder({0});
    rig.Put(0, 0, 0, Cell{1, 428, 0, 0});
    rig.Put(0, 1, 0, Cell{1, 428, 0, 0});
    std::vector<pc::PortAccess> log;
    rig.m.SetPortLog(&log);
    rig.Start();
    EXPECT_EQ(rig.m.pit().divisor(), 1193u);
    rig.RunTicks(8);
    ASSERT_GE(rig.ticks.size(), 8u);
    for (size_t i = 0; i < 8; ++i) {
        EXPECT_EQ(rig.ticks[i].timerEdges, 21 + 20 * i) << "tick " << i;
    }
    // Card writes happen only on the 4th and 5th interrupt after a tick: the fade-down before the
    // note starts, then the voice pass.
    std::vector<VoiceWrite> writes = DecodeCardWrites(log);
    ASSERT_FALSE(writes.empty());
    std::set<int64_t> interrupts;
    for (const VoiceWrite& w : writes) interrupts.insert(InterruptAt(rig, w.time));
    for (int64_t k : interrupts) {
        int64_t sinceTick = (k - 21) % 20;
        EXPECT_TRUE(k >= 21 && (sinceTick == 4 || sinceTick == 5)) << "interrupt " << k;
    }
    EXPECT_TRUE(interrupts.count(21 + 4));  // the note of row 0 fades the voice first
    EXPECT_TRUE(interrupts.count(21 + 5));
    EXPECT_TRUE(interrupts.count(41 + 5));  // every tick gets a voice pass
    rig.Stop();
    EXPECT_EQ(rig.m.pit().divisor(), 65536u);
}

TEST(EngineSchedule, RowLasts120MillisecondsAtSpeedSix) {
    ModuleRig rig;
    rig.SetOrder({0});
    rig.Start();
    rig.RunTicks(13);
    // Row ticks are ticks 0, 6, 12: six ticks of twenty interrupts each.
    ASSERT_EQ(rig.ticks[6].row, 1);
    ASSERT_EQ(rig.ticks[12].row, 2);
    EXPECT_EQ(rig.ticks[5].row, 0);
    double row = static_cast<double>(rig.ticks[12].time - rig.ticks[6].time) / pc::kSecond;
    EXPECT_NEAR(row, 120 * kInterruptSeconds, 2e-6);
    EXPECT_NEAR(row, 0.120, 0.0001);
}

TEST(EngineSchedule, EveryFiftyFifthInterruptReachesTheBiosClock) {
    ModuleRig rig;
    rig.SetOrder({0});
    uint32_t before = rig.m.bios().ticks();
    rig.Start();
    pc::Time end = rig.m.Now() + 10 * pc::kSecond;
    while (rig.m.Now() < end) rig.m.Halt();
    uint32_t counted = rig.m.bios().ticks() - before;
    // 10 s of 1000.15 interrupts, one in 55 passed on: 181.8.
    EXPECT_GE(counted, 181u);
    EXPECT_LE(counted, 182u);
    rig.Stop();
    // The BIOS handler is back on the vector and the timer at its own rate.
    before = rig.m.bios().ticks();
    end = rig.m.Now() + 10 * pc::kSecond;
    while (rig.m.Now() < end) rig.m.Halt();
    EXPECT_NEAR(rig.m.bios().ticks() - before, 182, 1);
}

// The player's timer handler is called 1193182 / 1193 times a second from start to stop, also
// while the main program sits in BIOS services that take milliseconds (mode sets clearing the
// screen) and in its own busy-waits on the retrace.
TEST(EngineSchedule, EveryTimerCallArrivesThroughModeSetsAndRetraceWaits) {
    ModuleRig rig;
    rig.SetOrder({0});
    rig.Put(0, 0, 0, Cell{1, 428, 0, 0});
    rig.Start();
    const uint64_t takenAtStart = rig.m.interruptsTaken(0);
    const pc::Time end = rig.installTime + 5 * pc::kSecond;
    while (rig.m.Now() < end) {
        rig.m.bios().SetVideoMode(0x13);
        rig.m.bios().SetRefresh(false);
        for (int frame = 0; frame < 3; ++frame) {
            while (rig.m.In(pc::Vga::kInputStatus1) & pc::Vga::kVerticalRetrace) {
            }
            while (!(rig.m.In(pc::Vga::kInputStatus1) & pc::Vga::kVerticalRetrace)) {
            }
        }
    }
    const pc::Time stop = rig.m.Now();
    const uint64_t calls = rig.m.interruptsTaken(0) - takenAtStart;
    rig.Stop();
    const double seconds = static_cast<double>(stop - rig.installTime) / pc::kSecond;
    const double expected = 1193182.0 / 1193 * seconds;
    EXPECT_NEAR(static_cast<double>(calls), expected, 1.0);
}

// --- song position ---

// Drives song ticks directly (no timer), reading back the order position of every row 0.
std::vector<int> PatternStarts(ModuleRig& rig, int rows) {
    std::vector<int> starts;
    for (int i = 0; i < rows * 6; ++i) {
        SongTick(rig.p);
        if (rig.ticks.back().row == 0 && (i % 6) == 0) starts.push_back(rig.ticks.back().position);
    }
    return starts;
}

TEST(EngineSong, EndOfSongRestarts) {
    struct Case {
        uint8_t restart;
        std::vector<int> positions;
    };
    for (const Case& c : {Case{1, {0, 1, 2, 1, 2, 1}}, Case{127, {0, 1, 2, 0, 1, 2}},
                          Case{119, {0, 1, 2, 119, 119, 119}}, Case{120, {0, 1, 2, 0, 1, 2}},
                          Case{0, {0, 1, 2, 0, 1, 2}}}) {
        ModuleRig rig(4, 3);
        rig.SetOrder({0, 1, 2}, c.restart);
        // Short patterns: a break on row 0 of every pattern.
        for (int pat = 0; pat < 3; ++pat) rig.Put(pat, 0, 0, Cell{0, 0, 0x0D, 0x00});
        EXPECT_EQ(PatternStarts(rig, 6), c.positions) << "restart " << int(c.restart);
    }
}

TEST(EngineSong, PatternBreakStartsTheNextPatternAtItsRow) {
    // 8 channels: row 16 of pattern 1 starts 16 * 32 = 512 bytes into it.
    ModuleRig rig(8, 2);
    rig.SetOrder({0, 1});
    rig.Put(0, 0, 3, Cell{0, 0, 0x0D, 0x16});
    rig.Put(1, 16, 7, Cell{2, 214, 0, 0});
    SongTick(rig.p);  // row 0 of pattern 0, with the break
    EXPECT_EQ(rig.p.engine.BreakRow, 16);
    SongTick(rig.p);
    for (int i = 0; i < 5; ++i) SongTick(rig.p);  // the rest of row 0, then the new row tick
    const auto& t = rig.ticks.back();
    EXPECT_EQ(t.position, 1);
    EXPECT_EQ(t.row, 16);
    EXPECT_EQ(rig.p.engine.rowPointer, 8 * 256 + 512 + 32u);  // past the row just played
    EXPECT_EQ(t.channels[7].sample, 2);
    EXPECT_EQ(t.channels[7].period, 214);
}

TEST(EngineSong, BadPositionsAndPatternsPlaySafely) {
    // Order entries past the loaded patterns read as empty cells; jumps past the order list wrap
    // to the restart position; sample numbers the module lacks are ignored; a period above the
    // table plays as the lowest note.
    ModuleRig rig(4, 1);
    rig.SetOrder({200, 0});
    rig.p.module.SongLength = 255;
    rig.p.module.SampleCount = 15;
    rig.Put(0, 0, 0, Cell{20, 4000, 0x0B, 0xC8});  // sample 20 of 15, period 4000, jump to 200
    rig.Put(0, 0, 1, Cell{1, 428, 0, 0});
    for (int i = 0; i < 6 * (64 * 2 + 2); ++i) SongTick(rig.p);
    std::vector<int> positions;
    for (const auto& t : rig.ticks) {
        if (t.row == 0 && (positions.empty() || positions.back() != t.position)) {
            positions.push_back(t.position);
        }
        EXPECT_EQ(t.channels[0].sample, 0);
    }
    EXPECT_EQ(positions, (std::vector<int>{0, 1, 0, 1}));
    const auto& jumpRow = rig.ticks[6 * 64];  // position 1, row 0
    EXPECT_EQ(jumpRow.position, 1);
    EXPECT_EQ(jumpRow.channels[0].period, PeriodTable[0][0]);
    EXPECT_EQ(jumpRow.channels[1].period, 428);
    EXPECT_EQ(rig.ticks[0].channels[1].period, 0);  // pattern 200 is not there: empty cells

    // A song length of 0 plays position 0 (the restart) for ever.
    ModuleRig empty(4, 1);
    empty.SetOrder({});
    empty.Put(0, 0, 0, Cell{1, 0xFFF, 0, 0});
    for (int i = 0; i < 6 * 200; ++i) SongTick(empty.p);
    EXPECT_EQ(empty.ticks.back().position, 0);
    EXPECT_EQ(empty.ticks[0].channels[0].period, PeriodTable[0][0]);
}

TEST(EngineSong, RandomModulesKeepEveryValueInItsRange) {
    // Pattern bytes, order list, song length and restart all random (sample numbers up to 255,
    // periods up to 4095, every command and parameter), the tables of a 15-sample module: the
    // engine must stay inside its tables and the pattern block (the sanitizer build checks the
    // reads) and keep its state in range.
    uint32_t seed = 12345;
    auto next = [&seed] {
        seed = seed * 134775813u + 1;
        return seed >> 24;
    };
    for (int module = 0; module < 12; ++module) {
        const int channels = (module % 3 == 0) ? 4 : (module % 3 == 1) ? 6 : 8;
        ModuleRig rig(channels, 3);
        rig.p.module.SampleCount = 15;
        rig.p.module.SongLength = static_cast<uint8_t>(next());
        rig.p.module.RestartPosition = static_cast<uint8_t>(next());
        for (auto& o : rig.p.module.OrderList) o = static_cast<uint8_t>(next() % 5);  // 3, 4: none
        for (int s = 1; s <= 31; ++s) {
            uint16_t length = static_cast<uint16_t>(next() * 256 + next());
            rig.SetSample(s, next() * 4096, length, static_cast<uint8_t>(next()),
                          static_cast<uint8_t>(next() & 15), static_cast<uint16_t>(next() * 200),
                          static_cast<uint16_t>(next() * 200));
        }
        uint8_t* block = rig.m.Ram(rig.p.module.PatternSegment * 16u);
        for (uint32_t i = 0; i < rig.p.module.PatternBytes; ++i)
            block[i] = static_cast<uint8_t>(next());
        rig.Start();
        pc::Time end = rig.m.Now() + 3 * pc::kSecond;
        while (rig.m.Now() < end) rig.m.Halt();
        rig.Stop();
        ASSERT_GT(rig.ticks.size(), 10u);
        for (const auto& t : rig.ticks) {
            ASSERT_LT(t.position, 128) << "module " << module;
            ASSERT_LT(t.row, 64);
            ASSERT_GE(t.speed, 1);
            ASSERT_LE(t.speed, 31);
            for (const auto& ch : t.channels) {
                ASSERT_LE(ch.volume, 63);
                ASSERT_LE(ch.period, 907);
                ASSERT_LE(ch.frequency, 1094);
                ASSERT_LE(ch.sample, 15);
            }
        }
    }
}

// --- the voice pass on the card ---

class VoicePass : public ::testing::Test {
  protected:
    void Run(int ticks) {
        rig.m.SetPortLog(&log);
        rig.Start();
        rig.RunTicks(ticks);
        rig.m.SetPortLog(nullptr);
        writes = DecodeCardWrites(log);
    }
    // Writes made to one voice between two song ticks (tick i's pre-pass and voice pass).
    std::vector<VoiceWrite> AfterTick(size_t i, int voice) {
        std::vector<VoiceWrite> out;
        pc::Time from = rig.ticks[i].time;
        pc::Time to = i + 1 < rig.ticks.size() ? rig.ticks[i + 1].time : rig.m.Now();
        for (const VoiceWrite& w : writes) {
            if (w.time > from && w.time < to && w.voice == voice) out.push_back(w);
        }
        return out;
    }
    static bool HasInOrder(const std::vector<VoiceWrite>& got,
                           const std::vector<VoiceWrite>& want) {
        size_t j = 0;
        for (const VoiceWrite& w : got) {
            if (j < want.size() && w == want[j]) ++j;
        }
        return j == want.size();
    }
    static bool Has(const std::vector<VoiceWrite>& got, uint8_t reg) {
        for (const VoiceWrite& w : got) {
            if (w.reg == reg) return true;
        }
        return false;
    }
    static VoiceWrite W(int voice, uint8_t reg, uint16_t value) { return {voice, reg, value, 0}; }

    ModuleRig rig;
    std::vector<pc::PortAccess> log;
    std::vector<VoiceWrite> writes;
};

using testing_support::AddressHigh;
using testing_support::AddressLow;

TEST_F(VoicePass, NoteStartsStoppedThenAllTogether) {
    rig.SetOrder({0});
    rig.Put(0, 0, 1, Cell{2, 428, 0, 0});  // sample 2 at 2001, loop 100 + 400
    rig.Put(0, 1, 1, Cell{2, 214, 0, 0});  // the same sample again
    Run(7);
    std::vector<VoiceWrite> row0 = AfterTick(0, 1);
    EXPECT_TRUE(HasInOrder(
        row0, {
                  W(1, 0x00, 3),  // stop
                  W(1, 0x0A, AddressHigh(2001)), W(1, 0x0B, AddressLow(2001)),
                  W(1, 0x04, AddressHigh(2001 + 500)),  // end = loop end
                  W(1, 0x05, AddressLow(2001 + 500)), W(1, 0x02, AddressHigh(2101)),
                  W(1, 0x03, AddressLow(2101)), W(1, 0x00, 3), W(1, 0x01, 276),  // frequency of 428
                  W(1, 0x00, 8),                                                 // started, looped
              }));
    // The same sample again: stopped, repositioned and restarted, bounds not rewritten.
    std::vector<VoiceWrite> row1 = AfterTick(6, 1);
    EXPECT_TRUE(HasInOrder(row1, {W(1, 0x00, 3), W(1, 0x0A, AddressHigh(2001)),
                                  W(1, 0x0B, AddressLow(2001)), W(1, 0x01, 552), W(1, 0x00, 8)}));
    EXPECT_FALSE(Has(row1, 0x04));
    EXPECT_FALSE(Has(row1, 0x02));
    // Faded down to the floor on the pre-pass, ramped up from it on the voice pass.
    EXPECT_TRUE(
        HasInOrder(row1, {W(1, 0x07, 0x4E), W(1, 0x08, 0xDF), W(1, 0x0D, 0x40), W(1, 0x00, 3),
                          W(1, 0x07, 0x4E), W(1, 0x08, 0xDF), W(1, 0x0D, 0x00)}));
    EXPECT_FALSE(Has(row1, 0x09));
    // Ticks without a note only set volume and frequency.
    std::vector<VoiceWrite> quiet = AfterTick(1, 1);
    EXPECT_FALSE(Has(quiet, 0x00));
    EXPECT_TRUE(Has(quiet, 0x01));
}

TEST_F(VoicePass, SampleOffsetRepositionsTheVoice) {
    rig.SetOrder({0});
    rig.Put(0, 0, 0, Cell{1, 428, 0x09, 0x03});  // start 768 bytes into sample 1
    rig.Put(0, 1, 0, Cell{0, 0, 0x09, 0xFF});    // no note: jump to the last byte (1999)
    Run(7);
    EXPECT_TRUE(HasInOrder(AfterTick(0, 0), {W(0, 0x00, 3), W(0, 0x0A, AddressHigh(768)),
                                             W(0, 0x0B, AddressLow(768)), W(0, 0x00, 0)}));
    std::vector<VoiceWrite> jump = AfterTick(6, 0);
    EXPECT_TRUE(HasInOrder(jump, {W(0, 0x0A, AddressHigh(1999)), W(0, 0x0B, AddressLow(1999))}));
    EXPECT_FALSE(Has(jump, 0x00));  // the voice keeps running
}

TEST_F(VoicePass, SampleWithoutNoteSwitchesInPlace) {
    rig.SetOrder({0});
    rig.Put(0, 0, 2, Cell{1, 428, 0, 0});
    rig.Put(0, 1, 2, Cell{2, 0, 0, 0});  // sample 2, no note
    Run(7);
    std::vector<VoiceWrite> sw = AfterTick(6, 2);
    // Faded to the floor on the pre-pass, then bounds of the new sample and its loop mode, and
    // the volume ramped up again.
    EXPECT_TRUE(HasInOrder(sw, {W(2, 0x07, 0x4E), W(2, 0x0D, 0x40), W(2, 0x04, AddressHigh(2501)),
                                W(2, 0x05, AddressLow(2501)), W(2, 0x02, AddressHigh(2101)),
                                W(2, 0x03, AddressLow(2101)), W(2, 0x00, 8), W(2, 0x0D, 0x00)}));
    // A position was written (the old sample's place, bounded to the new sample's end).
    EXPECT_TRUE(Has(sw, 0x0A));
}

TEST_F(VoicePass, VolumeScaleAndSixtyFour) {
    // 8 channels scale volume 63 (sample volume 64) to VolumeTable[32].
    ModuleRig eight(8, 1);
    eight.SetOrder({0});
    eight.Put(0, 0, 5, Cell{2, 428, 0, 0});
    std::vector<pc::PortAccess> log8;
    eight.m.SetPortLog(&log8);
    eight.Start();
    eight.RunTicks(1);
    EXPECT_EQ(eight.ticks[0].channels[5].volume, 63);
    std::vector<VoiceWrite> w = DecodeCardWrites(log8);
    bool rampToD1 = false;
    for (const VoiceWrite& x : w) {
        if (x.voice == 5 && x.reg == 0x08 && x.value == (VolumeTable[32] >> 8)) rampToD1 = true;
    }
    EXPECT_TRUE(rampToD1);
}

// The scaled index is v * scale / 64 rounded half up. A held note's volume is set as the whole
// word on every quiet tick, so the word there shows the index exactly. For four channels the
// index is the volume itself; for six and eight the halves (6, 42 at scale 48; odd volumes at
// 32) are where rounding down instead would pick the entry below.
TEST(ScaledVolume, IndexForFourSixAndEightChannels) {
    struct Case {
        int channels;
        uint8_t volume;
        int index;
        uint16_t word;  // the volume table's entry at `index`
    };
    const Case cases[] = {
        {4, 1, 1, 0x98D0},   {4, 31, 31, 0xD150}, {4, 63, 63, 0xDF80}, {6, 1, 1, 0x98D0},
        {6, 2, 2, 0xA1A0},   {6, 3, 2, 0xA1A0},   {6, 6, 5, 0xB010},   {6, 42, 32, 0xD1A0},
        {6, 63, 47, 0xD890}, {8, 1, 1, 0x98D0},   {8, 2, 1, 0x98D0},   {8, 31, 16, 0xC3F0},
        {8, 62, 31, 0xD150}, {8, 63, 32, 0xD1A0}, {8, 64, 32, 0xD1A0},  // 64 plays as 63
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.channels << " channels, volume " << int{c.volume});
        ModuleRig rig(c.channels, 1);
        rig.SetOrder({0});
        rig.SetSample(1, 0, 2000, c.volume, 0, 0, 0);
        const int channel = c.channels - 1;
        rig.Put(0, 0, channel, Cell{1, 428, 0, 0});
        std::vector<pc::PortAccess> log;
        rig.m.SetPortLog(&log);
        rig.Start();
        rig.RunTicks(2);
        rig.m.SetPortLog(nullptr);
        std::vector<uint16_t> set;  // current-volume words written after the note's tick
        for (const VoiceWrite& w : DecodeCardWrites(log)) {
            if (w.voice == channel && w.reg == 0x09 && w.time > rig.ticks[1].time) {
                set.push_back(w.value);
            }
        }
        ASSERT_FALSE(set.empty());
        EXPECT_EQ(set.back(), c.word) << "index " << c.index;
    }
}

}  // namespace

// --- what the card makes of it ---

// Keeps the card's output, with the machine time of its first frame.
class AudioCapture : public pc::Host {
  public:
    void Audio(const float* stereo, size_t frames, uint32_t outputRate) override {
        if (!recording) return;
        samples.insert(samples.end(), stereo, stereo + 2 * frames);
        rate = outputRate;
    }
    bool recording = false;
    std::vector<float> samples;  // interleaved left, right
    uint32_t rate = 0;
};

TEST(EngineAudio, NoteSoundsAtItsPitchOnTheVoicePass) {
    ModuleRig rig(4, 1);
    AudioCapture capture;
    rig.m.SetHost(&capture);
    ResetPlayer(rig.p);  // card out of reset, 20 voices
    // Sample 1: one cycle of a 32-byte square wave, looped; its last byte again after it.
    for (uint32_t i = 0; i <= 32; ++i) {
        PokeCardMemory(rig.p.card, i, (i % 32) < 16 ? 100 : static_cast<uint8_t>(-100));
    }
    rig.SetSample(1, 0, 32, 64, 0, 0, 32);
    rig.SetOrder({0});
    rig.Put(0, 0, 0, Cell{1, 428, 0, 0});
    // From here on the card's output frames map one to one onto time at its rate.
    rig.m.ultrasound().Sync(rig.m.Now());
    const pc::Time recordStart = rig.m.Now();
    capture.recording = true;
    rig.Start();
    pc::Time end = rig.m.Now() + pc::kSecond;
    while (rig.m.Now() < end) rig.m.Halt();
    rig.m.ultrasound().Sync(rig.m.Now());
    ASSERT_EQ(capture.rate, 30870u);

    const std::vector<float>& s = capture.samples;
    auto left = [&](size_t i) { return s[2 * i] + s[2 * i + 1]; };
    const size_t frames = s.size() / 2;
    size_t onset = 0;
    while (onset < frames && std::fabs(left(onset)) < 0.01f) ++onset;
    ASSERT_LT(onset, frames) << "no sound";
    // The voice starts on the 5th interrupt after the first tick (the 21st interrupt), and the
    // ramp up from the floor takes about a millisecond.
    double onsetSeconds =
        onset / 30870.0 + static_cast<double>(rig.installTime - recordStart) / pc::kSecond;
    double voicePass =
        static_cast<double>(rig.installTime - recordStart) / pc::kSecond + 26 * kInterruptSeconds;
    EXPECT_GE(onsetSeconds, voicePass - 1.0 / 30870);
    EXPECT_LE(onsetSeconds, voicePass + 0.0015);

    // Pitch from rising zero crossings, interpolated, over half a second.
    std::vector<double> crossings;
    for (size_t i = onset + 300; i + 1 < frames && i < onset + 300 + 15435; ++i) {
        float a = left(i), b = left(i + 1);
        if (a < 0 && b >= 0) crossings.push_back(i + a / (a - b));
    }
    ASSERT_GT(crossings.size(), 100u);
    double hz = (crossings.size() - 1) * 30870.0 / (crossings.back() - crossings.front());
    // Period 428 asks the Amiga's 3579364 Hz clock for 8363 samples a second: 261.3 Hz for a
    // 32-sample cycle. The card's frequency register holds it to within a fraction of a percent.
    EXPECT_NEAR(hz, 3579364.0 / 428 / 32, 3579364.0 / 428 / 32 * 0.01);
    rig.Stop();
}
