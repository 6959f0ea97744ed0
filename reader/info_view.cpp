#include "reader/info_view.h"

#include "reader/images.h"

namespace reader {

namespace {

// The DAC entries behind the text colours the raster changes: 0 (background), 2 (status line),
// 7 (light grey), 8 (dark grey, entry 56) and 15 (white, entry 63).
constexpr uint8_t kBackground = 0;
constexpr uint8_t kStatusGreen = 2;
constexpr uint8_t kLightGrey = 7;
constexpr uint8_t kDarkGrey = 56;
constexpr uint8_t kWhite = 63;

// Text fading with level i: white at 2i, light grey at i, dark grey at i/2.
void SetTextLevel(Reader& r, int i) {
    const auto v = static_cast<uint8_t>(i);
    SetDacColor(r, kWhite, 2 * v, 2 * v, 2 * v);
    SetDacColor(r, kLightGrey, v, v, v);
    SetDacColor(r, kDarkGrey, v >> 1, v >> 1, v >> 1);
}

void SetBackground(Reader& r, int red, int green, int blue) {
    SetDacColor(r, kBackground, static_cast<uint8_t>(red), static_cast<uint8_t>(green),
                static_cast<uint8_t>(blue));
}

}  // namespace

static_assert(MainBanner.size() == 79 &&
              MainBanner.substr(3, 42) == "Tyndrel info-file reader.....version 2.30a");
static_assert(MainBanner.substr(45, 13) == "             " && MainBanner.substr(77) == "  ");
static_assert(AltBanner.size() == 80 &&
              AltBanner.substr(1, 58) ==
                  "ex-Marrowind info-file reader.....version 2.30a ('N'=back)" &&
              AltBanner.substr(59, 2) == "  " && AltBanner[79] == ' ');
static_assert(GreetLine.size() == 79 && GreetLine.substr(65, 3) == "   " &&
              GreetLine.substr(68, 10) == "(type 'B')" && GreetLine[78] == ' ');

void ShowWindow(Reader& r) {
    const int start = r.ScrollPos - 1;
    const uint32_t bytes = kWindowRows * kRowBytes;
    // The scroll steps only copy rows 0 to 118, whose window lies inside the image.
    if (start < 0 || start + bytes > InfoImage.size()) return;
    r.m.PokeBlock(TextBuffer + kWindowOffset, InfoImage.data() + start, bytes);
}

void ScrollDown(Reader& r) {
    if (r.ScrollUpward) {
        r.ScrollUpward = false;
        r.ScrollPos += kRowBytes;
    }
    if (r.ScrollPos < kScrollDownLimit) {
        RasterFrame(r);
        SetPresetRowScan(r, 0);
        ShowWindow(r);
        for (uint8_t p = 2; p <= 12; p += 2) {
            RasterFrame(r);
            SetPresetRowScan(r, p);
        }
        r.ScrollPos += kRowBytes;
    }
    r.LastKey = kKeyNone;
}

void ScrollUp(Reader& r) {
    if (!r.ScrollUpward) {
        r.ScrollUpward = true;
        r.ScrollPos -= kRowBytes;
    }
    if (r.ScrollPos > 0) {
        RasterFrame(r);
        SetPresetRowScan(r, 13);
        ShowWindow(r);
        for (int p = 11; p >= 1; p -= 2) {
            RasterFrame(r);
            SetPresetRowScan(r, static_cast<uint8_t>(p));
        }
        r.ScrollPos -= kRowBytes;
    }
    r.LastKey = kKeyNone;
}

// One frame of palette work. Each step waits for the blanking at the end of a scan line and then
// sets the colours for the lines below it, so step n's values show from line n + 1 on.
void RasterFrame(Reader& r) {
    r.m.Cli();
    // The status line's copy at the top of the screen stays hidden: green equals the background.
    SetDacColor(r, kStatusGreen, 0, 0, 0);
    SetDacColor(r, kWhite, 0, 0, 0);

    // Lines 0-31: a black-to-yellow background, the text fading in.
    for (int i = 0; i < 16; ++i) {
        WaitLineBlank(r);
        const auto v = static_cast<uint8_t>(i);
        SetDacColor(r, kStatusGreen, v, v, 0);
        SetBackground(r, i, i, 0);
        SetTextLevel(r, i);
    }
    for (int i = 16; i < 32; ++i) {
        WaitLineBlank(r);
        SetBackground(r, i, i, 0);
        SetTextLevel(r, i);
    }
    // Lines 32-63: on to full yellow; green text turns dark purple.
    for (int i = 32; i < 64; ++i) {
        WaitLineBlank(r);
        SetBackground(r, i, i, 0);
        const auto q = static_cast<uint8_t>(i >> 2);
        SetDacColor(r, kStatusGreen, q, 0, q);
    }
    // Yellow to blue, blue to cyan, cyan to orange, orange to dark red.
    for (int i = 1; i <= 63; ++i) {
        WaitLineBlank(r);
        SetBackground(r, 63 - i, 63 - i, i);
    }
    for (int i = 62; i >= 0; --i) {
        WaitLineBlank(r);
        SetBackground(r, 0, 63 - i, 63);
    }
    for (int i = 0; i <= 63; ++i) {
        WaitLineBlank(r);
        SetBackground(r, i, 63 - (i >> 1), 63 - i);
    }
    for (int i = 63; i >= 32; --i) {
        WaitLineBlank(r);
        SetBackground(r, i, i - 32, 0);
    }
    // Dark red to black, the text fading out.
    for (int i = 31; i >= 0; --i) {
        WaitLineBlank(r);
        SetBackground(r, i, 0, 0);
        SetTextLevel(r, i);
    }
    for (int step = 318; step < 334; ++step) WaitLineBlank(r);
    // The status line below the split: magenta running to orange.
    for (int i = 0; i < 16; ++i) {
        WaitLineBlank(r);
        SetDacColor(r, kStatusGreen, 63, static_cast<uint8_t>(2 * i),
                    static_cast<uint8_t>(63 - 4 * i));
    }

    WaitFrameStart(r);
    SetDacColor(r, kStatusGreen, 0, 0, 0);
    r.m.Sti();
}

void InfoLoop(Reader& r) {
    do {
        // A pass that takes a key throws the rest of the type-ahead away and draws no frame.
        if (PollKey(r)) {
            FlushKeys(r);
        } else {
            RasterFrame(r);
        }
        switch (r.LastKey) {
            case kKeyDown:
                ScrollDown(r);
                break;
            case kKeyUp:
                ScrollUp(r);
                break;
            case kKeyB:
                WriteAt(r, 0, 0, kStatusAttribute, AltBanner);
                break;
            case kKeyN:
                WriteAt(r, 0, 0, kStatusAttribute, MainBanner);
                break;
            case kKeyG:
                WriteAt(r, 0, 0, kStatusAttribute, GreetLine);
                break;
            default:
                break;
        }
    } while (r.LastKey != kKeyEscape);
}

}  // namespace reader
