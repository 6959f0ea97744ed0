#include "host/keys/pc_keys.h"

#include <array>

namespace host {

namespace {

struct KeyEntry {
    int key;       // USB HID usage
    uint8_t scan;  // set-1 make code
    char plain;    // character without Shift (0: none)
    char shifted;  // character with Shift
    bool letter;   // Caps Lock acts on it
};

// Keys by position: main block, function keys and the cursor block, with the characters of the
// US layout.
// clang-format off
constexpr KeyEntry kMainKeys[] = {
    {usb::kA, 0x1E, 'a', 'A', true},
    {usb::kB, 0x30, 'b', 'B', true},
    {usb::kC, 0x2E, 'c', 'C', true},
    {usb::kD, 0x20, 'd', 'D', true},
    {usb::kE, 0x12, 'e', 'E', true},
    {usb::kF, 0x21, 'f', 'F', true},
    {usb::kG, 0x22, 'g', 'G', true},
    {usb::kH, 0x23, 'h', 'H', true},
    {usb::kI, 0x17, 'i', 'I', true},
    {usb::kJ, 0x24, 'j', 'J', true},
    {usb::kK, 0x25, 'k', 'K', true},
    {usb::kL, 0x26, 'l', 'L', true},
    {usb::kM, 0x32, 'm', 'M', true},
    {usb::kN, 0x31, 'n', 'N', true},
    {usb::kO, 0x18, 'o', 'O', true},
    {usb::kP, 0x19, 'p', 'P', true},
    {usb::kQ, 0x10, 'q', 'Q', true},
    {usb::kR, 0x13, 'r', 'R', true},
    {usb::kS, 0x1F, 's', 'S', true},
    {usb::kT, 0x14, 't', 'T', true},
    {usb::kU, 0x16, 'u', 'U', true},
    {usb::kV, 0x2F, 'v', 'V', true},
    {usb::kW, 0x11, 'w', 'W', true},
    {usb::kX, 0x2D, 'x', 'X', true},
    {usb::kY, 0x15, 'y', 'Y', true},
    {usb::kZ, 0x2C, 'z', 'Z', true},
    {usb::kDigit1, 0x02, '1', '!', false},
    {usb::kDigit2, 0x03, '2', '@', false},
    {usb::kDigit3, 0x04, '3', '#', false},
    {usb::kDigit4, 0x05, '4', '$', false},
    {usb::kDigit5, 0x06, '5', '%', false},
    {usb::kDigit6, 0x07, '6', '^', false},
    {usb::kDigit7, 0x08, '7', '&', false},
    {usb::kDigit8, 0x09, '8', '*', false},
    {usb::kDigit9, 0x0A, '9', '(', false},
    {usb::kDigit0, 0x0B, '0', ')', false},
    {usb::kReturn, 0x1C, '\r', '\r', false},
    {usb::kEscape, 0x01, 0x1B, 0x1B, false},
    {usb::kBackspace, 0x0E, 0x08, 0x08, false},
    {usb::kTab, 0x0F, '\t', 0, false},            // Shift+Tab: scan code only
    {usb::kSpace, 0x39, ' ', ' ', false},
    {usb::kMinus, 0x0C, '-', '_', false},
    {usb::kEquals, 0x0D, '=', '+', false},
    {usb::kLeftBracket, 0x1A, '[', '{', false},
    {usb::kRightBracket, 0x1B, ']', '}', false},
    {usb::kBackslash, 0x2B, '\\', '|', false},
    {usb::kNonUsHash, 0x2B, '\\', '|', false},     // the key left of Enter on ISO boards
    {usb::kSemicolon, 0x27, ';', ':', false},
    {usb::kApostrophe, 0x28, '\'', '"', false},
    {usb::kGrave, 0x29, '`', '~', false},
    {usb::kComma, 0x33, ',', '<', false},
    {usb::kPeriod, 0x34, '.', '>', false},
    {usb::kSlash, 0x35, '/', '?', false},
    {usb::kNonUsBackslash, 0x56, '\\', '|', false}, // the 102nd key, right of left Shift
    {usb::kF1, 0x3B, 0, 0, false},
    {usb::kF2, 0x3C, 0, 0, false},
    {usb::kF3, 0x3D, 0, 0, false},
    {usb::kF4, 0x3E, 0, 0, false},
    {usb::kF5, 0x3F, 0, 0, false},
    {usb::kF6, 0x40, 0, 0, false},
    {usb::kF7, 0x41, 0, 0, false},
    {usb::kF8, 0x42, 0, 0, false},
    {usb::kF9, 0x43, 0, 0, false},
    {usb::kF10, 0x44, 0, 0, false},
    {usb::kF11, 0x57, 0, 0, false},
    {usb::kF12, 0x58, 0, 0, false},
    // The grey cursor block: the BIOS's AH=00h read gives them character 00h.
    {usb::kInsert, 0x52, 0, 0, false},
    {usb::kDelete, 0x53, 0, 0, false},
    {usb::kHome, 0x47, 0, 0, false},
    {usb::kEnd, 0x4F, 0, 0, false},
    {usb::kPageUp, 0x49, 0, 0, false},
    {usb::kPageDown, 0x51, 0, 0, false},
    {usb::kUp, 0x48, 0, 0, false},
    {usb::kDown, 0x50, 0, 0, false},
    {usb::kLeft, 0x4B, 0, 0, false},
    {usb::kRight, 0x4D, 0, 0, false},
    // Keypad operators have their character whatever Num Lock says.
    {usb::kKpDivide, 0x35, '/', '/', false},
    {usb::kKpMultiply, 0x37, '*', '*', false},
    {usb::kKpMinus, 0x4A, '-', '-', false},
    {usb::kKpPlus, 0x4E, '+', '+', false},
    {usb::kKpEnter, 0x1C, '\r', '\r', false},
};
// clang-format on

// The keypad's digit keys share their scan codes with the cursor keys they double as (8 is Up,
// 2 is Down); Num Lock decides whether the BIOS stores the digit with them.
struct KeypadEntry {
    int key;  // USB HID usage
    uint8_t scan;
    char digit;
};
constexpr std::array<KeypadEntry, 11> kKeypad = {{
    {usb::kKp7, 0x47, '7'},       // Home
    {usb::kKp8, 0x48, '8'},       // Up
    {usb::kKp9, 0x49, '9'},       // Page Up
    {usb::kKp4, 0x4B, '4'},       // Left
    {usb::kKp5, 0x4C, '5'},       // (centre)
    {usb::kKp6, 0x4D, '6'},       // Right
    {usb::kKp1, 0x4F, '1'},       // End
    {usb::kKp2, 0x50, '2'},       // Down
    {usb::kKp3, 0x51, '3'},       // Page Down
    {usb::kKp0, 0x52, '0'},       // Insert
    {usb::kKpPeriod, 0x53, '.'},  // Delete
}};

constexpr uint8_t Control(char letter) {
    return static_cast<uint8_t>(letter & 0x1F);
}

}  // namespace

std::optional<PcKey> PcKeyForUsage(int usage, unsigned modifiers) {
    const bool shift = modifiers & mod::kShift;
    const bool alt = modifiers & mod::kAlt;
    const bool ctrl = modifiers & mod::kCtrl;
    for (const auto& k : kKeypad) {
        if (k.key != usage) continue;
        // Shift inverts Num Lock on the keypad, as on the PC.
        const bool digits = ((modifiers & mod::kNumLock) != 0) != shift;
        return PcKey{k.scan, static_cast<uint8_t>(digits && !alt && !ctrl ? k.digit : 0)};
    }
    const KeyEntry* found = nullptr;
    for (const auto& k : kMainKeys) {
        if (k.key == usage) found = &k;
    }
    if (!found) return std::nullopt;
    const KeyEntry& e = *found;
    // With Alt the BIOS stores the scan code alone.
    if (alt) return PcKey{e.scan, 0};
    if (ctrl) {
        if (e.letter) return PcKey{e.scan, Control(e.plain)};
        return PcKey{e.scan, 0};
    }
    bool upper = shift;
    if (e.letter && (modifiers & mod::kCapsLock)) upper = !upper;
    return PcKey{e.scan, static_cast<uint8_t>(upper ? e.shifted : e.plain)};
}

}  // namespace host
