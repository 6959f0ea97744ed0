// BIOS services: Int 10h video, Int 16h keyboard, the timer tick handler on vector 08h and the
// keyboard handler on vector 09h, and the BIOS data area they keep.
#pragma once

#include <cstdint>

#include "pc/machine.h"

namespace pc {

// BIOS data area, linear addresses.
namespace bda {
constexpr uint32_t kVideoMode = 0x449;
constexpr uint32_t kCursorPos = 0x450;  // page 0: column, row
constexpr uint32_t kCursorShape = 0x460;
constexpr uint32_t kTimerTicks = 0x46C;  // dword, ticks since midnight
constexpr uint32_t kTimerOverflow = 0x470;
constexpr uint32_t kKeyHead = 0x41A;
constexpr uint32_t kKeyTail = 0x41C;
constexpr uint32_t kKeyBufferStart = 0x41E;  // 16 words, of which 15 hold keys
constexpr uint32_t kKeyBufferEnd = 0x43E;
}  // namespace bda

class Bios {
  public:
    explicit Bios(Machine& m);
    void InstallHandlers();  // vectors 08h, 09h, 1Ch at power-on

    // Int 10h.
    void SetVideoMode(uint8_t mode);                   // AH=00h
    void SetCursorShape(uint8_t start, uint8_t end);   // AH=01h (CH, CL)
    void SetCursorPosition(uint8_t row, uint8_t col);  // AH=02h, page 0
    void Teletype(char c);                             // AH=0Eh
    void SelectScanLines(int lines);                   // AH=12h BL=30h
    void SetRefresh(bool on);                          // AH=12h BL=36h
    uint8_t cursorRow();
    uint8_t cursorColumn();

    // Int 16h.
    uint16_t ReadKey();   // AH=00h: waits for a key; high byte scan code, low byte character
    bool KeyAvailable();  // AH=01h: ZF clear when a key waits
    uint16_t PeekKey();   // AH=01h: the waiting key word, without taking it
    void FlushKeys();     // empty the type-ahead buffer (DOS 0C00h uses this)
    bool StoreKey(uint16_t word);  // into the buffer; false (dropped) when full

    uint32_t ticks();  // time-of-day count

  private:
    void TimerTick();
    void KeyboardIrq();

    Machine& m_;
};

}  // namespace pc
