#include "host/text/text_screen.h"

#include <algorithm>

#include "host/text/cp437.h"
#include "pc/bios.h"
#include "pc/vga.h"

namespace host {

namespace {

constexpr uint32_t kTextMemoryBytes = 0x8000;  // 32 KiB at B800h
// Attribute bits, with the VGA's blinking enabled: foreground colour (bit 3 bright), background
// colour, blink.
constexpr uint8_t kForegroundMask = 0x0F;
constexpr uint8_t kBackgroundMask = 0x07;
constexpr uint8_t kBlink = 0x80;
constexpr uint8_t kDosPromptAttribute = 0x07;  // light grey on black

// The VGA's colour numbers (blue = bit 0, green = bit 1, red = bit 2) in ANSI order (red = bit 0,
// green = bit 1, blue = bit 2).
constexpr int kAnsiColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// Number of cells of a row up to its last non-blank glyph.
int UsedColumns(const TextScreen& s, int row) {
    int n = TextScreen::kColumns;
    while (n > 0 && IsBlankCell(s.character(row, n - 1))) --n;
    return n;
}

// A row's used width for the terminal: cells up to the last one that shows something, a glyph
// or a background other than black.
int VisibleColumns(const TextScreen& s, int row) {
    int n = TextScreen::kColumns;
    while (n > 0 && IsBlankCell(s.character(row, n - 1)) &&
           ((s.attribute(row, n - 1) >> 4) & kBackgroundMask) == 0) {
        --n;
    }
    return n;
}

std::string Sgr(uint8_t attribute) {
    if (attribute == kDosPromptAttribute) return "\x1b[0m";
    const int fg = attribute & kForegroundMask;
    const int bg = (attribute >> 4) & kBackgroundMask;
    std::string s = "\x1b[0;";
    s += std::to_string((fg & 8 ? 90 : 30) + kAnsiColour[fg & 7]);
    s += ';';
    s += std::to_string(40 + kAnsiColour[bg]);
    if (attribute & kBlink) s += ";5";
    s += 'm';
    return s;
}

}  // namespace

TextScreen ReadTextScreen(pc::Machine& m) {
    TextScreen s;
    const pc::Vga& vga = m.vga();
    const uint32_t start =
        (vga.crtc(pc::Vga::kCrtcStartHigh) << 8) | vga.crtc(pc::Vga::kCrtcStartLow);
    const uint8_t* memory = vga.textMemory();
    for (size_t i = 0; i < s.cells.size(); ++i) {
        s.cells[i] = memory[(start * 2 + i) % kTextMemoryBytes];
    }
    // The BIOS keeps the cursor in its data area; reading it there costs no machine time.
    const uint8_t* cursor = m.Ram(pc::bda::kCursorPos);
    s.cursorColumn = std::min<int>(cursor[0], TextScreen::kColumns - 1);
    s.cursorRow = std::min<int>(cursor[1], TextScreen::kRows - 1);
    return s;
}

std::string TextDump(const TextScreen& s) {
    std::string out;
    for (int row = 0; row < TextScreen::kRows; ++row) {
        const int n = UsedColumns(s, row);
        for (int column = 0; column < n; ++column) AppendCp437(out, s.character(row, column));
        out += '\n';
    }
    out += "cursor " + std::to_string(s.cursorRow) + " " + std::to_string(s.cursorColumn) + "\n";
    return out;
}

std::string AnsiText(const TextScreen& s) {
    std::string out;
    for (int row = 0; row <= s.cursorRow; ++row) {
        const int n = VisibleColumns(s, row);
        int current = -1;
        for (int column = 0; column < n; ++column) {
            const uint8_t attribute = s.attribute(row, column);
            if (attribute != current) {
                out += Sgr(attribute);
                current = attribute;
            }
            AppendCp437(out, s.character(row, column));
        }
        if (current >= 0 && current != kDosPromptAttribute) out += "\x1b[0m";
        out += '\n';
    }
    return out;
}

}  // namespace host
