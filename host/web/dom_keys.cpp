/*
 * Turns a browser key-position name into a USB HID usage, trying patterns first and a table last.
 * UsageForDomCode works out letters, digits, keypad digits and function keys from the end of the
 * name, then searches kNamed for an exact match. Nothing is kept between calls, so their order
 * does not matter.
 */
#include "host/web/dom_keys.h"

#include "host/keys/pc_keys.h"

namespace host::web {

namespace {

struct Named {
    std::string_view code;
    int usage;
};

// The keys that are not a letter, a digit, a function key or a keypad digit, by their code names.
constexpr Named kNamed[] = {
    {"Enter", usb::kReturn},
    {"Escape", usb::kEscape},
    {"Backspace", usb::kBackspace},
    {"Tab", usb::kTab},
    {"Space", usb::kSpace},
    {"Minus", usb::kMinus},
    {"Equal", usb::kEquals},
    {"BracketLeft", usb::kLeftBracket},
    {"BracketRight", usb::kRightBracket},
    {"Backslash", usb::kBackslash},
    {"Semicolon", usb::kSemicolon},
    {"Quote", usb::kApostrophe},
    {"Backquote", usb::kGrave},
    {"Comma", usb::kComma},
    {"Period", usb::kPeriod},
    {"Slash", usb::kSlash},
    {"IntlBackslash", usb::kNonUsBackslash},
    {"Insert", usb::kInsert},
    {"Delete", usb::kDelete},
    {"Home", usb::kHome},
    {"End", usb::kEnd},
    {"PageUp", usb::kPageUp},
    {"PageDown", usb::kPageDown},
    {"ArrowUp", usb::kUp},
    {"ArrowDown", usb::kDown},
    {"ArrowLeft", usb::kLeft},
    {"ArrowRight", usb::kRight},
    {"NumpadDivide", usb::kKpDivide},
    {"NumpadMultiply", usb::kKpMultiply},
    {"NumpadSubtract", usb::kKpMinus},
    {"NumpadAdd", usb::kKpPlus},
    {"NumpadEnter", usb::kKpEnter},
    {"NumpadDecimal", usb::kKpPeriod},
};

// A name shorter than the prefix is no match: substr clamps its count, so the comparison simply
// fails.
bool StartsWith(std::string_view s, std::string_view prefix) {
    return s.substr(0, prefix.size()) == prefix;
}

// A single decimal digit or a number from 1 to 12 after a prefix; -1 otherwise.
int NumberAfter(std::string_view s, std::string_view prefix) {
    // One or two characters must follow the prefix, so n stays within 0 to 99; the caller narrows
    // that to 1 to 12.
    if (!StartsWith(s, prefix) || s.size() == prefix.size() || s.size() > prefix.size() + 2) {
        return -1;
    }
    int n = 0;
    for (char c : s.substr(prefix.size())) {
        if (c < '0' || c > '9') return -1;
        n = n * 10 + (c - '0');
    }
    return n;
}

}  // namespace

int UsageForDomCode(std::string_view code) {
    // The length is tested first, which keeps code[3] inside the view.
    if (code.size() == 4 && StartsWith(code, "Key") && code[3] >= 'A' && code[3] <= 'Z') {
        return usb::kA + (code[3] - 'A');
    }
    if (code.size() == 6 && StartsWith(code, "Digit") && code[5] >= '0' && code[5] <= '9') {
        // Zero has its own usage, while 1 to 9 count up from kDigit1: "Digit7" gives kDigit1 + 6.
        return code[5] == '0' ? usb::kDigit0 : usb::kDigit1 + (code[5] - '1');
    }
    // "NumpadAdd" has nine characters, so it falls through to the table.
    if (code.size() == 7 && StartsWith(code, "Numpad") && code[6] >= '0' && code[6] <= '9') {
        return code[6] == '0' ? usb::kKp0 : usb::kKp1 + (code[6] - '1');
    }
    if (const int f = NumberAfter(code, "F"); f >= 1 && f <= 12) return usb::kF1 + (f - 1);
    for (const auto& n : kNamed) {
        if (n.code == code) return n.usage;
    }
    return 0;
}

}  // namespace host::web
