// The intro's letterboxed virtual screen, palette and retrace routines.
// links: intro_lib pc_lib
#include <gtest/gtest.h>

#include <memory>

#include "intro/intro.h"
#include "pc/bios.h"
#include "pc/vga.h"
#include "tests/support/recording_host.h"

namespace {

using intro::Intro;

// Checks the routines that fill a 320 x 128 picture buffer, draw sprites into it and copy it to a
// 320 x 200 screen. Each test builds its own machine in mode 13h, prepares BUF or SpriteBuf, calls
// a routine and reads back the result. Both buffers keep their pixels after a 4-byte header, so
// Visible adds 4 to its offset, while Screen reads video memory directly.
struct Fixture {
    pc::Machine m;
    std::unique_ptr<Intro> in = std::make_unique<Intro>(m);
    Fixture() { m.bios().SetVideoMode(0x13); }
    uint8_t Screen(int x, int y) { return m.vga().ReadGraphics(y * 320 + x); }
    uint8_t& Visible(int x, int y) { return in->BUF[4 + y * 320 + x]; }
    void LoadSprite(int w, int h, uint8_t colour) {
        in->SpriteBuf.fill(0);
        for (int i = 0; i < w * h; ++i) in->SpriteBuf[4 + i] = colour;
    }
};

TEST(FrameRoutines, SetColorKeepsTheLowSixBits) {
    Fixture f;
    // Colour 7 starts at DAC byte 7 * 3 = 21. Red 65 is 1000001 in binary and keeps 1; green 64
    // keeps 0.
    intro::SetColor(*f.in, 7, 5 * 13, 64, 63);
    EXPECT_EQ(f.m.vga().dac()[21], 1);
    EXPECT_EQ(f.m.vga().dac()[22], 0);
    EXPECT_EQ(f.m.vga().dac()[23], 63);
}

TEST(FrameRoutines, WaitRetraceReturnsAtTheEndOfTheRetraceAndThenWaitsAFrame) {
    Fixture f;
    intro::WaitRetrace(*f.in);
    pc::Time a = f.m.Now();
    EXPECT_EQ(f.m.vga().InputStatus(a) & 8, 0);
    // Bit 3 is the vertical retrace flag. Still set 300 ns earlier, it shows the wait ended right
    // at the falling edge.
    EXPECT_NE(f.m.vga().InputStatus(a - 300 * pc::kNanosecond) & 8, 0);
    intro::WaitRetrace(*f.in);
    EXPECT_NEAR(static_cast<double>(f.m.Now() - a), 14.268e9, 3e5);
    // Called inside a retrace it returns at the end of that same retrace.
    while (!(f.m.In(0x3DA) & 8)) {
    }
    pc::Time inside = f.m.Now();
    intro::WaitRetrace(*f.in);
    // Far below a frame's 14.268 ms, so waiting for the next retrace would fail here.
    EXPECT_LT(f.m.Now() - inside, 70 * pc::kMicrosecond);
}

TEST(FrameRoutines, FillAndShowCoverExactlyTheLetterbox) {
    Fixture f;
    // Fills all 200 rows with 9, so rows that ShowBuf leaves alone can be told from the zeros it
    // copies.
    f.m.FillBlock(pc::kGraphicsMemory, 9, 64000);
    f.in->BUF.fill(0x55);
    // The count is in words: 20480 * 2 = 40960 bytes = 320 * 128, filling BUF[4] to BUF[40963].
    intro::FillBuf(*f.in, 20480, 0);
    EXPECT_EQ(f.in->BUF[3], 0x55);      // header slot untouched
    EXPECT_EQ(f.in->BUF[40964], 0x55);  // spare tail untouched
    intro::ShowBuf(*f.in);
    for (int y : {0, 35, 164, 199}) EXPECT_EQ(f.Screen(17, y), 9) << y;
    for (int y : {36, 100, 163}) EXPECT_EQ(f.Screen(17, y), 0) << y;
    intro::FillBuf(*f.in, 20480, 0x6060);
    EXPECT_EQ(f.Visible(319, 127), 96);
}

TEST(FrameRoutines, PictureBlobShowsItsFirstPixelAtRow36) {
    Fixture f;
    std::array<uint8_t, 40964> blob{};
    blob[0] = 0x40, blob[1] = 0x01, blob[2] = 0x80;  // 320 x 128
    blob[4] = 200;
    blob[4 + 321] = 201;
    std::copy(blob.begin(), blob.end(), f.in->BUF.begin());
    intro::ShowBuf(*f.in);
    EXPECT_EQ(f.Screen(0, 36), 200);
    EXPECT_EQ(f.Screen(1, 37), 201);
}

TEST(DrawSprite, TransparentZeroAndPlacement) {
    Fixture f;
    f.in->BUF.fill(3);
    f.LoadSprite(104, 23, 7);
    f.in->SpriteBuf[4] = 0;  // a transparent pixel
    // 216 + 104 = 320, so the sprite ends exactly at the right edge.
    intro::DrawSprite(*f.in, 104, 23, 216);
    EXPECT_EQ(f.Visible(216, 0), 3);
    EXPECT_EQ(f.Visible(217, 0), 7);
    EXPECT_EQ(f.Visible(319, 22), 7);
    EXPECT_EQ(f.Visible(215, 5), 3);
    EXPECT_EQ(f.Visible(216, 23), 3);
}

TEST(DrawSprite, EndsTheWholeDrawAtTheBottomOfThePicture) {
    Fixture f;
    f.in->BUF.fill(3);
    f.LoadSprite(40, 16, 7);
    // Sixteen rows from row 120 would reach row 135; only the eight up to row 127 fit.
    intro::DrawSprite(*f.in, 40, 16, 120 * 320 + 100);
    for (int y = 120; y <= 127; ++y) {
        EXPECT_EQ(f.Visible(100, y), 7) << y;
        EXPECT_EQ(f.Visible(139, y), 7) << y;
    }
    EXPECT_EQ(f.Visible(99, 127), 3);
    // Nothing outside the visible picture changed.
    for (size_t i = 4 + 40960; i < f.in->BUF.size(); ++i) ASSERT_EQ(f.in->BUF[i], 3) << i;
    // The last three pixels are never reached, even by a sprite ending there.
    f.LoadSprite(8, 1, 9);
    // 40952 is row 127, column 312, so the sprite would span columns 312 to 319, but drawing stops
    // after 316.
    intro::DrawSprite(*f.in, 8, 1, 40952);
    EXPECT_EQ(f.Visible(316, 127), 9);
    EXPECT_EQ(f.Visible(317, 127), 3);
    EXPECT_EQ(f.Visible(319, 127), 3);
}

TEST(DrawSprite, NoHorizontalClippingAndNothingBeyondThePicture) {
    Fixture f;
    f.in->BUF.fill(3);
    f.LoadSprite(10, 2, 7);
    // Five pixels fill columns 315 to 319; the other five land in columns 0 to 4 of row 1.
    intro::DrawSprite(*f.in, 10, 2, 315);
    EXPECT_EQ(f.Visible(319, 0), 7);
    EXPECT_EQ(f.Visible(4, 1), 7);  // the row wraps into the next one
    auto before = f.in->BUF;
    // 40960 is the first offset past the picture, so nothing may be drawn.
    intro::DrawSprite(*f.in, 10, 2, 40960);
    EXPECT_EQ(before, f.in->BUF);
}

}  // namespace
