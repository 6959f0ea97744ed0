// The viewer's overlay, by its pixels: the band with the time line and the run's bar, the chapter
// marks, the key panel, the text in the VGA font, and what it leaves alone.
// links: host_lib pc_lib
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "host/frames/overlay.h"
#include "host/keys/controls.h"
#include "pc/vga_text.h"

namespace {

constexpr uint32_t kPicture = 0x208040;  // what the picture under the overlay is filled with

struct Canvas {
    Canvas(int w, int h) : width(w), height(h), rgb(static_cast<size_t>(w) * h * 3) {
        for (size_t i = 0; i < rgb.size(); i += 3) {
            rgb[i] = kPicture >> 16, rgb[i + 1] = (kPicture >> 8) & 0xFF,
            rgb[i + 2] = kPicture & 0xFF;
        }
    }
    host::RgbCanvas view() { return {rgb.data(), width, height}; }
    uint32_t At(int x, int y) const {
        const uint8_t* p = &rgb[(static_cast<size_t>(y) * width + x) * 3];
        return static_cast<uint32_t>(p[0]) << 16 | p[1] << 8 | p[2];
    }
    int width, height;
    std::vector<uint8_t> rgb;
};

uint32_t Shaded(uint32_t rgb) {
    uint32_t out = 0;
    for (int shift : {16, 8, 0}) {
        const uint32_t c = (rgb >> shift) & 0xFF;
        out |= (c * (256 - host::kOverlayShade) >> 8) << shift;
    }
    return out;
}

host::OverlayState Example() {
    host::OverlayState s;
    s.frame = 3165;
    s.totalFrames = 6272;
    s.seconds = 45.16;
    s.totalSeconds = 89.49;
    s.chapter = "dot tunnel";
    s.chapterFrames = {1, 52, 461, 1164, 2511, 3154, 3601, 4114, 5864, 6273};
    s.state = host::PlayState::Paused;
    return s;
}

// The text at (x, y) is `text` in the VGA font: set font pixels in `ink`, the others not.
void ExpectText(const Canvas& c, int x, int y, int scale, const std::string& text, uint32_t ink) {
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char ch = static_cast<unsigned char>(text[i]);
        for (int row = 0; row < 16; ++row) {
            for (int col = 0; col < 8; ++col) {
                const bool set = pc::kFont8x16[ch][row] & (0x80 >> col);
                for (int dy = 0; dy < scale; ++dy) {
                    for (int dx = 0; dx < scale; ++dx) {
                        const int px = x + (static_cast<int>(i) * 8 + col) * scale + dx;
                        const int py = y + row * scale + dy;
                        ASSERT_EQ(c.At(px, py) == ink, set)
                            << "'" << text[i] << "' row " << row << " col " << col;
                    }
                }
            }
        }
    }
}

TEST(Overlay, TimeLineInTheVgaFontOverAShadedBandAtTheBottom) {
    for (const auto& [w, h] : {std::pair{640, 400}, std::pair{1920, 1080}}) {
        SCOPED_TRACE(w);
        Canvas c(w, h);
        const host::OverlayState s = Example();
        host::DrawOverlay(c.view(), s);
        const host::OverlayLayout l = host::LayoutFor(w, h);
        EXPECT_EQ(l.scale, h >= 960 ? 2 : 1);
        ExpectText(c, l.textX, l.textY, l.scale, "0:45.2 / 1:29.5  frame 3165 / 6272  dot tunnel",
                   host::kOverlayText);
        // The state at the right edge.
        const std::string state = host::StateText(s);
        ExpectText(c, w - l.margin - static_cast<int>(state.size()) * l.glyphWidth(), l.textY,
                   l.scale, state, host::kOverlayText);
        // Above the band the picture is untouched; in it, between the strokes, darkened.
        for (int x = 0; x < w; x += 7) {
            EXPECT_EQ(c.At(x, l.bandTop - 1), kPicture);
            EXPECT_EQ(c.At(x, l.bandTop), Shaded(kPicture));
            EXPECT_EQ(c.At(x, h - 1), Shaded(kPicture));
        }
        EXPECT_EQ(c.At(w / 2, 0), kPicture);
    }
}

TEST(Overlay, TheBarFillsToTheFrameOnScreenAndMarksEveryChapter) {
    Canvas c(800, 600);
    host::OverlayState s = Example();
    host::DrawOverlay(c.view(), s);
    const host::OverlayLayout l = host::LayoutFor(800, 600);
    const int middle = l.barY + l.barHeight / 2;
    // The position in the bar is the share of the run: frame 3165 of 6272, some 50.5% along.
    const int position = l.barX + static_cast<int>(3165.0 / 6272 * l.barWidth);
    std::vector<int> marks;
    for (uint64_t f : s.chapterFrames) {
        marks.push_back(l.barX +
                        std::min(l.barWidth - 1, static_cast<int>(f * 1.0 / 6272 * l.barWidth)));
    }
    auto isMark = [&](int x) { return std::find(marks.begin(), marks.end(), x) != marks.end(); };
    for (int x = l.barX; x < l.barX + l.barWidth; ++x) {
        const uint32_t expected = isMark(x)      ? host::kOverlayChapterMark
                                  : x < position ? host::kOverlayPlayed
                                                 : host::kOverlayUnplayed;
        ASSERT_EQ(c.At(x, middle), expected) << x;
    }
    // The marks stand out of the bar, above and below; the bar's own colours do not.
    for (int x : marks) {
        EXPECT_EQ(c.At(x, l.barY - 1), host::kOverlayChapterMark);
        EXPECT_EQ(c.At(x, l.barY + l.barHeight), host::kOverlayChapterMark);
    }
    EXPECT_EQ(c.At(position + 3, l.barY - 1), Shaded(kPicture));
    // Unknown length: the bar stays empty, nothing divides by zero.
    s.totalFrames = 0;
    s.chapterFrames.clear();
    Canvas empty(800, 600);
    host::DrawOverlay(empty.view(), s);
    EXPECT_EQ(empty.At(l.barX + 10, middle), host::kOverlayUnplayed);
}

