#include "pc/bios.h"

#include "pc/keyboard.h"
#include "pc/pic.h"
#include "pc/vga.h"

namespace pc {

namespace {
constexpr uint32_t kTicksPerDay = 0x1800B0;  // 18.2065 Hz for 24 hours
}  // namespace

Bios::Bios(Machine& m) : m_(m) {}

void Bios::InstallHandlers() {
    m_.SetVector(0x08, [this] { TimerTick(); });
    m_.SetVector(0x09, [this] { KeyboardIrq(); });
    m_.SetVector(0x1C, [] {});  // the user tick hook: an IRET
    // An empty type-ahead buffer.
    m_.PokeW(bda::kKeyHead, static_cast<uint16_t>(bda::kKeyBufferStart - 0x400));
    m_.PokeW(bda::kKeyTail, static_cast<uint16_t>(bda::kKeyBufferStart - 0x400));
    m_.Poke(bda::kVideoMode, 0x03);
}

// Vector 08h: count the time of day, call the user hook, acknowledge the interrupt.
void Bios::TimerTick() {
    uint32_t t = ticks() + 1;
    if (t >= kTicksPerDay) {
        t = 0;
        m_.Poke(bda::kTimerOverflow, 1);
    }
    m_.PokeW(bda::kTimerTicks, static_cast<uint16_t>(t));
    m_.PokeW(bda::kTimerTicks + 2, static_cast<uint16_t>(t >> 16));
    if (auto hook = m_.GetVector(0x1C)) hook();
    m_.Out(Pic::kCommandPort, Pic::kNonSpecificEoi);
}

uint32_t Bios::ticks() {
    const uint8_t* p = m_.Ram(bda::kTimerTicks);
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// Vector 09h: read the key from the controller and queue its word.
void Bios::KeyboardIrq() {
    uint8_t scanCode, character;
    if (m_.keyboard().TakeKey(scanCode, character)) {
        m_.In(Keyboard::kDataPort);
        StoreKey(static_cast<uint16_t>(scanCode << 8 | character));
    }
    m_.Out(Pic::kCommandPort, Pic::kNonSpecificEoi);
}

bool Bios::StoreKey(uint16_t word) {
    uint16_t head = m_.PeekW(bda::kKeyHead);
    uint16_t tail = m_.PeekW(bda::kKeyTail);
    uint16_t next = static_cast<uint16_t>(tail + 2);
    if (next >= bda::kKeyBufferEnd - 0x400) next = bda::kKeyBufferStart - 0x400;
    if (next == head) return false;  // full: the BIOS beeps and drops the key
    m_.PokeW(0x400 + tail, word);
    m_.PokeW(bda::kKeyTail, next);
    return true;
}

bool Bios::KeyAvailable() {
    m_.Spend(m_.config().costs.biosCall);
    return m_.PeekW(bda::kKeyHead) != m_.PeekW(bda::kKeyTail);
}

uint16_t Bios::PeekKey() {
    if (!KeyAvailable()) return 0;
    return m_.PeekW(0x400 + m_.PeekW(bda::kKeyHead));
}

uint16_t Bios::ReadKey() {
    // The BIOS waits with interrupts on until the keyboard handler has queued a key.
    m_.Sti();
    while (!KeyAvailable()) m_.Halt();
    uint16_t head = m_.PeekW(bda::kKeyHead);
    uint16_t word = m_.PeekW(0x400 + head);
    uint16_t next = static_cast<uint16_t>(head + 2);
    if (next >= bda::kKeyBufferEnd - 0x400) next = bda::kKeyBufferStart - 0x400;
    m_.PokeW(bda::kKeyHead, next);
    return word;
}

void Bios::FlushKeys() {
    m_.PokeW(bda::kKeyHead, m_.PeekW(bda::kKeyTail));
}

// --- Int 10h ---

void Bios::SetVideoMode(uint8_t mode) {
    m_.Spend(m_.config().costs.biosCall);
    m_.vga().SetMode(mode);
    m_.Poke(bda::kVideoMode, mode);
    m_.PokeW(bda::kCursorPos, 0);
    const bool tall = m_.vga().textLines() != 350;
    m_.Poke(bda::kCursorShape, tall ? 0x0E : 0x0C);
    m_.Poke(bda::kCursorShape + 1, tall ? 0x0D : 0x0B);
    // Clearing video memory takes the memory's own time: 64,000 bytes of graphics, or the 4,000
    // words of a text page.
    const size_t cleared = mode == 0x13 ? 64000 : 8000;
    m_.Spend(m_.config().costs.VramByte() * static_cast<Time>(cleared));
    // The BIOS then loads the DAC in the vertical retrace, as VGA BIOSes do so that the load
    // never shows on screen: the mode set returns as the new mode's first retrace begins, and a
    // program's first palette work falls into the blank before the next frame.
    while (!(m_.In(Vga::kInputStatus1) & Vga::kVerticalRetrace)) {
    }
}

void Bios::SetCursorShape(uint8_t start, uint8_t end) {
    m_.Spend(m_.config().costs.biosCall);
    m_.Poke(bda::kCursorShape, end);
    m_.Poke(bda::kCursorShape + 1, start);
    m_.vga().SetCrtc(Vga::kCrtcCursorStart, start & 0x3F);
    m_.vga().SetCrtc(Vga::kCrtcCursorEnd, end & 0x1F);
}

void Bios::SetCursorPosition(uint8_t row, uint8_t col) {
    m_.Spend(m_.config().costs.biosCall);
    m_.Poke(bda::kCursorPos, col);
    m_.Poke(bda::kCursorPos + 1, row);
    uint16_t cell = static_cast<uint16_t>(row * 80 + col);
    m_.vga().SetCrtc(Vga::kCrtcCursorHigh, static_cast<uint8_t>(cell >> 8));
    m_.vga().SetCrtc(Vga::kCrtcCursorLow, static_cast<uint8_t>(cell));
}

uint8_t Bios::cursorRow() {
    return m_.Ram(bda::kCursorPos)[1];
}
uint8_t Bios::cursorColumn() {
    return m_.Ram(bda::kCursorPos)[0];
}

void Bios::SelectScanLines(int lines) {
    m_.Spend(m_.config().costs.biosCall);
    m_.vga().SelectScanLines(lines);
}

void Bios::SetRefresh(bool on) {
    m_.Spend(m_.config().costs.biosCall);
    m_.vga().SetRefresh(on);
}

// Teletype output in text mode: the character at the cursor, the cursor moved on, the screen
// scrolled up a row past the bottom. In graphics mode the BIOS would draw the glyph into the
// picture; nothing in these programs writes there, so it only moves the cursor.
void Bios::Teletype(char c) {
    uint8_t row = cursorRow(), col = cursorColumn();
    const bool text = m_.vga().mode() == Vga::Mode::Text;
    switch (c) {
        case '\r':
            col = 0;
            break;
        case '\n':
            ++row;
            break;
        case '\b':
            if (col > 0) --col;
            break;
        case '\a':
            break;
        default:
            if (text) m_.Poke(kTextMemory + (row * 80 + col) * 2, static_cast<uint8_t>(c));
            if (++col == 80) {
                col = 0;
                ++row;
            }
    }
    if (row == 25) {
        row = 24;
        if (text) {
            uint8_t rows[24 * 160];
            m_.PeekBlock(kTextMemory + 160, rows, sizeof rows);
            m_.PokeBlock(kTextMemory, rows, sizeof rows);
            for (int i = 0; i < 80; ++i) m_.PokeW(kTextMemory + 24 * 160 + i * 2, 0x0720);
        }
    }
    m_.Poke(bda::kCursorPos, col);
    m_.Poke(bda::kCursorPos + 1, row);
    if (text) {
        uint16_t cell = static_cast<uint16_t>(row * 80 + col);
        m_.vga().SetCrtc(Vga::kCrtcCursorHigh, static_cast<uint8_t>(cell >> 8));
        m_.vga().SetCrtc(Vga::kCrtcCursorLow, static_cast<uint8_t>(cell));
    }
}

}  // namespace pc
