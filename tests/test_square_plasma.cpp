// Square plasma: the generator's squares, the wrap of a square across a row, and the range of
// colours the two phases leave.
// links: intro_lib pc_lib
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "intro/assets/assets.h"
#include "intro/effects/effects.h"
#include "intro/effects/square_plasma.h"
#include "pc/bios.h"
#include "pc/vga.h"

namespace intro {
namespace {

using square_plasma::Square;

TEST(SquarePlasma, FirstSquaresFromTheGenerator) {
    pc::Machine m;
    Intro in(m);
    const Square first = square_plasma::NextSquare(in);
    EXPECT_EQ(first.x, 0);
    EXPECT_EQ(first.y, 3);
    EXPECT_EQ(first.size, 56);
    const Square second = square_plasma::NextSquare(in);
    EXPECT_EQ(second.x, 64);
    EXPECT_EQ(second.y, 26);
    EXPECT_EQ(second.size, 43);
}

TEST(SquarePlasma, DrawIsTheTopOfStateTimesBound) {
    // s := s * 134775813 + 1; from 0 the state is 1, so draw(n) is 0 for every n below 2^32.
    uint32_t s = 0;
    EXPECT_EQ(square_plasma::Draw(s, 1000), 0u);
    EXPECT_EQ(s, 1u);
    EXPECT_EQ(square_plasma::Draw(s, 1u << 16), 134775814u >> 16);
    // The generator's state wraps modulo 2^32.
    s = 0xFFFFFFFFu;
    square_plasma::Draw(s, 2);
    EXPECT_EQ(s, static_cast<uint32_t>(0xFFFFFFFFull * 134775813ull + 1));
}

TEST(SquarePlasma, SquareWrapsIntoTheNextRowAndCountsModulo256) {
    pc::Machine m;
    Intro in(m);
    in.BUF.fill(0);
    in.BUF[320 * 10 + 319] = 255;
    const Square square{318, 10, 4};  // columns 318, 319 and then 0, 1 of the next row
    square_plasma::RaiseSquare(in, square);
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            const int byte = 320 * (10 + r) + 318 + c;
            EXPECT_EQ(in.BUF[byte], byte == 320 * 10 + 319 ? 0 : 1) << r << "," << c;
        }
    }
    EXPECT_EQ(in.BUF[320 * 11 + 0], 1);  // row 10's third column lands at the left of row 11
    EXPECT_EQ(in.BUF[320 * 14 + 318], 0);
    EXPECT_EQ(std::count(in.BUF.begin(), in.BUF.end(), 1), 15);
    square_plasma::LowerSquare(in, square);
    square_plasma::LowerSquare(in, square);
    EXPECT_EQ(in.BUF[320 * 10 + 319], 254);
    EXPECT_EQ(in.BUF[320 * 10 + 318], 255);
}

// The visible pixels outside the caption's own pixels, in the range [lo, hi].
void ExpectVisibleRange(const Intro& in, int lo, int hi) {
    const uint8_t* caption = assets::CreditsBlob + assets::credits::kPlasmaCaption + 4;
    int seenLo = 255, seenHi = 0;
    for (int y = 0; y < 128; ++y) {
        for (int x = 0; x < 320; ++x) {
            const bool inCaption = x >= 216 && y < 23 && caption[y * 104 + (x - 216)] != 0;
            if (inCaption) {
                EXPECT_EQ(in.BUF[4 + 320 * y + x], caption[y * 104 + (x - 216)]);
                continue;
            }
            seenLo = std::min<int>(seenLo, in.BUF[4 + 320 * y + x]);
            seenHi = std::max<int>(seenHi, in.BUF[4 + 320 * y + x]);
        }
    }
    EXPECT_EQ(seenLo, lo);
    EXPECT_EQ(seenHi, hi);
}

TEST(SquarePlasma, PhasesLeaveTheirColourRanges) {
    pc::Machine m;
    Intro in(m);
    m.bios().SetVideoMode(0x13);
    square_plasma::SetPalette(in);
    FillBuf(in, 20480, 0x6060);
    square_plasma::Rise(in);
    ExpectVisibleRange(in, 96, 204);
    // What the rising phase left is on screen: the letterbox shows BUF's visible picture.
    EXPECT_TRUE(std::equal(in.BUF.begin() + 4, in.BUF.begin() + 4 + 40960,
                           m.vga().graphicsMemory() + 36 * 320));
    square_plasma::Fall(in);
    ExpectVisibleRange(in, 57, 120);
}

// The effect as the sequence calls it: palette, the colour-96 fill, 1,751 rising and 2,001 falling
// frames, each one square (three draws) and one ShowBuf, and no retrace wait anywhere.
TEST(SquarePlasma, WholeEffectIsUnpacedAndEndsInTheFallingRange) {
    pc::Machine m;
    Intro in(m);
    m.bios().SetVideoMode(0x13);
    std::vector<pc::PortAccess> log;
    m.SetPortLog(&log);
    const pc::Time start = m.Now();
    SquarePlasma(in);
    const pc::Time took = m.Now() - start;
    m.SetPortLog(nullptr);
    EXPECT_TRUE(std::none_of(log.begin(), log.end(),
                             [](const pc::PortAccess& a) { return a.port == 0x3DA; }));
    ExpectVisibleRange(in, 57, 120);
    EXPECT_TRUE(std::equal(in.BUF.begin() + 4, in.BUF.begin() + 4 + 40960,
                           m.vga().graphicsMemory() + 36 * 320));
    // The generator's state after its 3 x 3,752 draws from 0 (s := s x 134775813 + 1 mod 2^32).
    EXPECT_EQ(in.RandomState, 0xA6872788u);
    // Its length comes from the video memory: 3,752 copies of the letterbox.
    const pc::Time shows = pc::Time{3752} * 40960 * m.config().costs.VramByte();
    EXPECT_GE(took, shows);
    EXPECT_LT(took, shows + shows / 10);
}

TEST(SquarePlasma, PaletteWrapsTheGreyAndLeavesTheTopEntries) {
    pc::Machine m;
    Intro in(m);
    m.bios().SetVideoMode(0x13);
    for (int i = 224; i < 256; ++i) SetColor(in, i, 1, 2, 3);
    square_plasma::SetPalette(in);
    const auto& dac = m.vga().dac();
    auto entry = [&](int i) {
        return std::vector<int>{dac[3 * i], dac[3 * i + 1], dac[3 * i + 2]};
    };
    EXPECT_EQ(entry(12), (std::vector<int>{60, 60, 60}));
    EXPECT_EQ(entry(13), (std::vector<int>{1, 1, 1}));  // 65 keeps its low six bits
    EXPECT_EQ(entry(95), (std::vector<int>{0, 0, 0}));
    EXPECT_EQ(entry(96), (std::vector<int>{0, 0, 0}));
    EXPECT_EQ(entry(127), (std::vector<int>{0, 0, 62}));
    EXPECT_EQ(entry(140), (std::vector<int>{24, 0, 24}));
    EXPECT_EQ(entry(191), (std::vector<int>{62, 0, 0}));
    EXPECT_EQ(entry(204), (std::vector<int>{24, 24, 0}));
    EXPECT_EQ(entry(224), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(entry(255), (std::vector<int>{1, 2, 3}));
}

}  // namespace
}  // namespace intro
