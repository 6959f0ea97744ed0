// The VGA's 80x25 colour text mode: fonts, 9-dot cells, the attribute palette, preset row scan,
// line compare, the cursor, blinking, refresh and the 350/400-line choice.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "pc/bios.h"
#include "pc/machine.h"
#include "pc/vga.h"
#include "pc/vga_text.h"
#include "tests/support/recording_host.h"

namespace {

using pc::Machine;
using testing_support::PixelAt;
using testing_support::RecordingHost;

int Dots(uint8_t row) {
    return __builtin_popcount(row);
}

// A machine in text mode with a host that keeps its frames.
struct TextScreen {
    // The line count is chosen before the mode is set because the choice only takes effect at a
    // mode set.
    explicit TextScreen(int lines) {
        m.SetHost(&host);
        m.bios().SelectScanLines(lines);
        m.bios().SetVideoMode(3);
    }
    // The next frame drawn wholly with the state as it is now.
    const pc::Frame& Frame() {
        // The first frame to complete may have been partly drawn before the latest writes, so the
        // second is the one returned. The reference points into host.frames, and the tests finish
        // with it before they let more frames come.
        Skip(2);
        return host.frames.back();
    }
    // Time passes in slices of 50 microseconds until the host holds n more frames, so the machine
    // stops at most about a slice after the last of them is delivered.
    void Skip(size_t n) {
        const size_t target = host.frames.size() + n;
        while (host.frames.size() < target) m.Spend(50 * pc::kMicrosecond);
    }
    // A row is 80 cells of two bytes, the character first and then its attribute. Row 2, column 10
    // is at offsets 340 and 341.
    void Cell(int row, int col, uint8_t ch, uint8_t attr) {
        m.Poke(pc::kTextMemory + row * 160 + col * 2, ch);
        m.Poke(pc::kTextMemory + row * 160 + col * 2 + 1, attr);
    }
    // The index port selects the register that the data port then writes, so the order matters.
    void Crtc(uint8_t index, uint8_t value) {
        m.Out(0x3D4, index);
        m.Out(0x3D5, value);
    }
    // Every DAC entry a different colour, so that a wrong palette entry shows.
    void DistinctDac() {
        // One index write is enough: the DAC moves on to the next entry after three components.
        // Red holds the low six bits of i and green its top two, so no two entries match. Entry 70
        // gets 6, 21, 57, all within the six-bit range.
        m.Out(0x3C8, 0);
        for (int i = 0; i < 256; ++i) {
            m.Out(0x3C9, static_cast<uint8_t>(i & 63));
            m.Out(0x3C9, static_cast<uint8_t>((i >> 6) * 16 + 5));
            m.Out(0x3C9, static_cast<uint8_t>(63 - (i & 63)));
        }
    }
    // The DAC is read at the time of the call, so fetch the colour after any palette change.
    uint32_t TextColour(int k) { return m.vga().DacRgb(kPalette[k]); }

