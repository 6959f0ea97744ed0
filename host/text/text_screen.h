// The 80x25 colour text screen as text: a plain UTF-8 dump for scripts and an ANSI-coloured copy
// for the terminal the program was started from.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "pc/machine.h"

namespace host {

struct TextScreen {
    static constexpr int kColumns = 80;
    static constexpr int kRows = 25;
    // Character and attribute byte per cell, row after row, as the text buffer holds them.
    std::array<uint8_t, kColumns * kRows * 2> cells{};
    int cursorRow = 0;
    int cursorColumn = 0;

    uint8_t character(int row, int column) const { return cells[(row * kColumns + column) * 2]; }
    uint8_t attribute(int row, int column) const {
        return cells[(row * kColumns + column) * 2 + 1];
    }
};

// The screen the VGA shows: 25 rows of text memory from the CRTC start address, and the BIOS
// cursor position. Reads the machine's state without spending its time.
TextScreen ReadTextScreen(pc::Machine& m);

// 25 lines of UTF-8 (trailing blanks cut), then "cursor ROW COL"; every line ends in '\n'.
std::string TextDump(const TextScreen& s);

// Rows 0 down to the cursor row in ANSI colours, as the screen would stand above the DOS prompt.
// Grey on black, the DOS prompt's own colours, is left to the terminal's default colours.
std::string AnsiText(const TextScreen& s);

}  // namespace host
