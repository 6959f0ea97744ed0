// Mirrored fan: the row-offset table through the sweeps, the row pairs of a pass, the mirror, the
// column that is never written, and the whole run's retrace waits and last picture.
// links: intro_lib pc_lib
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "intro/assets/assets.h"
#include "intro/effects/effects.h"
#include "intro/effects/mirrored_fan.h"
#include "pc/bios.h"
#include "pc/vga.h"

namespace intro {
namespace {

using namespace mirrored_fan;

constexpr uint8_t kFanTable[64] = {127, 127, 127, 126, 125, 124, 124, 124, 123, 121, 118, 116, 115,
                                   115, 114, 111, 107, 103, 101, 101, 100, 98,  93,  87,  84,  83,
                                   83,  81,  76,  70,  65,  64,  64,  62,  58,  51,  47,  45,  45,
                                   44,  40,  35,  30,  27,  27,  27,  24,  20,  16,  14,  13,  13,
                                   12,  9,   6,   5,   4,   4,   4,   3,   2,   1,   1,   1};

// A fan block of our own: the table above and a wedge image by the fan's rule, so that these
// tests do not depend on the embedded art.
std::vector<uint8_t> TestBlock() {
    std::vector<uint8_t> block(assets::kFanBlockBytes, 0);
    std::copy(std::begin(kFanTable), std::end(kFanTable), block.begin() + assets::fan::kTable);
    uint8_t* image = block.data() + assets::fan::kImage;
    for (int y = 1; y <= 127; ++y) {
        const int h = 128 - y;
        for (int k = 1; k <= h; ++k) {
            const int v = static_cast<int>(std::lround(128.0 * k / (h + 1)));
            image[320 * y + 160 + k] = static_cast<uint8_t>(v);
            image[320 * y + 160 - k] = static_cast<uint8_t>(256 - v);
        }
    }
    return block;
}

class MirroredFanTest : public ::testing::Test {
  protected:
    void SetUp() override {
        m.bios().SetVideoMode(0x13);
        LoadFan(in, block.data());
    }
    const uint8_t* Row(int screenRow) { return m.vga().graphicsMemory() + 320 * screenRow; }
    const uint8_t* ImageRow(int r) const { return block.data() + assets::fan::kImage + 320 * r; }
    // Every row pair shows image row min(WaveTable[i] + s, 128) in columns 0..318, on both of
    // its screen rows.
    void ExpectPass(int s) {
        for (int i = 0; i < 64; ++i) {
            const int r = std::min(in.WaveTable[i] + s, 128);
            EXPECT_TRUE(std::equal(ImageRow(r), ImageRow(r) + 319, Row(36 + i))) << s << "/" << i;
            EXPECT_TRUE(std::equal(Row(36 + i), Row(36 + i) + 320, Row(163 - i))) << s << "/" << i;
        }
    }
    pc::Machine m;
    Intro in{m};
    std::vector<uint8_t> block = TestBlock();
};

TEST_F(MirroredFanTest, PassShowsTheChosenRowsMirroredAndNeverColumn319) {
    for (int row = 0; row < 200; ++row) m.Poke(pc::kGraphicsMemory + 320 * row + 319, 0xEE);
    for (int s : {16, 17, 64, 100, 126, 127}) {
        Pass(in, s);
        ExpectPass(s);
    }
    for (int row = 0; row < 200; ++row) EXPECT_EQ(Row(row)[319], 0xEE) << row;
}

TEST_F(MirroredFanTest, EndsOfTheBounce) {
    Pass(in, 127);  // every entry is at least 1: all row pairs show the black row
    for (int row = 36; row <= 163; ++row) {
        EXPECT_TRUE(std::all_of(Row(row), Row(row) + 320, [](uint8_t v) { return v == 0; }));
    }
    Pass(in, 16);
    EXPECT_TRUE(std::equal(ImageRow(17), ImageRow(17) + 319, Row(99)));  // pair 63: 1 + 16
    EXPECT_TRUE(std::equal(ImageRow(17), ImageRow(17) + 319, Row(100)));
    for (int row : {36, 37, 38, 161, 162, 163}) {  // pairs 0..2: 127 + 16, the black row
        EXPECT_TRUE(std::all_of(Row(row), Row(row) + 320, [](uint8_t v) { return v == 0; }));
    }
}

TEST_F(MirroredFanTest, SweepsReshapeTheTable) {
    GrowSweep(in);
    for (int i = 0; i < 64; ++i) EXPECT_EQ(in.WaveTable[i], std::max<int>(kFanTable[i], 31)) << i;
    ExpectPass(127);  // the last pass ran with the table as it now stands
    ShrinkSweep(in);
    for (int i = 0; i < 64; ++i) EXPECT_EQ(in.WaveTable[i], i <= 41 ? 32 : 31) << i;
    ExpectPass(127);
}

TEST_F(MirroredFanTest, GrowSweepAdjustsEachEntryJustBeforeItsRowPair) {
    in.WaveTable.fill(0);
    Pass(in, 16, [](uint8_t e) { return static_cast<uint8_t>(e < 31 ? e + 1 : e); });
    ExpectPass(16);  // every pair already shows entry 1: image row 17
    EXPECT_TRUE(std::equal(ImageRow(17), ImageRow(17) + 319, Row(36)));
}

// Counts the retrace waits that returned: a read of the input status register that finds the
// retrace over, straight after one that found it in progress. A poll that merely reached a
// retrace (the BIOS mode set's) and a later read after other work are not such a pair.
int RetraceEnds(const std::vector<pc::PortAccess>& log) {
    int ends = 0;
    const pc::PortAccess* previous = nullptr;
    for (const pc::PortAccess& a : log) {
        const bool statusRead = !a.write && a.port == 0x3DA;
        if (statusRead && !(a.value & 0x08) && previous && !previous->write &&
            previous->port == 0x3DA && (previous->value & 0x08) &&
            a.time - previous->time < pc::kMicrosecond) {
            ++ends;
        }
        previous = &a;
    }
    return ends;
}

TEST(MirroredFan, WholeRunWaitsTenTimesAndEndsOnImageRow127) {
    pc::Machine m;
    Intro in(m);
    std::vector<pc::PortAccess> log;
    m.SetPortLog(&log);
    const std::vector<uint8_t> block = TestBlock();
    const pc::Time start = m.Now();
    mirrored_fan::Run(in, block.data());
    const pc::Time took = m.Now() - start;
    m.SetPortLog(nullptr);
    EXPECT_EQ(RetraceEnds(log), 10);
    // 1,222 passes of 128 rows of 319 bytes at the video memory's write speed, and the waits.
    const pc::Time passes = pc::Time{1222} * 128 * 319 * m.config().costs.VramByte();
    EXPECT_GE(took, passes);
    EXPECT_LT(took, passes + 10 * 15 * pc::kMillisecond);
    EXPECT_TRUE(
        std::all_of(in.WaveTable.begin(), in.WaveTable.end(), [](uint8_t e) { return !e; }));
    const uint8_t* vram = m.vga().graphicsMemory();
    for (int row = 36; row <= 163; ++row) {
        for (int col = 0; col < 320; ++col) {
            const uint8_t expected = col == 159 ? 192 : col == 161 ? 64 : 0;
            EXPECT_EQ(vram[320 * row + col], expected) << col << "," << row;
        }
    }
}

TEST(MirroredFan, PaletteRampsPeakInTheMiddle) {
    pc::Machine m;
    Intro in(m);
    SetPalette(in);
    const auto& dac = m.vga().dac();
    const int expected[][4] = {{0, 0, 0, 0},     {63, 63, 0, 63}, {64, 63, 0, 63}, {127, 0, 0, 0},
                               {100, 27, 0, 27}, {128, 0, 0, 0},  {191, 0, 0, 63}, {192, 0, 0, 63},
                               {255, 0, 0, 0},   {200, 0, 0, 55}};
    for (const auto& e : expected) {
        EXPECT_EQ(dac[3 * e[0]], e[1]) << e[0];
        EXPECT_EQ(dac[3 * e[0] + 1], e[2]) << e[0];
        EXPECT_EQ(dac[3 * e[0] + 2], e[3]) << e[0];
    }
}

}  // namespace
}  // namespace intro
