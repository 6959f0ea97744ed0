#include "host/keymap.h"

#include <array>

namespace host {

namespace {

struct KeyEntry {
    SDL_Scancode key;
    uint8_t scan;  // set-1 make code
    char plain;    // character without Shift (0: none)
    char shifted;  // character with Shift
    bool letter;   // Caps Lock acts on it
};

// Keys by position (SDL's scan codes are USB HID usages): main block, function keys and the
// cursor block, with the characters of the US layout.
// clang-format off
constexpr KeyEntry kMainKeys[] = {
    {SDL_SCANCODE_A, 0x1E, 'a', 'A', true},
    {SDL_SCANCODE_B, 0x30, 'b', 'B', true},
    {SDL_SCANCODE_C, 0x2E, 'c', 'C', true},
    {SDL_SCANCODE_D, 0x20, 'd', 'D', true},
    {SDL_SCANCODE_E, 0x12, 'e', 'E', true},
    {SDL_SCANCODE_F, 0x21, 'f', 'F', true},
    {SDL_SCANCODE_G, 0x22, 'g', 'G', true},
    {SDL_SCANCODE_H, 0x23, 'h', 'H', true},
    {SDL_SCANCODE_I, 0x17, 'i', 'I', true},
    {SDL_SCANCODE_J, 0x24, 'j', 'J', true},
    {SDL_SCANCODE_K, 0x25, 'k', 'K', true},
    {SDL_SCANCODE_L, 0x26, 'l', 'L', true},
    {SDL_SCANCODE_M, 0x32, 'm', 'M', true},
    {SDL_SCANCODE_N, 0x31, 'n', 'N', true},
    {SDL_SCANCODE_O, 0x18, 'o', 'O', true},
    {SDL_SCANCODE_P, 0x19, 'p', 'P', true},
    {SDL_SCANCODE_Q, 0x10, 'q', 'Q', true},
    {SDL_SCANCODE_R, 0x13, 'r', 'R', true},
    {SDL_SCANCODE_S, 0x1F, 's', 'S', true},
    {SDL_SCANCODE_T, 0x14, 't', 'T', true},
    {SDL_SCANCODE_U, 0x16, 'u', 'U', true},
    {SDL_SCANCODE_V, 0x2F, 'v', 'V', true},
    {SDL_SCANCODE_W, 0x11, 'w', 'W', true},
    {SDL_SCANCODE_X, 0x2D, 'x', 'X', true},
    {SDL_SCANCODE_Y, 0x15, 'y', 'Y', true},
    {SDL_SCANCODE_Z, 0x2C, 'z', 'Z', true},
    {SDL_SCANCODE_1, 0x02, '1', '!', false},
    {SDL_SCANCODE_2, 0x03, '2', '@', false},
    {SDL_SCANCODE_3, 0x04, '3', '#', false},
    {SDL_SCANCODE_4, 0x05, '4', '$', false},
    {SDL_SCANCODE_5, 0x06, '5', '%', false},
    {SDL_SCANCODE_6, 0x07, '6', '^', false},
    {SDL_SCANCODE_7, 0x08, '7', '&', false},
    {SDL_SCANCODE_8, 0x09, '8', '*', false},
    {SDL_SCANCODE_9, 0x0A, '9', '(', false},
    {SDL_SCANCODE_0, 0x0B, '0', ')', false},
    {SDL_SCANCODE_RETURN, 0x1C, '\r', '\r', false},
    {SDL_SCANCODE_ESCAPE, 0x01, 0x1B, 0x1B, false},
    {SDL_SCANCODE_BACKSPACE, 0x0E, 0x08, 0x08, false},
    {SDL_SCANCODE_TAB, 0x0F, '\t', 0, false},            // Shift+Tab: scan code only
    {SDL_SCANCODE_SPACE, 0x39, ' ', ' ', false},
    {SDL_SCANCODE_MINUS, 0x0C, '-', '_', false},
    {SDL_SCANCODE_EQUALS, 0x0D, '=', '+', false},
    {SDL_SCANCODE_LEFTBRACKET, 0x1A, '[', '{', false},
    {SDL_SCANCODE_RIGHTBRACKET, 0x1B, ']', '}', false},
    {SDL_SCANCODE_BACKSLASH, 0x2B, '\\', '|', false},
    {SDL_SCANCODE_NONUSHASH, 0x2B, '\\', '|', false},     // the key left of Enter on ISO boards
    {SDL_SCANCODE_SEMICOLON, 0x27, ';', ':', false},
    {SDL_SCANCODE_APOSTROPHE, 0x28, '\'', '"', false},
    {SDL_SCANCODE_GRAVE, 0x29, '`', '~', false},
    {SDL_SCANCODE_COMMA, 0x33, ',', '<', false},
    {SDL_SCANCODE_PERIOD, 0x34, '.', '>', false},
    {SDL_SCANCODE_SLASH, 0x35, '/', '?', false},
    {SDL_SCANCODE_NONUSBACKSLASH, 0x56, '\\', '|', false}, // the 102nd key, right of left Shift
    {SDL_SCANCODE_F1, 0x3B, 0, 0, false},
    {SDL_SCANCODE_F2, 0x3C, 0, 0, false},
    {SDL_SCANCODE_F3, 0x3D, 0, 0, false},
    {SDL_SCANCODE_F4, 0x3E, 0, 0, false},
    {SDL_SCANCODE_F5, 0x3F, 0, 0, false},
    {SDL_SCANCODE_F6, 0x40, 0, 0, false},
    {SDL_SCANCODE_F7, 0x41, 0, 0, false},
    {SDL_SCANCODE_F8, 0x42, 0, 0, false},
    {SDL_SCANCODE_F9, 0x43, 0, 0, false},
    {SDL_SCANCODE_F10, 0x44, 0, 0, false},
    {SDL_SCANCODE_F11, 0x57, 0, 0, false},
    {SDL_SCANCODE_F12, 0x58, 0, 0, false},
    // The grey cursor block: the BIOS's AH=00h read gives them character 00h.
    {SDL_SCANCODE_INSERT, 0x52, 0, 0, false},
    {SDL_SCANCODE_DELETE, 0x53, 0, 0, false},
    {SDL_SCANCODE_HOME, 0x47, 0, 0, false},
    {SDL_SCANCODE_END, 0x4F, 0, 0, false},
    {SDL_SCANCODE_PAGEUP, 0x49, 0, 0, false},
    {SDL_SCANCODE_PAGEDOWN, 0x51, 0, 0, false},
    {SDL_SCANCODE_UP, 0x48, 0, 0, false},
    {SDL_SCANCODE_DOWN, 0x50, 0, 0, false},
    {SDL_SCANCODE_LEFT, 0x4B, 0, 0, false},
    {SDL_SCANCODE_RIGHT, 0x4D, 0, 0, false},
    // Keypad operators have their character whatever Num Lock says.
    {SDL_SCANCODE_KP_DIVIDE, 0x35, '/', '/', false},
    {SDL_SCANCODE_KP_MULTIPLY, 0x37, '*', '*', false},
    {SDL_SCANCODE_KP_MINUS, 0x4A, '-', '-', false},
    {SDL_SCANCODE_KP_PLUS, 0x4E, '+', '+', false},
    {SDL_SCANCODE_KP_ENTER, 0x1C, '\r', '\r', false},
};
// clang-format on

// The keypad's digit keys share their scan codes with the cursor keys they double as (8 is Up,
// 2 is Down); Num Lock decides whether the BIOS stores the digit with them.
struct KeypadEntry {
    SDL_Scancode key;
    uint8_t scan;
    char digit;
};
constexpr std::array<KeypadEntry, 11> kKeypad = {{
    {SDL_SCANCODE_KP_7, 0x47, '7'},       // Home
    {SDL_SCANCODE_KP_8, 0x48, '8'},       // Up
    {SDL_SCANCODE_KP_9, 0x49, '9'},       // Page Up
    {SDL_SCANCODE_KP_4, 0x4B, '4'},       // Left
    {SDL_SCANCODE_KP_5, 0x4C, '5'},       // (centre)
    {SDL_SCANCODE_KP_6, 0x4D, '6'},       // Right
    {SDL_SCANCODE_KP_1, 0x4F, '1'},       // End
    {SDL_SCANCODE_KP_2, 0x50, '2'},       // Down
    {SDL_SCANCODE_KP_3, 0x51, '3'},       // Page Down
    {SDL_SCANCODE_KP_0, 0x52, '0'},       // Insert
    {SDL_SCANCODE_KP_PERIOD, 0x53, '.'},  // Delete
}};

constexpr uint8_t Control(char letter) {
    return static_cast<uint8_t>(letter & 0x1F);
}

}  // namespace

std::optional<PcKey> PcKeyFor(SDL_Scancode key, Uint16 modifiers) {
    const bool shift = modifiers & KMOD_SHIFT;
    const bool alt = modifiers & KMOD_ALT;
    const bool ctrl = modifiers & KMOD_CTRL;
    for (const auto& k : kKeypad) {
        if (k.key != key) continue;
        // Shift inverts Num Lock on the keypad, as on the PC.
        const bool digits = ((modifiers & KMOD_NUM) != 0) != shift;
        return PcKey{k.scan, static_cast<uint8_t>(digits && !alt && !ctrl ? k.digit : 0)};
    }
    const KeyEntry* found = nullptr;
    for (const auto& k : kMainKeys) {
        if (k.key == key) found = &k;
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
    if (e.letter && (modifiers & KMOD_CAPS)) upper = !upper;
    return PcKey{e.scan, static_cast<uint8_t>(upper ? e.shifted : e.plain)};
}

}  // namespace host
