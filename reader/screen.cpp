// The reader's video, keyboard and multiplex operations: each one BIOS or DOS service or one
// direct access to the VGA's registers or the text buffer.
#include "reader/screen.h"

#include "pc/bios.h"
#include "pc/dos.h"

namespace reader {

namespace {

// VGA ports as the reader programs them.
constexpr uint16_t kDacWriteIndex = 0x3C8;
constexpr uint16_t kDacData = 0x3C9;
constexpr uint16_t kCrtcIndex = 0x3D4;
constexpr uint16_t kCrtcData = 0x3D5;
constexpr uint16_t kInputStatus1 = 0x3DA;
constexpr uint8_t kDisplayDisabled = 0x01;  // horizontal or vertical blanking
constexpr uint8_t kVerticalRetrace = 0x08;

// CRTC registers and the bits of the line compare value spread over them.
constexpr uint8_t kCrtcOverflow = 0x07;
constexpr uint8_t kCrtcPresetRowScan = 0x08;
constexpr uint8_t kCrtcMaxScanLine = 0x09;
constexpr uint8_t kCrtcLineCompare = 0x18;
constexpr uint8_t kOverflowLineCompare8 = 0x10;  // 07h bit 4 = line compare bit 8
constexpr uint8_t kMaxScanLineCompare9 = 0x40;   // 09h bit 6 = line compare bit 9

// Int 10h AH=01h with CH bit 5 set turns the cursor off.
constexpr uint8_t kCursorOffStart = 0x20;

void WriteCrtc(pc::Machine& m, uint8_t index, uint8_t value) {
    m.Out(kCrtcIndex, index);
    m.Out(kCrtcData, value);
}

// Read-modify-write of one bit of a CRTC register, the other bits kept.
void ReplaceCrtcBit(pc::Machine& m, uint8_t index, uint8_t mask, bool set) {
    m.Out(kCrtcIndex, index);
    const uint8_t value = m.In(kCrtcData);
    m.Out(kCrtcData, static_cast<uint8_t>(set ? (value | mask) : (value & ~mask)));
}

}  // namespace

void SetVideoMode(Reader& r, uint8_t mode) {
    r.m.bios().SetVideoMode(mode);
}

void SelectScanLines(Reader& r, int lines) {
    r.m.bios().SelectScanLines(lines);
}

void SetRefresh(Reader& r, bool on) {
    r.m.bios().SetRefresh(on);
}

void HideCursor(Reader& r) {
    r.m.bios().SetCursorShape(kCursorOffStart, 0x00);
}

void SetCursor(Reader& r, uint8_t column, uint8_t row) {
    r.m.bios().SetCursorPosition(row, column);
}

void WriteAt(Reader& r, uint8_t column, uint8_t row, uint8_t attribute, std::string_view text) {
    // Cells follow each other linearly, so a text longer than the rest of the row goes on at
    // column 0 of the next one. A short string holds at most 255 characters.
    uint32_t address = TextBuffer + row * kRowBytes + column * 2;
    for (size_t i = 0; i < text.size() && i < 255; ++i, address += 2) {
        r.m.Poke(address, static_cast<uint8_t>(text[i]));
        r.m.Poke(address + 1, attribute);
    }
}

bool PollKey(Reader& r) {
    if (!r.m.bios().KeyAvailable()) return false;
    r.LastKey =
        static_cast<uint8_t>(r.m.bios().ReadKey() >> 8);  // the scan code; character ignored
    return true;
}

void FlushKeys(Reader& r) {
    r.m.dos().FlushKeyboard();
}

void WaitLineBlank(Reader& r) {
    while (r.m.In(kInputStatus1) & kDisplayDisabled) {
    }
    while (!(r.m.In(kInputStatus1) & kDisplayDisabled)) {
    }
}

void WaitFrameStart(Reader& r) {
    while (!(r.m.In(kInputStatus1) & kVerticalRetrace)) {
    }
    while (r.m.In(kInputStatus1) & kVerticalRetrace) {
    }
}

void SetDacColor(Reader& r, uint8_t index, uint8_t red, uint8_t green, uint8_t blue) {
    r.m.Out(kDacWriteIndex, index);
    r.m.Out(kDacData, red);
    r.m.Out(kDacData, green);
    r.m.Out(kDacData, blue);
}

// Byte panning (bits 5-6) stays 0.
void SetPresetRowScan(Reader& r, uint8_t n) {
    WriteCrtc(r.m, kCrtcPresetRowScan, n);
}

void SetLineCompare(Reader& r, uint16_t n) {
    WriteCrtc(r.m, kCrtcLineCompare, static_cast<uint8_t>(n));
    ReplaceCrtcBit(r.m, kCrtcOverflow, kOverflowLineCompare8, n & 0x100);
    ReplaceCrtcBit(r.m, kCrtcMaxScanLine, kMaxScanLineCompare9, n & 0x200);
}

bool WindowsRunning(Reader& r) {
    return r.m.dos().WindowsCheck() != 0;
}

}  // namespace reader
