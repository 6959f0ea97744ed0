// links: host_live_lib host_lib intro_lib reader_lib pc_lib
// The key map: SDL's keys and the browser's key codes become the same PC scan codes and BIOS
// characters.
#include <SDL.h>

#include <cstdint>

#include "gtest/gtest.h"
#include "host/keys/keymap.h"
#include "host/web/dom_keys.h"

namespace {

// Checks that two ways of naming a key end in the same PC key, a scan code paired with a character
// byte. The first test gives SDL scan codes and modifier masks to PcKeyFor and compares the
// results with written-out values. The second takes browser code names through UsageForDomCode and
// then PcKeyForUsage, and compares that result with PcKeyFor's for the matching SDL key. Since the
// second test compares only the two routes with each other, the first one's table is what ties
// them to actual PC values.
TEST(KeyMap, SdlKeysBecomePcScanCodesAndBiosCharacters) {
    struct Case {
        SDL_Scancode key;
        Uint16 mod;
        uint8_t scan;
        // Zero means the key gives no character, so only its scan code tells it apart, as with the
        // arrows, F1 and Alt+X.
        uint8_t character;
    };
    // Modifiers change the character and leave the scan code alone. Caps Lock and Shift cancel out
    // on a letter, so N with both is 'n'. Shift likewise undoes Num Lock on the keypad, so KP_2
    // goes from '2' back to 0. Ctrl+C gives 3, the letter's place in the alphabet.
    const Case cases[] = {
        {SDL_SCANCODE_UP, KMOD_NONE, 0x48, 0},
        {SDL_SCANCODE_DOWN, KMOD_NONE, 0x50, 0},
        {SDL_SCANCODE_KP_8, KMOD_NONE, 0x48, 0},  // keypad as cursor keys
        {SDL_SCANCODE_KP_2, KMOD_NONE, 0x50, 0},
        {SDL_SCANCODE_KP_8, KMOD_NUM, 0x48, '8'},  // Num Lock: the digit, same scan code
        {SDL_SCANCODE_KP_2, KMOD_NUM, 0x50, '2'},
        {SDL_SCANCODE_KP_2, KMOD_NUM | KMOD_LSHIFT, 0x50, 0},
        {SDL_SCANCODE_ESCAPE, KMOD_NONE, 0x01, 0x1B},
        {SDL_SCANCODE_RETURN, KMOD_NONE, 0x1C, '\r'},
        {SDL_SCANCODE_SPACE, KMOD_NONE, 0x39, ' '},
        {SDL_SCANCODE_G, KMOD_NONE, 0x22, 'g'},
        {SDL_SCANCODE_B, KMOD_LSHIFT, 0x30, 'B'},
        {SDL_SCANCODE_N, KMOD_CAPS, 0x31, 'N'},
        {SDL_SCANCODE_N, KMOD_CAPS | KMOD_RSHIFT, 0x31, 'n'},
        {SDL_SCANCODE_C, KMOD_LCTRL, 0x2E, 3},
        {SDL_SCANCODE_X, KMOD_LALT, 0x2D, 0},
        {SDL_SCANCODE_1, KMOD_LSHIFT, 0x02, '!'},
        {SDL_SCANCODE_0, KMOD_NONE, 0x0B, '0'},
        {SDL_SCANCODE_F1, KMOD_NONE, 0x3B, 0},
    };
    for (const auto& c : cases) {
        const auto k = host::PcKeyFor(c.key, c.mod);
        // The result is an optional, so it must be known to hold a key before the lines below
        // dereference it.
        ASSERT_TRUE(k.has_value()) << SDL_GetScancodeName(c.key);
        EXPECT_EQ(k->scanCode, c.scan) << SDL_GetScancodeName(c.key) << " mod " << c.mod;
        EXPECT_EQ(k->character, c.character) << SDL_GetScancodeName(c.key) << " mod " << c.mod;
    }
    // A key with no PC counterpart gives an empty result, not a key with scan code 0.
    EXPECT_FALSE(host::PcKeyFor(SDL_SCANCODE_AUDIOPLAY, KMOD_NONE).has_value());
}

// The web page names keys by KeyboardEvent.code; each name must reach the PC as the same key the
// live window's SDL scan code does, under every modifier.
TEST(KeyMap, BrowserKeyCodesAreTheSameKeysAsSdlScanCodes) {
    struct Pair {
        const char* code;
        SDL_Scancode key;
    };
    const Pair pairs[] = {
        {"KeyA", SDL_SCANCODE_A},
        {"KeyZ", SDL_SCANCODE_Z},
        {"KeyN", SDL_SCANCODE_N},
        {"Digit1", SDL_SCANCODE_1},
        {"Digit9", SDL_SCANCODE_9},
        {"Digit0", SDL_SCANCODE_0},
        {"Enter", SDL_SCANCODE_RETURN},
        {"Escape", SDL_SCANCODE_ESCAPE},
        {"Backspace", SDL_SCANCODE_BACKSPACE},
        {"Tab", SDL_SCANCODE_TAB},
        {"Space", SDL_SCANCODE_SPACE},
        {"Minus", SDL_SCANCODE_MINUS},
        {"Equal", SDL_SCANCODE_EQUALS},
        {"BracketLeft", SDL_SCANCODE_LEFTBRACKET},
        {"BracketRight", SDL_SCANCODE_RIGHTBRACKET},
        {"Backslash", SDL_SCANCODE_BACKSLASH},
        {"Semicolon", SDL_SCANCODE_SEMICOLON},
        {"Quote", SDL_SCANCODE_APOSTROPHE},
        {"Backquote", SDL_SCANCODE_GRAVE},
        {"Comma", SDL_SCANCODE_COMMA},
        {"Period", SDL_SCANCODE_PERIOD},
        {"Slash", SDL_SCANCODE_SLASH},
        {"IntlBackslash", SDL_SCANCODE_NONUSBACKSLASH},
        {"F1", SDL_SCANCODE_F1},
        {"F10", SDL_SCANCODE_F10},
        {"F12", SDL_SCANCODE_F12},
        {"Insert", SDL_SCANCODE_INSERT},
        {"Delete", SDL_SCANCODE_DELETE},
        {"Home", SDL_SCANCODE_HOME},
        {"End", SDL_SCANCODE_END},
        {"PageUp", SDL_SCANCODE_PAGEUP},
        {"PageDown", SDL_SCANCODE_PAGEDOWN},
        {"ArrowUp", SDL_SCANCODE_UP},
        {"ArrowDown", SDL_SCANCODE_DOWN},
        {"ArrowLeft", SDL_SCANCODE_LEFT},
        {"ArrowRight", SDL_SCANCODE_RIGHT},
        {"Numpad0", SDL_SCANCODE_KP_0},
        {"Numpad2", SDL_SCANCODE_KP_2},
        {"Numpad8", SDL_SCANCODE_KP_8},
        {"Numpad9", SDL_SCANCODE_KP_9},
        {"NumpadDecimal", SDL_SCANCODE_KP_PERIOD},
        {"NumpadEnter", SDL_SCANCODE_KP_ENTER},
        {"NumpadAdd", SDL_SCANCODE_KP_PLUS},
        {"NumpadSubtract", SDL_SCANCODE_KP_MINUS},
        {"NumpadMultiply", SDL_SCANCODE_KP_MULTIPLY},
        {"NumpadDivide", SDL_SCANCODE_KP_DIVIDE},
    };
    struct Modifiers {
        // A mask of host::mod bits, which don't tell left from right; SDL's mask does.
        unsigned page;
        Uint16 sdl;
    };
    // Left and right SDL modifiers are mixed on purpose, as either side must match the page's
    // single bit.
    const Modifiers modifiers[] = {
        {0, KMOD_NONE},
        {host::mod::kShift, KMOD_LSHIFT},
        {host::mod::kCtrl, KMOD_RCTRL},
        {host::mod::kAlt, KMOD_LALT},
        {host::mod::kCapsLock, KMOD_CAPS},
        {host::mod::kNumLock, KMOD_NUM},
        {host::mod::kNumLock | host::mod::kShift, KMOD_NUM | KMOD_RSHIFT},
    };
    for (const auto& p : pairs) {
        const int usage = host::web::UsageForDomCode(p.code);
        // Zero is the answer for an unknown name, so a misspelt code stops here by name before any
        // lookup.
        ASSERT_NE(usage, 0) << p.code;
        for (const auto& m : modifiers) {
            const auto page = host::PcKeyForUsage(usage, m.page);
            const auto live = host::PcKeyFor(p.key, m.sdl);
            // Both routes must give a key, as two empty results would otherwise be dereferenced
            // below.
            ASSERT_TRUE(page && live) << p.code;
            EXPECT_EQ(page->scanCode, live->scanCode) << p.code << " modifiers " << m.page;
            EXPECT_EQ(page->character, live->character) << p.code << " modifiers " << m.page;
        }
    }
    // Keys a PC keyboard of the time lacks, and names that only look like key names.
    for (const char* code : {"MetaLeft", "ContextMenu", "F13", "F0", "Key", "KeyAB", "Keya",
                             "Digit", "Digit10", "Numpad", "NumpadEqual", "", "ShiftLeft"}) {
        const int usage = host::web::UsageForDomCode(code);
        // A name may be turned away at either stage: no usage at all, or a usage for which there
        // is no PC key. The && skips the second lookup when the usage is 0.
        EXPECT_FALSE(usage && host::PcKeyForUsage(usage, 0)) << '"' << code << '"';
    }
}

}  // namespace
