// The effect commands, driven through the timer by small modules built in memory and read back
// tick by tick from the channel state the trace shows.
#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "intro/music/engine.h"
#include "tests/support/module_rig.h"

namespace {

using namespace intro::music;
using testing_support::Cell;
using testing_support::ModuleRig;
using testing_support::TickSnapshot;

using Ticks = std::vector<TickSnapshot>;

// A cell together with its place in the module, counted from 0. The cell's four values are sample,
// period, command and parameter; a sample and period of 0 leave only the command, so {0, 0, 0x4,
// 0x02} is command 402 with no new note.
struct Placed {
    int pattern, row, channel;
    Cell cell;
};

// One row of the table: the cells to place, how long to play and what must then hold. The check
// receives the recording as one snapshot per tick, with index 0 the first tick of row 0.
struct CommandCase {
    const char* name;
    std::vector<Placed> cells;
    // Must be at least one more than the highest tick the check reads: a check that looks at tick
    // 13 needs 14.
    int ticks;
    std::function<void(const Ticks&)> check;
    // Pattern numbers by song position. The two defaults stand last so that cases which stay in
    // pattern 0 can leave them out.
    std::vector<uint8_t> order = {0};
    uint8_t restart = 0;
};

Engine Tables() {
    Engine e;
    BuildFrequencyTable(e);
    return e;
}
// Defined ahead of its use in F. The checks call F only from inside their lambdas, which run with
// the tests, when this table has long been built.
const Engine kTables = Tables();
// Lets a check name a pitch by the period that gives it, so a failure points at the wrong period
// and not at a rounding. Literal frequencies are compared in the Trace test below.
uint16_t F(uint16_t period) {
    return FrequencyOf(kTables, period);
}

// Channel 0 at tick t.
const testing_support::ChannelSnapshot& C0(const Ticks& t, size_t i) {
    // at() throws for a tick that was not recorded, so a wrong index fails the test instead of
    // reading past the vector.
    return t.at(i).channels[0];
}

// Both ends are included: 0 to 5 gives six values, to be compared with six expected ones. This and
// the next three helpers read channel 0 only.
std::vector<uint16_t> Periods(const Ticks& t, size_t from, size_t to) {
    std::vector<uint16_t> out;
    for (size_t i = from; i <= to; ++i) out.push_back(C0(t, i).period);
    return out;
}
// Kept apart from Periods because arpeggio and vibrato change the frequency that sounds while the
// stored period stays.
std::vector<uint16_t> Frequencies(const Ticks& t, size_t from, size_t to) {
    std::vector<uint16_t> out;
    for (size_t i = from; i <= to; ++i) out.push_back(C0(t, i).frequency);
    return out;
}
std::vector<uint16_t> Volumes(const Ticks& t, size_t from, size_t to) {
    std::vector<uint16_t> out;
    for (size_t i = from; i <= to; ++i) out.push_back(C0(t, i).volume);
    return out;
}
// Returns tick numbers counted from the start of the run, not from the first tick asked for.
// Asking from tick 1 leaves out the start of a note placed on row 0.
std::vector<size_t> Starts(const Ticks& t, size_t from, size_t to) {
    std::vector<size_t> out;
    for (size_t i = from; i <= to; ++i) {
        if (C0(t, i).trigger == Trigger::Start) out.push_back(i);
    }
    return out;
}
using V = std::vector<uint16_t>;
using S = std::vector<size_t>;

// Channel c at tick t.
const testing_support::ChannelSnapshot& Ch(const Ticks& t, size_t i, int c) {
    return t.at(i).channels.at(static_cast<size_t>(c));
}

// Sample 1 is 2000 bytes at volume 60, finetune 0; sample 2 1000 bytes looping from 100 for 400
// (it ends at 500); sample 3 is empty; sample 4 is sample 1 at finetune -8; sample 5 is 2048
// bytes at volume 10. C-2 is period 428 (note 12). Speed 6: row 0 is ticks 0..5, row 1 ticks
// 6..11, row 2 ticks 12..17.
const std::vector<CommandCase> kCases = {
    {"0xy arpeggio: base, +x, +y semitones on ticks 1, 2, 3; period unchanged",
     {{0, 0, 0, {1, 428, 0x0, 0x47}}},
     6,
     [](const Ticks& t) {
         // The tick within the row, modulo 3, picks the step: 0 the base, 1 the x, 2 the y. With
         // 47 on note 12, + 4 is note 16 (339) and + 7 is note 19 (285).
         EXPECT_EQ(Frequencies(t, 0, 5), (V{F(428), F(339), F(285), F(428), F(339), F(285)}));
         // Round brackets make six copies of 428; V{6, 428} would be a list of two values.
         EXPECT_EQ(Periods(t, 0, 5), V(6, 428));
     }},
    {"0xy arpeggio snaps a slid period to its note and keeps the last pitch on the row tick",
     {{0, 0, 0, {1, 428, 0x1, 0x03}}, {0, 1, 0, {0, 0, 0x0, 0x0C}}},
     9,
     [](const Ticks& t) {
         // 428 - 15 = 413 lies between 428 (note 12) and 404: the note at or below its pitch.
         EXPECT_EQ(C0(t, 5).period, 413);
         // Row 0 slid by 3 on ticks 1 to 5. Row 1 brings no note, so its first tick still sounds
         // the slid 413, and the snap to 428 shows only from tick 7.
         EXPECT_EQ(C0(t, 6).frequency, F(413));
         EXPECT_EQ(Frequencies(t, 7, 8), (V{F(428), F(214)}));  // + 0, + 12 semitones
     }},
    {"0xy arpeggio stops at the top note: min(n + x, 35) and min(n + y, 35)",
     {{0, 0, 0, {1, 143, 0x0, 0xF3}}, {0, 0, 1, {1, 143, 0x0, 0x3F}}},
     3,
     [](const Ticks& t) {
         // 143 is note 31: + 15 stops at note 35 (113), + 3 is note 34 (120).
         EXPECT_EQ(Ch(t, 1, 0).frequency, F(113));
         // Channel 1 has the two digits swapped, so the limit is tried on x in one channel and on
         // y in the other.
         EXPECT_EQ(Ch(t, 2, 0).frequency, F(120));
         EXPECT_EQ(Ch(t, 1, 1).frequency, F(120));
         EXPECT_EQ(Ch(t, 2, 1).frequency, F(113));
     }},
    {"0xy arpeggio takes the finetune's row at the finetune-0 note of the period",
     {{0, 0, 0, {4, 428, 0x0, 0x0C}}},
     4,
     [](const Ticks& t) {
         // Finetune -8: the note of 428 is 453 in its row; 453 is note 11 of row 0, and note 11
         // of the -8 row is 480, note 23 is 240.
         EXPECT_EQ(Periods(t, 0, 3), V(4, 453));
         // The parameter 0C has x = 0, so ticks 1 and 3 both sound the base note. That base is 480
         // and not the stored 453, because the note number found in row 0 is looked up again in
         // the finetune's row.
         EXPECT_EQ(Frequencies(t, 1, 3), (V{F(480), F(240), F(480)}));
     }},
    {"1xx portamento up stops at the lowest period",
     {{0, 0, 0, {1, 143, 0x1, 0x10}}},
     4,
     [](const Ticks& t) {
         // The row tick does not slide. Then 143 - 16 = 127, and 127 - 16 = 111 is held at 113.
         EXPECT_EQ(Periods(t, 0, 3), (V{143, 127, 113, 113}));
         EXPECT_EQ(C0(t, 2).frequency, F(113));
     }},
    {"1xx portamento up: a result below 0 gives the lowest period too",
     {{0, 0, 0, {1, 113, 0x1, 0xFF}}},
     3,
     [](const Ticks& t) {
         // 113 - 255 is -142, which as an unsigned 16-bit number would be 65394, far above the
         // limit. The lower bound has to hold for that result as well.
         EXPECT_EQ(Periods(t, 0, 2), V(3, 113));
         EXPECT_EQ(C0(t, 2).frequency, F(113));
     }},
    {"2xx portamento down stops at the highest period",
     {{0, 0, 0, {1, 808, 0x2, 0x20}}},
     3,
     [](const Ticks& t) {
         // 808 + 32 = 840, then 872 is held at 856.
         EXPECT_EQ(Periods(t, 0, 2), (V{808, 840, 856}));
     }},
    {"1xx and 2xx stop at the lowest and highest periods of the finetune's row",
     {{0, 0, 0, {4, 143, 0x1, 0x10}}, {0, 0, 1, {4, 808, 0x2, 0x20}}},
     4,
     [](const Ticks& t) {
         // Finetune -8 runs from 907 down to 120; its notes for 143 and 808 are 151 and 856.
         EXPECT_EQ(Periods(t, 0, 3), (V{151, 135, 120, 120}));
         // Periods reads channel 0, so channel 1's values are gathered here by hand.
         std::vector<uint16_t> down;
         for (size_t i = 0; i <= 3; ++i) down.push_back(Ch(t, i, 1).period);
         // 856 + 32 = 888, then 920 is held at 907, the limit of this row and not the 856 of
         // finetune 0.
         EXPECT_EQ(down, (V{856, 888, 907, 907}));
         EXPECT_EQ(Ch(t, 3, 1).frequency, F(907));
     }},
    {"3xx slides towards the note without restarting; 300 keeps the speed",
     {{0, 0, 0, {1, 428, 0, 0}}, {0, 1, 0, {0, 214, 0x3, 0x40}}, {0, 2, 0, {0, 428, 0x3, 0x00}}},
     14,
     [](const Ticks& t) {
         // Steps of 40h = 64 begin on the tick after the row tick. From 236 the next step would
         // reach 172, past the target, so the slide lands on 214.
         EXPECT_EQ(Periods(t, 6, 11), (V{428, 364, 300, 236, 214, 214}));
         EXPECT_EQ(Starts(t, 1, 13), S{});
         // The new target 428 lies the other way, so the kept speed of 64 is now added: 214 + 64 =
         // 278.
         EXPECT_EQ(Periods(t, 12, 13), (V{214, 278}));
         EXPECT_EQ(C0(t, 13).frequency, F(278));
     }},
    {"3xx slides up to the note period and stops there",
     {{0, 0, 0, {1, 214, 0, 0}}, {0, 1, 0, {0, 428, 0x3, 0x40}}},
     12,
     [](const Ticks& t) {
         // The same steps upwards in period: 406 + 64 = 470 would pass the target and becomes 428.
         EXPECT_EQ(Periods(t, 6, 11), (V{214, 278, 342, 406, 428, 428}));
         EXPECT_EQ(C0(t, 10).frequency, F(428));
     }},
    {"4xy vibrato moves the pitch, not the period; 40y keeps the speed",
     {{0, 0, 0, {1, 428, 0x4, 0x48}}, {0, 1, 0, {0, 0, 0x4, 0x02}}},
     8,
     [](const Ticks& t) {
         // Position 16: sine 98 * 8 / 128 = 6 below; 32: 180 -> 11; 80: 236 -> 14.
         EXPECT_EQ(Frequencies(t, 1, 2), (V{F(422), F(417)}));
         // Five steps of 4 * 4 = 16 from tick 1 to tick 5 give position 80, and 236 * 8 / 128
         // rounds down to 14: 428 - 14 = 414.
         EXPECT_EQ(C0(t, 5).frequency, F(414));
         EXPECT_EQ(Periods(t, 0, 7), V(8, 428));
         // The row tick keeps the last vibrato pitch; then depth 2 at speed 4: position 96.
         EXPECT_EQ(C0(t, 6).frequency, F(414));
         // 180 * 2 / 128 rounds down to 2, hence 426. The position runs on from row 0's 80, as the
         // row has no note.
         EXPECT_EQ(C0(t, 7).frequency, F(426));
     }},
    {"4xy second half of the cycle lowers the pitch",
     {{0, 0, 0, {1, 428, 0x4, 0xF4}}},
     4,
     [](const Ticks& t) {
         // Speed 15: position 60 (sine[15] 254 -> 7 up), 120 (sine[30] 50 -> 1), 180 (bit 7:
         // sine[13] 244 -> 7 down).
         EXPECT_EQ(Frequencies(t, 1, 3), (V{F(421), F(427), F(435)}));
     }},
    {"4xy depth 15: the sine times the depth, divided by 128",
     {{0, 0, 0, {1, 428, 0x4, 0x8F}}},
     6,
     [](const Ticks& t) {
         // Speed 8: positions 32, 64, 96, 128, 160; sine 180, 255, 180, 0, 180 times 15 div 128
         // is 21, 29, 21, 0, 21; from position 128 the pitch goes down.
         EXPECT_EQ(Frequencies(t, 1, 5), (V{F(407), F(399), F(407), F(428), F(449)}));
     }},
    {"4x0 keeps the remembered depth",
     {{0, 0, 0, {1, 428, 0x4, 0x48}}, {0, 1, 0, {0, 0, 0x4, 0x20}}},
     9,
     [](const Ticks& t) {
         // Depth 8 kept at speed 2: position 88 (sine 212 -> 13), then 96 (180 -> 11).
         EXPECT_EQ(Frequencies(t, 7, 8), (V{F(415), F(417)}));
     }},
    {"4xy vibrato stays within the lowest and highest periods",
     {{0, 0, 0, {1, 113, 0x4, 0x8F}}, {0, 0, 1, {1, 856, 0x4, 0x8F}}},
     6,
     [](const Ticks& t) {
         EXPECT_EQ(Frequencies(t, 1, 2), (V{F(113), F(113)}));  // 113 - 21 and 113 - 29
         // Tick 5 is position 160, in the half of the cycle that adds to the period, so the lower
         // limit no longer comes into play.
         EXPECT_EQ(C0(t, 5).frequency, F(134));                 // 113 + 21
         EXPECT_EQ(Ch(t, 1, 1).frequency, F(835));              // 856 - 21
         // 877 is held at 856.
         EXPECT_EQ(Ch(t, 5, 1).frequency, F(856));              // 856 + 21
     }},
    {"5xy slides volume by x - y and portamento at the remembered speed",
     {{0, 0, 0, {1, 428, 0, 0}},
      {0, 1, 0, {0, 214, 0x3, 0x10}},
      {0, 2, 0, {0, 0, 0x5, 0x3F}},
      {0, 3, 0, {0, 0, 0x3, 0x00}}},
     20,
     [](const Ticks& t) {
         // Five steps of 16 on ticks 7 to 11 take 428 to 348. Tick 12 is a row tick and adds none,
         // and tick 13 slides on under 5xy.
         EXPECT_EQ(Periods(t, 11, 13), (V{348, 348, 332}));
         // 3 - 15 = -12 on each tick after the row tick. Both digits count here, unlike in Axy,
         // where an x other than 0 makes y ignored.
         EXPECT_EQ(Volumes(t, 12, 17), (V{60, 48, 36, 24, 12, 0}));
         // Row 2 made five more steps, 348 - 80 = 268. The 300 on row 3 then takes one step of 16,
         // which shows that the 3F of 5xy was not taken as a speed.
         EXPECT_EQ(C0(t, 19).period, 268 - 16);  // 5xy left the speed at 16
     }},
    {"6xy slides volume and vibrates with the remembered speed and depth",
     {{0, 0, 0, {1, 428, 0x4, 0x48}}, {0, 1, 0, {0, 0, 0x6, 0x02}}},
     8,
     [](const Ticks& t) {
         // Only tick 7 has slid so far: 60 + 0 - 2.
         EXPECT_EQ(C0(t, 7).volume, 58);
         EXPECT_EQ(C0(t, 7).frequency, F(417));  // position 96: 180 * 8 / 128 = 11
     }},
    {"7xy and 8xy do nothing, on the row tick or later",
     {{0, 0, 0, {1, 428, 0x7, 0x1F}},
      {0, 0, 1, {1, 428, 0x8, 0x1F}},
      {0, 0, 2, {1, 428, 0x4, 0x48}},
      {0, 1, 2, {0, 0, 0x7, 0x00}}},
     12,
     [](const Ticks& t) {
         for (int c = 0; c < 2; ++c) {
             SCOPED_TRACE(c == 0 ? "7xy" : "8xy");
             for (size_t i = 0; i <= 11; ++i) {
                 EXPECT_EQ(Ch(t, i, c).period, 428) << i;
                 EXPECT_EQ(Ch(t, i, c).frequency, F(428)) << i;
                 EXPECT_EQ(Ch(t, i, c).volume, 60) << i;
                 EXPECT_EQ(Ch(t, i, c).sampleOffset, 0) << i;
             }
         }
         // After a vibrato, row 1's 700 has the row tick's pitch of the period, as for commands
         // 7 and above, and moves it no more.
         EXPECT_EQ(Ch(t, 5, 2).frequency, F(414));
         for (size_t i = 6; i <= 11; ++i) EXPECT_EQ(Ch(t, i, 2).frequency, F(428)) << i;
     }},
    {"9xx past the end starts at the last byte; an empty sample at 0",
     {{0, 0, 0, {1, 428, 0x9, 0xFF}},
      {0, 0, 1, {3, 428, 0x9, 0x01}},
      {0, 0, 2, {1, 428, 0x9, 0x07}}},
     1,
     [](const Ticks& t) {
         // The parameter counts in steps of 256 bytes: FFh asks for 65280, beyond the 2000 bytes
         // of sample 1.
         EXPECT_EQ(t[0].channels[0].sampleOffset, 1999);
         // An empty sample has no last byte to fall back on, so length - 1 must not be used as the
         // start.
         EXPECT_EQ(t[0].channels[1].sampleOffset, 0);
         EXPECT_EQ(t[0].channels[2].sampleOffset, 0x700);
     }},
    {"9xx exactly at the sample's end starts at its last byte; below it, at the offset",
     {{0, 0, 0, {5, 428, 0x9, 0x08}},
      {0, 0, 1, {5, 428, 0x9, 0x07}},
      {0, 0, 2, {2, 428, 0x9, 0x02}},
      {0, 0, 3, {2, 428, 0x9, 0x01}}},
     1,
     [](const Ticks& t) {
         EXPECT_EQ(t[0].channels[0].sampleOffset, 2047);  // 800h is the end of 2048 bytes
         EXPECT_EQ(t[0].channels[1].sampleOffset, 0x700);
         // 512 lies within the sample's 1000 bytes, but a looping sample ends where its loop ends.
         EXPECT_EQ(t[0].channels[2].sampleOffset, 499);  // 200h is past the loop's end, 500
         EXPECT_EQ(t[0].channels[3].sampleOffset, 0x100);
     }},
    {"Axy: x wins when not 0, bounded to 0..63",
     {{0, 0, 0, {1, 428, 0xA, 0x3F}}, {0, 0, 1, {1, 428, 0xA, 0x0F}}},
     5,
     [](const Ticks& t) {
         // A3F adds 3 and ignores the F: 60 + 3 = 63. Channel 1 has x = 0 and loses 15 a tick,
         // reaching 0 on tick 4.
         EXPECT_EQ(t[1].channels[0].volume, 63);
         EXPECT_EQ(t[1].channels[1].volume, 45);
         EXPECT_EQ(t[4].channels[1].volume, 0);
     }},
    {"Bxx and Dxy in one row: pattern OrderList[xx] from the break row",
     {{0, 0, 0, {0, 0, 0xB, 0x02}}, {0, 0, 1, {0, 0, 0xD, 0x10}}, {2, 10, 0, {1, 214, 0, 0}}},
     7,
     [](const Ticks& t) {
         // The jump alone would choose the position and the break alone the row. Together they
         // give position 2, row 10, and the note placed there proves that this cell was the one
         // read.
         EXPECT_EQ(t[6].position, 2);
         EXPECT_EQ(t[6].row, 10);
         EXPECT_EQ(C0(t, 6).period, 214);
     },
     {0, 1, 2}},
    {"Bxx past the song length wraps to the restart position",
     {{0, 0, 0, {0, 0, 0xB, 0x05}}},
     7,
     [](const Ticks& t) { EXPECT_EQ(t[6].position, 1); },
     {0, 0, 0},
     1},
    {"Cxx sets the volume, at most 63",
     {{0, 0, 0, {1, 428, 0xC, 0x40}}, {0, 0, 1, {1, 428, 0xC, 0x20}}},
     1,
     [](const Ticks& t) {
         // 40h is 64, one more than the highest volume.
         EXPECT_EQ(t[0].channels[0].volume, 63);
         EXPECT_EQ(t[0].channels[1].volume, 32);
     }},
    {"D99 counts as D63; D10 is row 10",
     {{0, 0, 0, {0, 0, 0xD, 0x99}}, {1, 63, 0, {0, 0, 0xD, 0x10}}},
     13,
     [](const Ticks& t) {
         // The two digits are read as decimal, so 99h is row 99, held at 63. The second break
         // leaves the last position, and the song goes round to position 0 at row 10.
         EXPECT_EQ(t[6].position, 1);
         EXPECT_EQ(t[6].row, 63);
         EXPECT_EQ(t[12].position, 0);
         EXPECT_EQ(t[12].row, 10);
     },
     {0, 1}},
    {"Dxy: 10 x + y, at most 63; 64h and more count as 63h",
     {{0, 0, 0, {0, 0, 0xD, 0x5F}},
      {1, 63, 0, {0, 0, 0xD, 0x5A}},
      {2, 60, 0, {0, 0, 0xD, 0x64}},
      {0, 63, 0, {0, 0, 0xD, 0x63}}},
     25,
     [](const Ticks& t) {
         // 65 -> 63, then 60, then 63 twice.
         const std::vector<std::pair<int, int>> expected = {{1, 63}, {2, 60}, {3, 63}, {4, 63}};
         // Each break lands on a row that holds the next break, so a jump comes every 6 ticks, at
         // 6, 12, 18 and 24. By 10 x + y, 5F is 65, 5A is 60 and 63 is 63.
         for (size_t k = 0; k < expected.size(); ++k) {
             EXPECT_EQ(t[6 * (k + 1)].position, expected[k].first) << k;
             EXPECT_EQ(t[6 * (k + 1)].row, expected[k].second) << k;
         }
     },
     {0, 1, 2, 0, 1}},
    {"E1y and E2y move the period once, within bounds",
     {{0, 0, 0, {1, 428, 0xE, 0x13}},
      {0, 0, 1, {1, 113, 0xE, 0x1F}},
      {0, 0, 2, {1, 428, 0xE, 0x25}},
      {0, 0, 3, {1, 856, 0xE, 0x2F}}},
     3,
     [](const Ticks& t) {
         // Tick 0 shows that the change is made on the row tick itself, and tick 2 that it is not
         // repeated: 428 - 3 = 425 and 428 + 5 = 433, while 113 and 856 are already at their
         // limits.
         for (size_t i : {0, 2}) {
             EXPECT_EQ(t[i].channels[0].period, 425);
             EXPECT_EQ(t[i].channels[1].period, 113);
             EXPECT_EQ(t[i].channels[2].period, 433);
             EXPECT_EQ(t[i].channels[3].period, 856);
         }
         EXPECT_EQ(t[0].channels[0].frequency, F(425));
     }},
    {"E9y restarts the note every y ticks; E90 never",
     {{0, 0, 0, {1, 428, 0xE, 0x92}}, {0, 1, 0, {1, 428, 0xE, 0x90}}},
     12,
     [](const Ticks& t) {
         // Ticks 0, 2 and 4 belong to E92. Tick 6 is the start of row 1's own note, and E90 adds
         // nothing after it.
         EXPECT_EQ(Starts(t, 0, 11), (S{0, 2, 4, 6}));
     }},
    {"EAy and EBy change the volume once",
     {{0, 0, 0, {1, 428, 0xE, 0xA5}}, {0, 0, 1, {1, 428, 0xE, 0xB5}}},
     2,
     [](const Ticks& t) {
         // 60 + 5 is held at 63. Reading on tick 1 also catches a repeat, which would have taken
         // channel 1 to 50.
         EXPECT_EQ(t[1].channels[0].volume, 63);
         EXPECT_EQ(t[1].channels[1].volume, 55);
     }},
    {"EAy stops at volume 63 and EBy at 0",
     {{0, 0, 0, {5, 428, 0xE, 0xBF}},
      {0, 0, 1, {5, 428, 0xE, 0xBA}},
      {0, 0, 2, {1, 428, 0xE, 0xA3}},
      {0, 0, 3, {1, 428, 0xE, 0xA4}}},
     1,
     [](const Ticks& t) {
         // From 10: 10 - 15 and 10 - 10 are 0; from 60: 60 + 3 and 60 + 4 are 63.
         EXPECT_EQ(t[0].channels[0].volume, 0);
         EXPECT_EQ(t[0].channels[1].volume, 0);
         EXPECT_EQ(t[0].channels[2].volume, 63);
         EXPECT_EQ(t[0].channels[3].volume, 63);
     }},
    {"ECy stops the pitch at tick y, not the volume; the next note starts normally",
     {{0, 0, 0, {1, 428, 0xE, 0xC2}}, {0, 1, 0, {1, 214, 0xE, 0xC0}}},
     12,
     [](const Ticks& t) {
         // The cut sets the period to 0 and it stays 0 for the rest of the row, so a row after it
         // needs a note of its own to sound again.
         EXPECT_EQ(Periods(t, 0, 3), (V{428, 428, 0, 0}));
         EXPECT_EQ(Frequencies(t, 1, 2), (V{F(428), 0}));
         EXPECT_EQ(C0(t, 2).volume, 60);
         EXPECT_EQ(Starts(t, 6, 6), S{6});
         EXPECT_EQ(Periods(t, 6, 11), V(6, 214));  // EC0 never cuts
         EXPECT_EQ(C0(t, 6).frequency, F(214));
     }},
    {"EDy holds the note back y ticks; on a row without note it restarts the last note",
     {{0, 0, 0, {1, 428, 0, 0}},
      {0, 1, 0, {1, 214, 0xE, 0xD2}},
      {0, 2, 0, {0, 0, 0xE, 0xD1}},
      {0, 3, 0, {1, 856, 0xE, 0xD0}}},
     24,
     [](const Ticks& t) {
         // The old 428 goes on until tick 6 + 2 = 8, when the held note takes over both period and
         // pitch.
         EXPECT_EQ(Periods(t, 6, 8), (V{428, 428, 214}));
         EXPECT_EQ(C0(t, 6).frequency, F(428));
         // Tick 13 is row 2's first tick after its row tick: ED1 without a note starts the 214
         // again. Row 3 adds no start.
         EXPECT_EQ(Starts(t, 1, 23), (S{8, 13}));
         EXPECT_EQ(C0(t, 8).frequency, F(214));
         // ED0: held back and never started.
         EXPECT_EQ(Periods(t, 18, 23), V(6, 214));
     }},
    {"EDy starts the vibrato again from position 0",
     {{0, 0, 0, {1, 428, 0x4, 0x48}}, {0, 1, 0, {0, 0, 0xE, 0xD1}}, {0, 2, 0, {0, 0, 0x4, 0x00}}},
     14,
     [](const Ticks& t) {
         EXPECT_EQ(Starts(t, 1, 13), S{7});
         // The restart also drops the vibrato's offset, from 414 back to the period's own pitch.
         EXPECT_EQ(C0(t, 7).frequency, F(428));
         // Position 16 again (sine 98 -> 6), not 96 after the 80 that row 0 reached.
         EXPECT_EQ(C0(t, 13).frequency, F(422));
     }},
    {"EC and ED rows without a note keep the pitch the last tick left, like commands 0..6",
     {{0, 0, 0, {1, 428, 0x4, 0x48}},
      {0, 1, 0, {0, 0, 0xE, 0xC5}},
      {0, 0, 1, {1, 428, 0x0, 0x47}},
      {0, 1, 1, {0, 0, 0xE, 0xD5}},
      {0, 0, 2, {1, 428, 0x4, 0x48}},
      {0, 1, 2, {0, 0, 0xC, 0x20}}},
     7,
     [](const Ticks& t) {
         // Tick 6 is row 1's first tick. With y = 5 the cut and the delayed start are not due
         // until tick 11, so only the row tick's own effect is seen here.
         EXPECT_EQ(t[6].channels[0].frequency, F(414));  // the last vibrato pitch
         // Tick 5 was the last of row 0, and 5 modulo 3 is 2, the step for y.
         EXPECT_EQ(t[6].channels[1].frequency, F(285));  // the last arpeggio pitch (+7)
         EXPECT_EQ(t[6].channels[2].frequency, F(428));  // C returns to the period
     }},
    {"E0y, E3y to E8y, EEy and EFy do nothing",
     {{0, 0, 0, {1, 428, 0xE, 0x0F}},
      {0, 0, 1, {1, 428, 0xE, 0x3F}},
      {0, 0, 2, {1, 428, 0xE, 0x4F}},
      {0, 0, 3, {1, 428, 0xE, 0x5F}},
      {0, 1, 0, {0, 0, 0xE, 0x6F}},
      {0, 1, 1, {0, 0, 0xE, 0x7F}},
      {0, 1, 2, {0, 0, 0xE, 0x8F}},
      {0, 1, 3, {0, 0, 0xE, 0xEF}},
      {0, 2, 0, {0, 0, 0xE, 0xFF}}},
     19,
     [](const Ticks& t) {
         for (int c = 0; c < 4; ++c) {
             SCOPED_TRACE(c);
             for (size_t i = 0; i <= 18; ++i) {
                 EXPECT_EQ(Ch(t, i, c).period, 428) << i;
                 EXPECT_EQ(Ch(t, i, c).frequency, F(428)) << i;
                 EXPECT_EQ(Ch(t, i, c).volume, 60) << i;
                 if (i > 0) {
                     // Tick 0 is left out because the notes themselves start there.
                     EXPECT_NE(Ch(t, i, c).trigger, Trigger::Start) << i;
                 }
             }
         }
         // The rows go on one after another at speed 6.
         for (size_t i = 0; i <= 18; ++i) EXPECT_EQ(t[i].row, i / 6) << i;
     }},
    {"F03 makes this row and the next last 3 ticks; F00 changes nothing",
     {{0, 0, 0, {0, 0, 0xF, 0x03}}, {0, 1, 0, {0, 0, 0xF, 0x00}}},
     7,
     [](const Ticks& t) {
         std::vector<int> rows;
         for (const auto& s : t) rows.push_back(s.row);
         // Compares the whole recording, so this case needs exactly 7 ticks, where Play asks for
         // at least that many.
         EXPECT_EQ(rows, (std::vector<int>{0, 0, 0, 1, 1, 1, 2}));
         EXPECT_EQ(t[6].speed, 3);
     }},
    {"F1F is the slowest speed: the row lasts 31 ticks, the tempo stays",
     {{0, 0, 0, {0, 0, 0xF, 0x1F}}},
     33,
     [](const Ticks& t) {
         // 1Fh is the last value taken as a speed; from 20h on the parameter is a tempo, as the
         // next case shows.
         EXPECT_EQ(t[0].speed, 31);
         EXPECT_EQ(t[30].row, 0);
         EXPECT_EQ(t[31].row, 1);
         // The increment is the part of a tick that passes per timer interrupt, in units of 1 /
         // 2^32, at 1000 interrupts a second: 50 * 2^32 / 1000 rounded down.
         EXPECT_EQ(t[32].tickIncrement, 0x0CCCCCCCu);  // still 50 ticks a second
     }},
    {"Fxx tempo: ticks per second floor(2 xx / 5)",
     {{0, 0, 0, {0, 0, 0xF, 0x20}},
      {0, 1, 0, {0, 0, 0xF, 0xFF}},
      {0, 2, 0, {0, 0, 0xF, 0x7E}},
      {0, 3, 0, {0, 0, 0xF, 0x7F}}},
     19,
     [](const Ticks& t) {
         // 2 * 32 / 5 = 12.8 gives 12, and FFh gives 102. 7Eh (50.4) and 7Fh (50.8) both round
         // down to 50, so they share one increment.
         EXPECT_EQ(t[0].tickIncrement, static_cast<uint32_t>((12ull << 32) / 1000));
         EXPECT_EQ(t[6].tickIncrement, static_cast<uint32_t>((102ull << 32) / 1000));
         EXPECT_EQ(t[12].tickIncrement, 0x0CCCCCCCu);
         EXPECT_EQ(t[18].tickIncrement, 0x0CCCCCCCu);
         // 12 ticks a second: about 83 interrupts from tick 1 to tick 2.
         EXPECT_NEAR(static_cast<double>(t[2].timerEdges - t[1].timerEdges), 1000.0 / 12, 1);
     }},
};

// A case shows as its description where GoogleTest prints the parameter.
void PrintTo(const CommandCase& c, std::ostream* os) {
    *os << c.name;
}

// Empty, as it only carries the parameter: each entry of kCases becomes a test of its own, with a
// fresh module and engine run.
class Commands : public ::testing::TestWithParam<CommandCase> {};

// Writes the samples, order and cells into a new module, plays it for the case's ticks and hands
// the recording to the case's check. Samples 1 and 2 are not set here; they come with the rig.
TEST_P(Commands, Play) {
    const CommandCase& c = GetParam();
    // Four channels and patterns 0 to 2 are what the cases use. A case that places a cell in
    // pattern 3 needs more room here.
    ModuleRig rig(4, 3);
    rig.SetSample(3, 4000, 0, 40, 0, 0, 0);  // an empty sample
    // The finetune is a signed 4-bit value, so 8 stands for -8.
    rig.SetSample(4, 0, 2000, 60, 8, 0, 0);  // sample 1 at finetune -8
    rig.SetSample(5, 0, 2048, 10, 0, 0, 0);
    rig.SetOrder(c.order, c.restart);
    for (const Placed& p : c.cells) rig.Put(p.pattern, p.row, p.channel, p.cell);
    rig.Start();
    rig.RunTicks(c.ticks);
    rig.Stop();
    // Stops before the check, since many checks index the recording with [] and would read past
    // its end after a short run.
    ASSERT_GE(rig.ticks.size(), static_cast<size_t>(c.ticks));
    c.check(rig.ticks);
}

// A case's name from its description, so that a failure names the command: the words run
// together, each capitalised, letters and digits only, at most 60 characters ("0xy arpeggio:
// base, ..." becomes 0xyArpeggioBase...).
std::string NameOf(const ::testing::TestParamInfo<CommandCase>& param) {
    // GoogleTest wants names that are unique within the suite. Two descriptions that differ only
    // in punctuation, or only after their first 60 letters and digits, would clash.
    std::string name;
    bool wordStart = true;
    for (const char* p = param.param.name; *p != '\0' && name.size() < 60; ++p) {
        // isalnum and toupper are undefined for negative values, which a plain char may hold.
        const unsigned char ch = static_cast<unsigned char>(*p);
        if (!std::isalnum(ch)) {
            // A run of spaces and signs only sets the flag, so "D63; D10" becomes D63D10 and
            // nothing is put between words.
            wordStart = true;
            continue;
        }
        name += static_cast<char>(wordStart ? std::toupper(ch) : ch);
        wordStart = false;
    }
    return name;
}

INSTANTIATE_TEST_SUITE_P(Table, Commands, ::testing::ValuesIn(kCases), NameOf);

// Pins the text of the trace, where each channel reads sample:period:frequency:volume and a
// channel that has played nothing is 0:0:0:0.
TEST(Trace, OneLinePerSongTick) {
    ModuleRig rig(4, 1);
    rig.SetOrder({0});
    rig.Put(0, 0, 0, {1, 428, 0xA, 0x02});
    rig.Put(0, 0, 2, {2, 214, 0, 0});
    rig.Start();
    rig.RunTicks(2);
    // The frequencies are written out here, not taken from F, so a change to the frequency table
    // shows: half the period, 214 for 428, gives twice the frequency, 552 for 276.
    EXPECT_EQ(rig.ticks[0].trace, "0 0 0 1:428:276:60 0:0:0:0 2:214:552:63 0:0:0:0");
    // Only the tick number and channel 0's volume move: A02 takes 60 to 58.
    EXPECT_EQ(rig.ticks[1].trace, "1 0 0 1:428:276:58 0:0:0:0 2:214:552:63 0:0:0:0");
}

}  // namespace