TEST(Overlay, HiddenItDrawsNothingAndTheHelpPanelListsTheKeys) {
    Canvas c(640, 480);
    host::OverlayState s = Example();
    s.showBar = false;
    host::DrawOverlay(c.view(), s);
    EXPECT_EQ(c.rgb, Canvas(640, 480).rgb);

    s.showHelp = true;
    s.help = host::HelpLines(true);
    host::DrawOverlay(c.view(), s);
    size_t keysWidth = 0, whatWidth = 0;
    for (const auto& h : s.help) {
        keysWidth = std::max(keysWidth, h.keys.size());
        whatWidth = std::max(whatWidth, h.what.size());
    }
    const host::OverlayLayout l = host::LayoutFor(640, 480);
    const int boxWidth = static_cast<int>(keysWidth + 2 + whatWidth) * 8 + 2 * l.margin;
    const int boxHeight = static_cast<int>(s.help.size()) * 16 + 2 * l.margin;
    const int x0 = (640 - boxWidth) / 2, y0 = (480 - boxHeight) / 2;
    for (size_t i = 0; i < s.help.size(); ++i) {
        SCOPED_TRACE(s.help[i].what);
        const int y = y0 + l.margin + static_cast<int>(i) * 16;
        ExpectText(c, x0 + l.margin, y, 1, s.help[i].keys, host::kOverlayPlayed);
        ExpectText(c, x0 + l.margin + static_cast<int>(keysWidth + 2) * 8, y, 1, s.help[i].what,
                   host::kOverlayText);
    }
    EXPECT_EQ(c.At(x0, y0), Shaded(kPicture));
    EXPECT_EQ(c.At(x0 - 1, y0), kPicture);
    EXPECT_EQ(c.At(x0 + boxWidth, y0 + boxHeight - 1), kPicture);
}

// On a canvas smaller than the text, the overlay is cut at its edges and writes nothing outside
// (the sanitizer build checks the writes).
TEST(Overlay, ASmallCanvasCutsTheTextShort) {
    Canvas c(120, 60);
    host::OverlayState s = Example();
    host::DrawOverlay(c.view(), s);
    const host::OverlayLayout l = host::LayoutFor(120, 60);
    // The status line gives way to the state at the right: no glyph runs into it, and what is
    // left of it is its beginning.
    const std::string state = host::StateText(s);
    const int stateX = 120 - l.margin - static_cast<int>(state.size()) * 8;
    ExpectText(c, stateX, l.textY, 1, state, host::kOverlayText);
    const int room = (stateX - l.textX) / 8 - 1;
    ExpectText(c, l.textX, l.textY, 1, host::StatusLine(s).substr(0, room) + " ",
               host::kOverlayText);
    // A key panel larger than the canvas is cut at its edges.
    s.showHelp = true;
    s.help = host::HelpLines(false);
    host::DrawOverlay(c.view(), s);
    EXPECT_EQ(c.At(0, 0), Shaded(kPicture));
}

TEST(Overlay, TimesAndStates) {
    const struct {
        double seconds;
        const char* text;
    } times[] = {{0, "0:00.0"},     {45.16, "0:45.2"},      {59.96, "1:00.0"},
                 {89.49, "1:29.5"}, {3725.04, "1:02:05.0"}, {-1, "0:00.0"}};
    for (const auto& t : times) EXPECT_EQ(host::FormatTime(t.seconds), t.text) << t.seconds;
    host::OverlayState s;
    s.state = host::PlayState::Slow;
    s.slowDivisor = 4;
    EXPECT_EQ(host::StateText(s), "\x10 1/4");
    s.totalFrames = 0;
    s.frame = 12;
    EXPECT_EQ(host::StatusLine(s), "0:00.0  frame 12");  // no total while the length is unknown
    // Fields as wide as the totals: the line keeps its place as the digits change.
    s.totalFrames = 6272;
    s.totalSeconds = 600;
    s.seconds = 5;
    s.frame = 7;
    EXPECT_EQ(host::StatusLine(s), " 0:05.0 / 10:00.0  frame    7 / 6272");
    s.seconds = 599;
    s.frame = 6272;
    EXPECT_EQ(host::StatusLine(s), " 9:59.0 / 10:00.0  frame 6272 / 6272");
    // A run without an outline has the session so far for its totals.
    s.sessionSoFar = true;
    EXPECT_EQ(host::StatusLine(s), " 9:59.0 / 10:00.0  frame 6272 / 6272 so far");
}

TEST(Overlay, ShowsForAMomentAfterAControlOrAllTheTimeWhenPinned) {
    host::OverlayTimer t;
    EXPECT_FALSE(t.Visible(0));
    t.Touched(1000);
    EXPECT_TRUE(t.Visible(1000));
    EXPECT_TRUE(t.Visible(1000 + host::OverlayTimer::kShownMs - 1));
    EXPECT_FALSE(t.Visible(1000 + host::OverlayTimer::kShownMs));
    t.Toggle();
    EXPECT_TRUE(t.Visible(100000));
    t.Toggle();
    EXPECT_FALSE(t.Visible(100000));
}

}  // namespace
