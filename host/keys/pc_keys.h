// PC keys by key position: the set-1 make code the keyboard controller would send and the
// character the BIOS would store with it, for a US keyboard layout. Positions are USB HID usages
// (keyboard page), which SDL's scan codes are and the browser's key codes name, so the live window
// and the web page share one table.
#pragma once

#include <cstdint>
#include <optional>

namespace host {

// USB HID keyboard usages of the keys the table knows.
namespace usb {
constexpr int kA = 0x04;
constexpr int kB = 0x05;
constexpr int kC = 0x06;
constexpr int kD = 0x07;
constexpr int kE = 0x08;
constexpr int kF = 0x09;
constexpr int kG = 0x0A;
constexpr int kH = 0x0B;
constexpr int kI = 0x0C;
constexpr int kJ = 0x0D;
constexpr int kK = 0x0E;
constexpr int kL = 0x0F;
constexpr int kM = 0x10;
constexpr int kN = 0x11;
constexpr int kO = 0x12;
constexpr int kP = 0x13;
constexpr int kQ = 0x14;
constexpr int kR = 0x15;
constexpr int kS = 0x16;
constexpr int kT = 0x17;
constexpr int kU = 0x18;
constexpr int kV = 0x19;
constexpr int kW = 0x1A;
constexpr int kX = 0x1B;
constexpr int kY = 0x1C;
constexpr int kZ = 0x1D;
constexpr int kDigit1 = 0x1E;
constexpr int kDigit2 = 0x1F;
constexpr int kDigit3 = 0x20;
constexpr int kDigit4 = 0x21;
constexpr int kDigit5 = 0x22;
constexpr int kDigit6 = 0x23;
constexpr int kDigit7 = 0x24;
constexpr int kDigit8 = 0x25;
constexpr int kDigit9 = 0x26;
constexpr int kDigit0 = 0x27;
constexpr int kReturn = 0x28;
constexpr int kEscape = 0x29;
constexpr int kBackspace = 0x2A;
constexpr int kTab = 0x2B;
constexpr int kSpace = 0x2C;
constexpr int kMinus = 0x2D;
constexpr int kEquals = 0x2E;
constexpr int kLeftBracket = 0x2F;
constexpr int kRightBracket = 0x30;
constexpr int kBackslash = 0x31;
constexpr int kNonUsHash = 0x32;
constexpr int kSemicolon = 0x33;
constexpr int kApostrophe = 0x34;
constexpr int kGrave = 0x35;
constexpr int kComma = 0x36;
constexpr int kPeriod = 0x37;
constexpr int kSlash = 0x38;
constexpr int kCapsLock = 0x39;
constexpr int kF1 = 0x3A;
constexpr int kF2 = 0x3B;
constexpr int kF3 = 0x3C;
constexpr int kF4 = 0x3D;
constexpr int kF5 = 0x3E;
constexpr int kF6 = 0x3F;
constexpr int kF7 = 0x40;
constexpr int kF8 = 0x41;
constexpr int kF9 = 0x42;
constexpr int kF10 = 0x43;
constexpr int kF11 = 0x44;
constexpr int kF12 = 0x45;
constexpr int kInsert = 0x49;
constexpr int kHome = 0x4A;
constexpr int kPageUp = 0x4B;
constexpr int kDelete = 0x4C;
constexpr int kEnd = 0x4D;
constexpr int kPageDown = 0x4E;
constexpr int kRight = 0x4F;
constexpr int kLeft = 0x50;
constexpr int kDown = 0x51;
constexpr int kUp = 0x52;
constexpr int kNumLock = 0x53;
constexpr int kKpDivide = 0x54;
constexpr int kKpMultiply = 0x55;
constexpr int kKpMinus = 0x56;
constexpr int kKpPlus = 0x57;
constexpr int kKpEnter = 0x58;
constexpr int kKp1 = 0x59;
constexpr int kKp2 = 0x5A;
constexpr int kKp3 = 0x5B;
constexpr int kKp4 = 0x5C;
constexpr int kKp5 = 0x5D;
constexpr int kKp6 = 0x5E;
constexpr int kKp7 = 0x5F;
constexpr int kKp8 = 0x60;
constexpr int kKp9 = 0x61;
constexpr int kKp0 = 0x62;
constexpr int kKpPeriod = 0x63;
constexpr int kNonUsBackslash = 0x64;
}  // namespace usb

// Modifier and lock state at the key press.
namespace mod {
constexpr unsigned kShift = 1;
constexpr unsigned kCtrl = 2;
constexpr unsigned kAlt = 4;
constexpr unsigned kCapsLock = 8;
constexpr unsigned kNumLock = 16;
}  // namespace mod

struct PcKey {
    uint8_t scanCode;
    uint8_t character;  // 0 for keys without one (arrows, function keys, Alt combinations)
};

// The PC key for a key position (USB HID usage) and the modifier state (mod:: bits); nullopt for
// keys a PC keyboard of the time lacks.
std::optional<PcKey> PcKeyForUsage(int usage, unsigned modifiers);

}  // namespace host
