/*
 * Builds an enlarged or extended copy of a frame and paints the panels over it with two clipped
 * primitives, one that darkens a rectangle and one that fills it. ComposeOverlay sizes and fills
 * the copy, then DrawOverlay works on it in place, later parts covering earlier ones. Positions
 * come from LayoutFor, worked out again from the canvas size at each call, so drawing and pointer
 * hit-testing agree without shared state. BarShareAt goes the other way, from a pointer position
 * back to a share of the run, and relies on ComposedSize following ComposeOverlay's size rules.
 */
#include "host/frames/overlay.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "pc/vga_text.h"

namespace host {

namespace {

// Darkens a half-open rectangle in place, keeping 256 - 176 = 80 parts of 256 of each channel: 255
// becomes 79. Shading the same pixels twice darkens them twice.
void Shade(RgbCanvas c, int x0, int y0, int x1, int y1) {
    // Clip before the row pointer is formed: a negative start would address bytes ahead of the
    // row. A rectangle wholly outside leaves the loops empty.
    x0 = std::max(x0, 0), y0 = std::max(y0, 0);
    x1 = std::min(x1, c.width), y1 = std::min(y1, c.height);
    for (int y = y0; y < y1; ++y) {
        uint8_t* p = c.rgb + (static_cast<size_t>(y) * c.width + x0) * 3;
        for (int x = x0; x < x1; ++x, p += 3) {
            for (int k = 0; k < 3; ++k)
                p[k] = static_cast<uint8_t>(p[k] * (256 - kOverlayShade) >> 8);
        }
    }
}

// Takes 0xRRGGBB and writes it in R, G, B byte order. The right and bottom edges are exclusive, so
// x0 == x1 draws nothing.
void Fill(RgbCanvas c, int x0, int y0, int x1, int y1, uint32_t rgb) {
    x0 = std::max(x0, 0), y0 = std::max(y0, 0);
    x1 = std::min(x1, c.width), y1 = std::min(y1, c.height);
    for (int y = y0; y < y1; ++y) {
        uint8_t* p = c.rgb + (static_cast<size_t>(y) * c.width + x0) * 3;
        for (int x = x0; x < x1; ++x, p += 3) {
            p[0] = static_cast<uint8_t>(rgb >> 16);
            p[1] = static_cast<uint8_t>(rgb >> 8);
            p[2] = static_cast<uint8_t>(rgb);
        }
    }
}

// Text in the VGA font, each font pixel a scale x scale block; only the set pixels are drawn, so
// the panel under it shows between the strokes. Returns the x after the text.
int DrawText(RgbCanvas c, int x, int y, int scale, const std::string& text, uint32_t rgb) {
    // Unsigned, so that bytes from 0x80 up index the font's upper half instead of going negative.
    for (unsigned char ch : text) {
        for (int row = 0; row < 16; ++row) {
            const uint8_t bits = pc::kFont8x16[ch][row];
            for (int col = 0; col < 8; ++col) {
                // Bit 7 is the leftmost pixel of a font row.
                if (!(bits & (0x80 >> col))) continue;
                const int px = x + col * scale, py = y + row * scale;
                Fill(c, px, py, px + scale, py + scale, rgb);
            }
        }
        x += 8 * scale;
    }
    return x;
}

}  // namespace

// Stacks the parts upwards from the bottom edge, the band coming to 32 * scale rows. At 400 lines
// the scale is 1, the bar starts at row 392, the text at 372 and the band at 368.
OverlayLayout LayoutFor(int width, int height) {
    OverlayLayout l{};
    // The font's 16 rows a line: one font pixel a canvas pixel up to 480 lines, more above.
    l.scale = std::max(1, height / 480);
    l.margin = 4 * l.scale;
    l.barHeight = 4 * l.scale;
    l.barX = l.margin;
    l.barWidth = std::max(1, width - 2 * l.margin);
    l.barY = height - l.margin - l.barHeight;
    l.textX = l.margin;
    l.textY = l.barY - l.margin - l.glyphHeight();
    l.bandTop = l.textY - l.margin;
    return l;
}

// The result stays within the bar: the last frame, or one past the total, gives the last column,
// not the one after it. An unknown total gives the first.
int BarColumn(const OverlayLayout& l, uint64_t frame, uint64_t totalFrames) {
    if (totalFrames == 0) return l.barX;
    const double share =
        std::min(1.0, static_cast<double>(frame) / static_cast<double>(totalFrames));
    return l.barX + std::min(l.barWidth - 1, static_cast<int>(share * l.barWidth));
}

// Must match the sizes in ComposeOverlay with the bar shown: 320x200 gives 640x400 with no added
// band, 720x400 gives 720x432.
void ComposedSize(int width, int height, int& outWidth, int& outHeight) {
    const int k = height < 300 ? 2 : 1;
    const int band = k == 1 ? height - LayoutFor(width, height).bandTop : 0;
    outWidth = width * k;
    outHeight = height * k + band;
}

std::optional<double> BarShareAt(int x, int y, int width, int height, int frameWidth,
                                 int frameHeight) {
    if (width <= 0 || height <= 0 || frameWidth <= 0 || frameHeight <= 0) return std::nullopt;
    int w = 0, h = 0;
    ComposedSize(frameWidth, frameHeight, w, h);
    // The frame itself (the overlay not up yet) lies at the top of the composed picture, scaled.
    const double scale = static_cast<double>(w) / width;
    // Both coordinates are taken to composed pixels, where the layout is known. A bare 320x200
    // frame scales by 2, so its row 190 is composed row 380, inside the band. A bare 720x400 frame
    // never reaches its band, which starts at row 400.
    const double cx = x * scale;
    const double cy = width == frameWidth && height == frameHeight
                          ? y * scale
                          : static_cast<double>(y) * h / height;
    const OverlayLayout l = LayoutFor(w, h);
    if (cy < l.bandTop || cy >= h || cx < 0 || cx >= w) return std::nullopt;
    // Points in the side margins count as the nearest end of the bar.
    return std::clamp((cx - l.barX) / l.barWidth, 0.0, 1.0);
}

std::string FormatTime(double seconds) {
    // Round to tenths before splitting into fields: 59.96 becomes 600 tenths and reads 1:00.0,
    // where rounding the seconds alone would give 0:60.0. Negative times read as zero.
    const long tenths = std::lround(std::max(0.0, seconds) * 10);
    const long s = tenths / 10, minutes = s / 60, hours = minutes / 60;
    char text[32];
    if (hours > 0) {
        std::snprintf(text, sizeof text, "%ld:%02ld:%02ld.%ld", hours, minutes % 60, s % 60,
                      tenths % 10);
    } else {
        std::snprintf(text, sizeof text, "%ld:%02ld.%ld", minutes, s % 60, tenths % 10);
    }
    return text;
}

std::string StateText(const OverlayState& s) {
    std::string sound;
    // Muting takes precedence over the level. The trailing spaces part the sound from the play
    // state.
    if (s.muted) {
        sound = "muted  ";
    } else if (s.volume != 100) {
        sound = "vol " + std::to_string(s.volume) + "%  ";
    }
    return sound + PlayText(s);
}

std::string PlayText(const OverlayState& s) {
    switch (s.state) {
        case PlayState::Playing:
            // The space also ends the hex escape; a hex digit straight after it would be read as
            // part of the number.
            return "\x10 play";  // the font's right-pointing triangle
        case PlayState::Paused:
            return "|| paused";
        case PlayState::FastForward:
            return "\x10\x10 fast";
        case PlayState::Rewinding:
            return "\x11\x11 rewind";
        case PlayState::Slow:
            return "\x10 1/" + std::to_string(s.slowDivisor);
    }
    return {};
}

namespace {

// `text` right-aligned in a field of `width`, so that the line does not shift as digits change.
std::string Padded(const std::string& text, size_t width) {
    return text.size() >= width ? text : std::string(width - text.size(), ' ') + text;
}

}  // namespace

std::string StatusLine(const OverlayState& s) {
    // Fields as wide as the totals.
    const std::string total = s.totalSeconds > 0 ? FormatTime(s.totalSeconds) : "";
    // With no total the width is 0 and the time goes in unpadded. Against a total of 10:00.0,
    // 0:45.2 gets one leading space.
    std::string line = Padded(FormatTime(s.seconds), total.size());
    if (!total.empty()) line += " / " + total;
    const std::string frames = s.totalFrames > 0 ? std::to_string(s.totalFrames) : "";
    line += "  frame " + Padded(std::to_string(s.frame), frames.size());
    if (!frames.empty()) line += " / " + frames;
    if (s.sessionSoFar) line += " so far";
    if (!s.chapter.empty()) line += "  " + s.chapter;
    return line;
}

void DrawOverlay(RgbCanvas c, const OverlayState& s) {
    const OverlayLayout l = LayoutFor(c.width, c.height);
    if (s.showBar) {
        // Shade first, or the text and bar would be darkened too.
        Shade(c, 0, l.bandTop, c.width, c.height);
        // The state sits at the right; the status line is cut short rather than run into it.
        const std::string state = StateText(s);
        const int stateX = c.width - l.margin - static_cast<int>(state.size()) * l.glyphWidth();
        std::string status = StatusLine(s);
        // One glyph cell is held back as a gap. On a 640 wide canvas a six-character state starts
        // at 588, leaving (588 - 4) / 8 - 1 = 72 characters. A canvas too narrow gives 0 and an
        // empty status.
        const int room = std::max(0, (stateX - l.textX) / l.glyphWidth() - 1);
        if (static_cast<int>(status.size()) > room) status.resize(room);
        DrawText(c, l.textX, l.textY, l.scale, status, kOverlayText);
        DrawText(c, stateX, l.textY, l.scale, state, kOverlayText);

        // The played part stops before this column and the unplayed part starts at it, so the two
        // meet without overlap.
        const int played = BarColumn(l, s.frame, s.totalFrames);
        Fill(c, l.barX, l.barY, played, l.barY + l.barHeight, kOverlayPlayed);
        Fill(c, played, l.barY, l.barX + l.barWidth, l.barY + l.barHeight, kOverlayUnplayed);
        // Chapter marks stand out above and below the bar.
        for (uint64_t f : s.chapterFrames) {
            const int x = BarColumn(l, f, s.totalFrames);
            Fill(c, x, l.barY - l.scale, x + l.scale, l.barY + l.barHeight + l.scale,
                 kOverlayChapterMark);
        }
    }
    if (s.showBar && s.hoverShare >= 0 && !s.hoverText.empty()) {
        // What lies under the pointer, in a box over the bar at its column.
        const int column = l.barX + static_cast<int>(s.hoverShare * (l.barWidth - 1));
        const int boxWidth = static_cast<int>(s.hoverText.size()) * l.glyphWidth() + 2 * l.margin;
        const int boxHeight = l.glyphHeight() + 2 * l.margin;
        // Centred on the column but kept on the canvas. The inner max keeps the clamp's upper
        // bound from falling below its lower one when the box is wider than the canvas.
        const int x0 = std::clamp(column - boxWidth / 2, 0, std::max(0, c.width - boxWidth));
        // The box ends where the band begins, so their shading does not overlap unless the canvas
        // top pushes the box down.
        const int y0 = std::max(0, l.bandTop - boxHeight);
        Shade(c, x0, y0, x0 + boxWidth, y0 + boxHeight);
        DrawText(c, x0 + l.margin, y0 + l.margin, l.scale, s.hoverText, kOverlayText);
        Fill(c, column, l.barY - 2 * l.scale, column + l.scale, l.barY + l.barHeight + 2 * l.scale,
             kOverlayText);
    }
    // Independent of the bar, and drawn last so that it covers whatever it meets.
    if (s.showHelp && !s.help.empty()) {
        // Keys in one column, what they do in the next, in a shaded box in the middle.
        size_t keysWidth = 0, whatWidth = 0;
        for (const HelpLine& h : s.help) {
            keysWidth = std::max(keysWidth, h.keys.size());
            whatWidth = std::max(whatWidth, h.what.size());
        }
        const int gw = l.glyphWidth(), gh = l.glyphHeight();
        // The 2 is the gap, in characters, between the two columns.
        const int boxWidth = static_cast<int>(keysWidth + 2 + whatWidth) * gw + 2 * l.margin;
        const int boxHeight = static_cast<int>(s.help.size()) * gh + 2 * l.margin;
        const int x0 = std::max(0, (c.width - boxWidth) / 2);
        const int y0 = std::max(0, (c.height - boxHeight) / 2);
        Shade(c, x0, y0, x0 + boxWidth, y0 + boxHeight);
        for (size_t i = 0; i < s.help.size(); ++i) {
            const int y = y0 + l.margin + static_cast<int>(i) * gh;
            DrawText(c, x0 + l.margin, y, l.scale, s.help[i].keys, kOverlayPlayed);
            DrawText(c, x0 + l.margin + static_cast<int>(keysWidth + 2) * gw, y, l.scale,
                     s.help[i].what, kOverlayText);
        }
    }
}

// `rgb` must not point into `out`, which is resized before the frame is read. Passing the same
// `out` for each frame lets its storage be reused.
void ComposeOverlay(const uint8_t* rgb, int width, int height, const OverlayState& s,
                    std::vector<uint8_t>& out, int& outWidth, int& outHeight) {
    const int k = height < 300 ? 2 : 1;
    // Without the bar no rows are added, and the copy keeps the frame's size.
    const int band = k == 1 && s.showBar ? height - LayoutFor(width, height).bandTop : 0;
    outWidth = width * k;
    outHeight = height * k + band;
    out.resize(static_cast<size_t>(outWidth) * outHeight * 3);
    if (k == 1) {
        const size_t picture = static_cast<size_t>(width) * height * 3;
        std::memcpy(out.data(), rgb, picture);
        // Resizing keeps bytes from an earlier picture, so the added rows are blacked each time;
        // otherwise the shading would darken old text again and again.
        std::memset(out.data() + picture, 0, out.size() - picture);
    } else {
        for (int y = 0; y < height; ++y) {
            const uint8_t* src = rgb + static_cast<size_t>(y) * width * 3;
            uint8_t* row = out.data() + static_cast<size_t>(2 * y) * outWidth * 3;
            for (int x = 0; x < width; ++x) {
                // Each source pixel is written twice along the even row, 6 bytes on for every 3
                // read; the finished row is then copied to the odd row below it.
                std::memcpy(row + 6 * x, src + 3 * x, 3);
                std::memcpy(row + 6 * x + 3, src + 3 * x, 3);
            }
            std::memcpy(row + static_cast<size_t>(outWidth) * 3, row,
                        static_cast<size_t>(outWidth) * 3);
        }
    }
    // Drawn at the final size, so the layout puts an added band below the picture: 432 lines give
    // a band top of 400.
    DrawOverlay({out.data(), outWidth, outHeight}, s);
}

}  // namespace host
