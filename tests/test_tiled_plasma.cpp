// Tiled plasma: the tables, the plasma values, the band layout of the tiles, and the interlaced
// passes as the recorded frames show them, one pass per refresh.
// links: intro_lib pc_lib
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <unordered_map>
#include <vector>

#include "intro/effects/effects.h"
#include "intro/effects/tiled_plasma.h"
#include "pc/bios.h"
#include "pc/vga.h"

namespace intro {
namespace {

using namespace tiled_plasma;

TEST(TiledPlasma, TableSamples) {
    const Tables t = BuildTables();
    const int i[] = {0, 1, 13, 14, 31, 32, 45, 62, 63};
    const int cosine[] = {39, 39, 33, 32, 25, 25, 31, 39, 39};
    const int sine[] = {33, 33, 39, 39, 32, 31, 25, 32, 33};
    for (int k = 0; k < 9; ++k) {
        EXPECT_EQ(t.cosine[i[k]], cosine[k]) << i[k];
        EXPECT_EQ(t.sine[i[k]], sine[k]) << i[k];
    }
    for (int k = 0; k < 64; ++k) {
        EXPECT_GE(std::min(t.cosine[k], t.sine[k]), 25);
        EXPECT_LE(std::max(t.cosine[k], t.sine[k]), 39);
    }
}

TEST(TiledPlasma, PlasmaValues) {
    const Tables t = BuildTables();
    EXPECT_EQ(PlasmaValue(t, 0, 0, 0), 61);
    EXPECT_EQ(PlasmaValue(t, 1, 0, 0), 60);
    EXPECT_EQ(PlasmaValue(t, 0, 1, 1), 60);
    EXPECT_EQ(PlasmaValue(t, 63, 63, 62), 61);
    EXPECT_EQ(PlasmaValue(t, 10, 20, 30), 21);
    for (int phase = 0; phase < 63; ++phase) {
        for (int y = 0; y < 64; ++y) {
            for (int x = 0; x < 64; ++x) ASSERT_LT(PlasmaValue(t, x, y, phase), 63);
        }
    }
}

TEST(TiledPlasma, PaletteBandsRiseAndFall) {
    pc::Machine m;
    Intro in(m);
    SetPalette(in);
    const auto& dac = m.vga().dac();
    const int expected[][4] = {
        {0, 0, 0, 0},          {31, 0, 0, 62},         {32, 0, 0, 62},
        {63, 0, 0, 0},         {64 + 31, 0, 31, 62},   {127, 0, 0, 0},
        {128 + 32, 0, 62, 62}, {192 + 10, 20, 20, 20}, {255 - 10, 20, 20, 20}};
    for (const auto& e : expected) {
        EXPECT_EQ(dac[3 * e[0]], e[1]) << e[0];
        EXPECT_EQ(dac[3 * e[0] + 1], e[2]) << e[0];
        EXPECT_EQ(dac[3 * e[0] + 2], e[3]) << e[0];
    }
}

TEST(TiledPlasma, FirstPassBandLayout) {
    pc::Machine m;
    Intro in(m);
    m.bios().SetVideoMode(0x13);
    DrawRows(in, BuildTables(), 0, 0);
    const uint8_t* vram = m.vga().graphicsMemory();
    const int cols[] = {0, 64, 128, 192, 256};
    const int upper[] = {61, 125, 189, 253, 61};
    const int lower[] = {125, 189, 253, 61, 125};
    for (int k = 0; k < 5; ++k) {
        EXPECT_EQ(vram[36 * 320 + cols[k]], upper[k]) << cols[k];
        EXPECT_EQ(vram[100 * 320 + cols[k]], lower[k]) << cols[k];
        EXPECT_EQ(vram[36 * 320 + cols[k] + 1], (upper[k] - 1) & 255) << cols[k];  // v(1,0,0) = 60
    }
    // Only the even rows of the letterbox are drawn by the first pass.
    for (int row = 0; row < 200; ++row) {
        const bool drawn = row >= 36 && row <= 163 && row % 2 == 0;
        const int nonZero = static_cast<int>(
            std::count_if(vram + 320 * row, vram + 320 * row + 320, [](uint8_t v) { return v; }));
        if (drawn) {
            EXPECT_GT(nonZero, 0) << row;
        } else {
            EXPECT_EQ(nonZero, 0) << row;
        }
    }
}

// Keeps each frame as palette indices, read back through the DAC. The four-band palette repeats
// colours (entries s and 63 - s are equal), so a colour reads back as the first entry that has it.
class IndexHost : public pc::Host {
  public:
    explicit IndexHost(pc::Machine& m) : m_(m) {}
    void FrameDone(const pc::Frame& f) override {
        std::unordered_map<uint32_t, uint8_t> first;
        for (int index = 255; index >= 0; --index) first[m_.vga().DacRgb(index)] = index;
        std::vector<uint8_t> indices(320 * 200);
        for (int p = 0; p < 320 * 200; ++p) {
            const uint32_t rgb = (f.rgb[3 * p] << 16) | (f.rgb[3 * p + 1] << 8) | f.rgb[3 * p + 2];
            const auto it = first.find(rgb);
            indices[p] = it == first.end() ? 0xFF : it->second;
        }
        frames.push_back(std::move(indices));
    }
    pc::Machine& m_;
    std::vector<std::vector<uint8_t>> frames;
};

TEST(TiledPlasma, OnePassPerFrameFor512Frames) {
    pc::Machine m;
    IndexHost host(m);
    m.SetHost(&host);
    Intro in(m);
    m.bios().SetVideoMode(0x13);
    for (int row = 0; row < 200; ++row) {
        if (row < 36 || row > 163) m.FillBlock(pc::kGraphicsMemory + 320 * row, 0x4D, 320);
    }
    WaitRetrace(in);
    const size_t before = host.frames.size();
    TiledPlasma(in);
    WaitRetrace(in);  // the last pass goes out
    ASSERT_EQ(host.frames.size() - before,
              1 + 512u);  // the frame before the first pass, then one a pass
    const Tables t = BuildTables();
    std::array<uint8_t, 256> firstWithColour{};
    for (int index = 0; index < 256; ++index) {
        int first = 0;
        while (m.vga().DacRgb(first) != m.vga().DacRgb(index)) ++first;
        firstWithColour[index] = static_cast<uint8_t>(first);
    }
    // Frame n after the start shows pass n - 1 in its rows and pass n - 2 in the others.
    std::vector<uint8_t> expected(320 * 200, 0);
    for (int row = 0; row < 200; ++row) {
        if (row < 36 || row > 163) std::fill_n(&expected[320 * row], 320, firstWithColour[0x4D]);
    }
    for (int pass = 0; pass < 512; ++pass) {
        const int phase = pass % 63;
        for (int y = pass % 2; y < 64; y += 2) {
            for (int x = 0; x < 64; ++x) {
                const uint8_t v = PlasmaValue(t, x, y, phase);
                for (int tile = 0; tile < 5; ++tile) {
                    // Bands by tile: v, v + 64, v + 128, v + 192, v again; the lower tiles one
                    // band further on.
                    const int upper = (v + 64 * (tile % 4)) & 255;
                    const int lower = (v + 64 * ((tile + 1) % 4)) & 255;
                    expected[320 * (36 + y) + 64 * tile + x] = firstWithColour[upper];
                    expected[320 * (100 + y) + 64 * tile + x] = firstWithColour[lower];
                }
            }
        }
        ASSERT_EQ(host.frames[before + 1 + pass], expected) << "pass " << pass;
    }
}

}  // namespace
}  // namespace intro