    // DAC entry for each of the 16 text colours: 6 goes to 20 and 8 to 15 go to 56 to 63, while
    // the others keep their number.
    static constexpr std::array<uint8_t, 16> kPalette = {0,  1,  2,  3,  4,  5,  20, 7,
                                                         56, 57, 58, 59, 60, 61, 62, 63};
    // Declared before the machine, which holds a pointer to it, so that it is destroyed after it.
    RecordingHost host;
    Machine m;
};

TEST(TextFonts, EveryCodePageGlyphIsThere) {
    for (int ch = 1; ch < 255; ++ch) {
        // The space is blank by design, as are codes 0 and 255, which the loop's bounds leave out.
        if (ch == 0x20) continue;
        int dots14 = 0, dots16 = 0;
        for (int y = 0; y < 14; ++y) dots14 += Dots(pc::kFont8x14[ch][y]);
        for (int y = 0; y < 16; ++y) dots16 += Dots(pc::kFont8x16[ch][y]);
        EXPECT_GT(dots14, 0) << "8x14 glyph " << ch;
        EXPECT_GT(dots16, 0) << "8x16 glyph " << ch;
    }
    for (int y = 0; y < 14; ++y) EXPECT_EQ(pc::kFont8x14[0x20][y], 0);
    for (int y = 0; y < 16; ++y) EXPECT_EQ(pc::kFont8x16[0xDB][y], 0xFF);  // full block
    for (int y = 0; y < 14; ++y) EXPECT_EQ(pc::kFont8x14[0xDB][y], 0xFF);
    // Upper half block, the shades in rising density, a box line through the whole width.
    EXPECT_EQ(pc::kFont8x14[0xDF][0], 0xFF);
    EXPECT_EQ(pc::kFont8x14[0xDF][13], 0x00);
    auto total = [](int ch) {
        int n = 0;
        for (int y = 0; y < 16; ++y) n += Dots(pc::kFont8x16[ch][y]);
        return n;
    };
    EXPECT_LT(total(0xB0), total(0xB1));
    EXPECT_LT(total(0xB1), total(0xB2));
    bool fullRow = false;
    for (int y = 0; y < 14; ++y) fullRow = fullRow || pc::kFont8x14[0xC4][y] == 0xFF;
    EXPECT_TRUE(fullRow);
    // Letters are told apart.
    const uint8_t* a = pc::kFont8x14[static_cast<uint8_t>('A')];
    const uint8_t* b = pc::kFont8x14[static_cast<uint8_t>('B')];
    EXPECT_NE(std::vector<uint8_t>(a, a + 14), std::vector<uint8_t>(b, b + 14));
}

TEST(TextMode, CellsAreNineDotsWithLineGraphicsIntoTheNinth) {
    for (int lines : {350, 400}) {
        SCOPED_TRACE(lines);
        TextScreen s(lines);
        const int height = lines == 350 ? 14 : 16;
        // 0xC0 and 0xDF are the ends of the range whose ninth dot is drawn, and 0xE0 lies just
        // past it. 0xB3 and 0xB1 are graphics too, but below the range, so their ninth dot stays
        // background.
        const uint8_t chars[] = {'A', 0xC4, 0xB3, 0xDA, 0xB1, 0xDF, 0xE0, 0xC0};
        for (int i = 0; i < 8; ++i) s.Cell(2, 10 + i, chars[i], 0x1E);
        const pc::Frame& f = s.Frame();
        ASSERT_EQ(f.height, lines);
        ASSERT_EQ(f.width, 720);
        const uint32_t fg = s.TextColour(14), bg = s.TextColour(1);
        for (int i = 0; i < 8; ++i) {
            const uint8_t ch = chars[i];
            for (int y = 0; y < height; ++y) {
                const uint8_t row = lines == 350 ? pc::kFont8x14[ch][y] : pc::kFont8x16[ch][y];
                for (int x = 0; x < 9; ++x) {
                    const bool ninth = x == 8;
                    // Bit 7 of a font row is the leftmost dot. The ninth dot repeats the eighth,
                    // bit 0, for codes 0xC0 to 0xDF and is background for the rest.
                    const bool on =
                        ninth ? (ch >= 0xC0 && ch <= 0xDF && (row & 1)) : (row >> (7 - x)) & 1;
                    ASSERT_EQ(PixelAt(f, (10 + i) * 9 + x, 2 * height + y), on ? fg : bg)
                        << "char " << int(ch) << " line " << y << " dot " << x;
                }
            }
        }
    }
}

TEST(TextMode, AttributeControllerPaletteMapsColoursToDacEntries) {
    TextScreen s(350);
    s.DistinctDac();
    for (int k = 0; k < 16; ++k) s.Cell(0, k, 0xDB, static_cast<uint8_t>(k));      // foreground
    // Only eight backgrounds are tried, as the attribute's top bit means blinking here. The space
    // glyph leaves the whole cell to the background.
    for (int k = 0; k < 8; ++k) s.Cell(1, k, 0x20, static_cast<uint8_t>(k << 4));  // background
    const pc::Frame& f = s.Frame();
    for (int k = 0; k < 16; ++k) EXPECT_EQ(PixelAt(f, k * 9 + 3, 5), s.TextColour(k)) << k;
    for (int k = 0; k < 8; ++k) EXPECT_EQ(PixelAt(f, k * 9 + 3, 14 + 5), s.TextColour(k)) << k;
    // Colours 6 and 8..15 are not the DAC entries of the same number.
    EXPECT_NE(s.TextColour(6), s.m.vga().DacRgb(6));
    EXPECT_NE(s.TextColour(9), s.m.vga().DacRgb(9));
}

// Each text row carries its own pair of colours in columns 0 and 1, so every scan line tells
// which row it shows.
TEST(TextMode, PresetRowScanAndLineCompareSplitTheScreen) {
    struct Case {
        int preset;
        int lineCompare;  // 10 bits; 0x3FF is never reached
        int splitLine;    // first line after the split (lineCompare + 1), or -1
    };
    const Case cases[] = {{0, 0x3FF, -1}, {5, 0x3FF, -1}, {0, 334, 335},
                          {7, 334, 335},  {13, 100, 101}, {3, 0x200 + 0, -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "preset " << c.preset << " compare " << c.lineCompare);
        TextScreen s(350);
        s.DistinctDac();
        for (int row = 0; row < 25; ++row) {
            // Row 20 gets colours 4 and 9. Adding 8 in column 1 keeps blank memory, which is
            // colour 0 in both columns, from being taken for row 0.
            s.Cell(row, 0, 0xDB, static_cast<uint8_t>(row % 16));
            s.Cell(row, 1, 0xDB, static_cast<uint8_t>(row / 16 + 8));
        }
        auto rowOfLine = [&](const pc::Frame& f, int y) {
            for (int row = 0; row < 25; ++row) {
                if (PixelAt(f, 4, y) == s.TextColour(row % 16) &&
                    PixelAt(f, 13, y) == s.TextColour(row / 16 + 8)) {
                    return row;
                }
            }
            return -1;
        };
        s.Crtc(pc::Vga::kCrtcPresetRowScan, static_cast<uint8_t>(c.preset));
        s.Crtc(pc::Vga::kCrtcLineCompare, static_cast<uint8_t>(c.lineCompare));
        // The ten bits of the compare value lie in three registers. The two shared ones are read
        // first so that their other bits survive. For 334 (0x14E) the low byte is 0x4E, bit 8 goes
        // to bit 4 of the overflow register, and bit 9, here 0, to bit 6 of the maximum scan line
        // register.
        const uint8_t overflow = s.m.vga().crtc(pc::Vga::kCrtcOverflow);
        const uint8_t maxScan = s.m.vga().crtc(pc::Vga::kCrtcMaxScanLine);
        s.Crtc(pc::Vga::kCrtcOverflow,
               static_cast<uint8_t>((overflow & ~0x10) | ((c.lineCompare >> 4) & 0x10)));
        s.Crtc(pc::Vga::kCrtcMaxScanLine,
               static_cast<uint8_t>((maxScan & ~0x40) | ((c.lineCompare >> 3) & 0x40)));
        EXPECT_EQ(pc::TextRenderer::LineCompare(s.m.vga()), c.lineCompare);
        const pc::Frame& f = s.Frame();
        for (int y = 0; y < 350; ++y) {
            int expected = (y + c.preset) / 14;
            if (c.splitLine >= 0 && y >= c.splitLine) expected = (y - c.splitLine) / 14;
            if (expected >= 25) expected = -1;  // past row 24: the blank rest of the memory
            ASSERT_EQ(rowOfLine(f, y), expected) << "line " << y;
        }
    }
}

TEST(TextMode, CursorFollowsItsRegistersAndBlinksEverySixteenFrames) {
    TextScreen s(400);
    s.m.bios().SetCursorPosition(3, 5);
    // A space has no foreground dots, so the foreground colour in this cell can only come from the
    // cursor.
    s.Cell(3, 5, 0x20, 0x0A);
    s.Skip(2);
    const uint32_t fg = s.TextColour(10);
    std::vector<bool> lit;
    for (int i = 0; i < 32; ++i) {
        s.Skip(1);
        const pc::Frame& f = s.host.frames.back();
        // The mode set's shape: scan lines 13 and 14 of the 16-line cell, all nine dots.
        const bool on = PixelAt(f, 45, 48 + 13) == fg;
        // The one sampled dot decides whether the cursor is lit in this frame; the whole cell must
        // then agree with it.
        for (int y = 0; y < 16; ++y) {
            const bool cursorLine = y == 13 || y == 14;
            for (int x = 45; x < 54; ++x) {
                ASSERT_EQ(PixelAt(f, x, 48 + y) == fg, on && cursorLine) << "line " << y;
            }
        }
        lit.push_back(on);
    }
    int litFrames = 0, changes = 0;
    for (size_t i = 0; i < lit.size(); ++i) {
        litFrames += lit[i];
        if (i > 0 && lit[i] != lit[i - 1]) ++changes;
    }
    // The cursor is lit for eight frames and dark for eight, so 32 frames hold 16 lit ones at any
    // phase. Of the four changes in that time, one may fall at the edge of the window and go
    // uncounted.
    EXPECT_EQ(litFrames, 16);
    EXPECT_GE(changes, 3);
    EXPECT_LE(changes, 4);

    // A new shape and place; bit 5 of the start register hides it.
    s.m.bios().SetCursorShape(0x02, 0x05);
    s.m.bios().SetCursorPosition(0, 0);
    s.Cell(0, 0, 0x20, 0x0A);
    bool seen = false;
    for (int i = 0; i < 16; ++i) {
        s.Skip(1);
        const pc::Frame& f = s.host.frames.back();
        seen = seen || (PixelAt(f, 0, 3) == fg && PixelAt(f, 0, 6) != fg && PixelAt(f, 0, 1) != fg);
        EXPECT_NE(PixelAt(f, 45, 48 + 13), fg);
    }
    EXPECT_TRUE(seen);
    s.m.bios().SetCursorShape(0x20, 0x00);
    for (int i = 0; i < 16; ++i) {
        s.Skip(1);
        EXPECT_NE(PixelAt(s.host.frames.back(), 0, 3), fg);
    }
}

TEST(TextMode, BlinkBitBlanksTheForegroundHalfOfEveryThirtyTwoFrames) {
    TextScreen s(350);
    s.m.bios().SetCursorShape(0x20, 0x00);
    s.Cell(5, 5, 0xDB, 0x9E);  // blinking yellow on blue
    s.Skip(2);
    int shown = 0;
    // Two whole cycles of 32 frames, each showing the foreground for 16, give exactly 32 whatever
    // the phase at the start.
    for (int i = 0; i < 64; ++i) {
        s.Skip(1);
        const uint32_t p = PixelAt(s.host.frames.back(), 5 * 9 + 3, 5 * 14 + 5);
        ASSERT_TRUE(p == s.TextColour(14) || p == s.TextColour(1));
        shown += p == s.TextColour(14);
    }
    EXPECT_EQ(shown, 32);
}

TEST(TextMode, RefreshOffShowsBlackAndScanLinesChangeAtTheNextModeSet) {
    TextScreen s(350);
    s.Cell(0, 0, 0xDB, 0x0F);
    EXPECT_EQ(PixelAt(s.Frame(), 2, 2), s.TextColour(15));
    s.m.bios().SetRefresh(false);
    const pc::Frame& dark = s.Frame();
    for (size_t i = 0; i < dark.rgb.size(); ++i) ASSERT_EQ(dark.rgb[i], 0);
    s.m.bios().SetRefresh(true);
    EXPECT_EQ(PixelAt(s.Frame(), 2, 2), s.TextColour(15));

    // Until the next mode set the choice changes neither the line count nor the frames.
    s.m.bios().SelectScanLines(400);
    EXPECT_EQ(s.m.vga().textLines(), 350);
    EXPECT_EQ(s.Frame().height, 350);
    s.m.bios().SetVideoMode(3);
    EXPECT_EQ(s.m.vga().textLines(), 400);
    const pc::Frame& tall = s.Frame();
    EXPECT_EQ(tall.height, 400);
    // The register's low five bits hold the cell height less one, 15 for 16 lines.
    EXPECT_EQ(s.m.vga().crtc(pc::Vga::kCrtcMaxScanLine) & 0x1F, 15);
}

// A palette change in the horizontal blanking of a line shows from the next line on.
TEST(TextMode, DacChangesTakeEffectAtTheBeamsLine) {
    TextScreen s(350);
    s.Skip(1);
    auto status = [&] { return s.m.In(0x3DA); };
    while (!(status() & 0x08)) {
    }
    while (status() & 0x08) {
    }
    for (int line = 0; line < 120; ++line) {
        while (status() & 0x01) {
        }
        while (!(status() & 0x01)) {
        }
    }
    // Entry 0 is the background of the blank cells sampled below, and it turns from black to full
    // red.
    s.m.Out(0x3C8, 0);
    s.m.Out(0x3C9, 63);
    s.m.Out(0x3C9, 0);
    s.m.Out(0x3C9, 0);
    // One frame only: the frame under way holds both colours, and the one after it would be red
    // throughout.
    s.Skip(1);
    const pc::Frame& f = s.host.frames.back();
    for (int y = 0; y < 350; ++y) {
        ASSERT_EQ(PixelAt(f, 100, y), y < 120 ? 0x000000u : 0xFF0000u) << "line " << y;
    }
}

}  // namespace
