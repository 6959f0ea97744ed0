// The reader's state and its thin layer of video, keyboard and multiplex operations.
#pragma once

#include <cstdint>
#include <string_view>

#include "pc/machine.h"

namespace reader {

// Everything the reader keeps for its run (all zero at start, as DOS static storage).
struct Reader {
    explicit Reader(pc::Machine& machine) : m(machine) {}
    pc::Machine& m;
    bool BliepSwitch = false;
    uint8_t LastKey = 0;
    // Info view.
    int16_t ScrollPos = 0;
    bool ScrollUpward = false;  // ScrollDir: false = down
};

// The colour text buffer at B800h, page 0: 25 rows of 80 cells, a cell being a code page 437
// character byte and an attribute byte.
constexpr uint32_t TextBuffer = pc::kTextMemory;
constexpr int kRowBytes = 160;

// BIOS scan codes the reader acts on.
constexpr uint8_t kKeyEscape = 0x01;
constexpr uint8_t kKeyUp = 0x48;
constexpr uint8_t kKeyDown = 0x50;
constexpr uint8_t kKeyB = 0x30;
constexpr uint8_t kKeyN = 0x31;
constexpr uint8_t kKeyG = 0x22;
// What a scroll step leaves in LastKey so that the loop does not repeat it: the space bar.
constexpr uint8_t kKeyNone = 0x20;

void SetVideoMode(Reader& r, uint8_t mode);
void SelectScanLines(Reader& r, int lines);
void SetRefresh(Reader& r, bool on);
void HideCursor(Reader& r);
void SetCursor(Reader& r, uint8_t column, uint8_t row);
// Writes the characters into consecutive cells from (row, column) with the attribute.
void WriteAt(Reader& r, uint8_t column, uint8_t row, uint8_t attribute, std::string_view text);
bool PollKey(Reader& r);
void FlushKeys(Reader& r);
void WaitLineBlank(Reader& r);
void WaitFrameStart(Reader& r);
void SetDacColor(Reader& r, uint8_t index, uint8_t red, uint8_t green, uint8_t blue);
void SetPresetRowScan(Reader& r, uint8_t n);
void SetLineCompare(Reader& r, uint16_t n);
bool WindowsRunning(Reader& r);

// The program.
void Main(pc::Machine& m);

}  // namespace reader
