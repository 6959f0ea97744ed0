// The wall, drawn as two lines of text per row: one for the characters, one for the colours,
// each letter standing for one cell. Turned into text-buffer bytes at compile time; a letter
// without a meaning or a row of the wrong length stops the build.
#include "reader/brick_wall.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace reader {

namespace {

constexpr int kRows = 9;
constexpr int kColumns = 80;

// What a letter of the wall's text stands for.
struct Legend {
    char letter;
    uint8_t value;
};

// Characters (code page 437).
constexpr Legend kGlyphs[] = {
    {' ', 0x20},  // space
    {'.', 0xB0},  // light shade
    {':', 0xB1},  // medium shade
    {'%', 0xB2},  // dark shade
    {'#', 0xDB},  // full block
    {'_', 0xDC},  // lower half block
    {'[', 0xDD},  // left half block
    {']', 0xDE},  // right half block
    {'^', 0xDF},  // upper half block
    {'o', 0xFE},  // small square
};

// Attributes: background colour in the high nibble, foreground in the low one.
constexpr Legend kColours[] = {
    {'M', 0x5D},  // light magenta on magenta: brick, lit edge in dark shade
    {'m', 0x58},  // dark grey on magenta: its shaded side
    {'B', 0x19},  // light blue on blue
    {'b', 0x18},  // dark grey on blue
    {'C', 0x3B},  // light cyan on cyan
    {'c', 0x38},  // dark grey on cyan
    {'G', 0x2A},  // light green on green
    {'g', 0x28},  // dark grey on green
    {'W', 0x78},  // dark grey on light grey: steel plate
    {'w', 0x73},  // cyan on light grey: rivet
    {'p', 0x75},  // magenta on light grey: rivet
    {'k', 0x08},  // dark grey on black: shadow and mortar, rubble
    {'5', 0x05},  // magenta on black: running paint
};

template <size_t N>
constexpr uint8_t Lookup(const Legend (&legend)[N], char letter) {
    for (const Legend& entry : legend) {
        if (entry.letter == letter) return entry.value;
    }
    throw "letter without a meaning in the wall";
}

// For each row: its characters, then its colours.
constexpr std::array<std::string_view, 2 * kRows> kWallText = {
    // steel plates with rivets
    "]  oo :[]  oo :[]  oo :[]  oo :[]  oo :[]  oo :[]  oo :[]  oo :[]  oo :[]  oo :[",
    "kWWppWWkkWWwwWWkkWWppWWkkWWwwWWkkWWppWWkkWWwwWWkkWWppWWkkWWwwWWkkWWppWWkkWWwwWWk",
    // magenta
    "  .[%     .[%     .[%     .[%     .[%     .[%     .[%     .[%     .[%     .[%   ",
    "MMmkMMMMMMmkMMMMMMmkMMMMMMmkMMMMMMmkMMMMMMmkMMMMMMmkMMMMMMmkMMMMMMmkMMMMMMmkMMMM",
    // blue
    "%     .[%     .[%     .[%     .[%     .[%     .[%     .[%     .[%     .[%     .[",
    "BBBBBBbkBBBBBBbkBBBBBBbkBBBBBBbkBBBBBBbkBBBBBBbkBBBBBBbkBBBBBBbkBBBBBBbkBBBBBBbk",
    // cyan
    "  .[%     .[%     .[%     .[%     .[%     .[%     .[%     .[%     .[%     .[%   ",
    "CCckCCCCCCckCCCCCCckCCCCCCckCCCCCCckCCCCCCckCCCCCCckCCCCCCckCCCCCCckCCCCCCckCCCC",
    // green
    "%     .[%     .[%     .[%     .[%     .[%     .[%     .[%     .[%     .[%     .[",
    "GGGGGGgkGGGGGGgkGGGGGGgkGGGGGGgkGGGGGGgkGGGGGGgkGGGGGGgkGGGGGGgkGGGGGGgkGGGGGGgk",
    // cyan
    "  .[%     .[%     .[%     .[%     .[%     .[%     .[%     .[%     .[%     .[%   ",
    "CCckCCCCCCckCCCCCCckCCCCCCckCCCCCCckCCCCCCckCCCCCCckCCCCCCckCCCCCCckCCCCCCckCCCC",
    // blue
    "%     .[%     .[%     .[%     .[%     .[%     .[%     .[%     .[%     .[%     .[",
    "BBBBBBbkBBBBBBbkBBBBBBbkBBBBBBbkBBBBBBbkBBBBBBbkBBBBBBbkBBBBBBbkBBBBBBbkBBBBBBbk",
    // magenta
    "  .[%     .[%     .[%     .[%     .[%     .[%     .[%     .[%     .[%     .[%   ",
    "MMmkMMMMMMmkMMMMMMmkMMMMMMmkMMMMMMmkMMMMMMmkMMMMMMmkMMMMMMmkMMMMMMmkMMMMMMmkMMMM",
    // the foot: the bottom bricks' shadow, with paint running down from them here and there
    "^#%^#%^%%_^^^:%%#%:_^^^:_#%^%_^_#%^^^::^#%#%%#%_%^#%^__^^^^^^^^^^_^%_^#%_^^^_^^%",
    "k55k55k55kkkkk5555kkkkkkk55k5kkk55kkkkkk5555555k5k55kkkkkkkkkkkkkkk5kk55kkkkkkk5",
};

constexpr ScreenImage<kRows> BuildWall() {
    ScreenImage<kRows> wall{};
    for (int row = 0; row < kRows; ++row) {
        const std::string_view glyphs = kWallText[2 * row];
        const std::string_view colours = kWallText[2 * row + 1];
        if (glyphs.size() != kColumns || colours.size() != kColumns) throw "wall row not 80 cells";
        for (int column = 0; column < kColumns; ++column) {
            const int cell = (row * kColumns + column) * 2;
            wall[cell] = Lookup(kGlyphs, glyphs[column]);
            wall[cell + 1] = Lookup(kColours, colours[column]);
            // 07h is the empty cell: the ball would fly through it.
            if (wall[cell + 1] == 0x07) throw "wall cell is not a brick";
        }
    }
    return wall;
}

}  // namespace

constinit const ScreenImage<9> BrickWall = BuildWall();

}  // namespace reader
