// The keyboard controller's data port and IRQ 1. The BIOS handler on vector 09h turns each key
// into a word in the BIOS type-ahead buffer.
#pragma once

#include <cstdint>
#include <deque>
#include <utility>

#include "pc/machine.h"

namespace pc {

// PC scan codes (set 1, make codes) the programs and hosts use.
namespace scan {
constexpr uint8_t kEscape = 0x01;
constexpr uint8_t kEnter = 0x1C;
constexpr uint8_t kSpace = 0x39;
constexpr uint8_t kUp = 0x48;
constexpr uint8_t kDown = 0x50;
constexpr uint8_t kLeft = 0x4B;
constexpr uint8_t kRight = 0x4D;
constexpr uint8_t kF11 = 0x57;
}  // namespace scan

class Keyboard : public PortDevice {
  public:
    static constexpr uint16_t kDataPort = 0x60;
    explicit Keyboard(Machine& m) : m_(m) {}

    uint8_t In(uint16_t port) override;
    void Out(uint16_t port, uint8_t value) override {}

    // A key press from the host: scan code and the character the BIOS would give it.
    void Press(uint8_t scanCode, uint8_t character);
    // Taken by the BIOS IRQ 1 handler.
    bool TakeKey(uint8_t& scanCode, uint8_t& character);

  private:
    Machine& m_;
    std::deque<std::pair<uint8_t, uint8_t>> pending_;
    uint8_t data_ = 0;
};

// Scan code and character for a letter, digit or named key ("Up", "Esc", ...); false if unknown.
bool KeyByName(std::string_view name, uint8_t& scanCode, uint8_t& character);

}  // namespace pc
