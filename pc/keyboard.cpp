/*
 * Queues key presses and passes them one at a time to the keyboard interrupt handler. Press adds a
 * key and raises IRQ 1; the BIOS handler then calls TakeKey, which raises it again while keys
 * remain. KeyByName supplies the scan code and character for a key's name.
 */
#include "pc/keyboard.h"

#include <cctype>
#include <string>

namespace pc {

uint8_t Keyboard::In(uint16_t port) {
    return data_;
}

void Keyboard::Press(uint8_t scanCode, uint8_t character) {
    pending_.emplace_back(scanCode, character);
    m_.RaiseIrq(1);
}

bool Keyboard::TakeKey(uint8_t& scanCode, uint8_t& character) {
    if (pending_.empty()) return false;
    scanCode = pending_.front().first;
    character = pending_.front().second;
    // Latched before the BIOS handler reads the data port, and kept there until the next key is
    // taken.
    data_ = scanCode;
    pending_.pop_front();
    // Keys typed faster than the handler runs queue in the controller; ask again for the next.
    if (!pending_.empty()) m_.RaiseIrq(1);
    return true;
}

bool KeyByName(std::string_view name, uint8_t& scanCode, uint8_t& character) {
    struct Named {
        const char* name;
        uint8_t scan;
        uint8_t ch;
    };
    static constexpr Named kNamed[] = {
        {"Up", scan::kUp, 0},         {"Down", scan::kDown, 0},   {"Left", scan::kLeft, 0},
        {"Right", scan::kRight, 0},   {"Esc", scan::kEscape, 27}, {"Enter", scan::kEnter, 13},
        {"Space", scan::kSpace, ' '},
    };
    for (const auto& n : kNamed) {
        // Named keys match with exact case, so "up" finds nothing.
        if (name == n.name) {
            scanCode = n.scan;
            character = n.ch;
            return true;
        }
    }
    if (name.size() != 1) return false;
    // Set-1 make codes of the main block, by row.
    static constexpr std::string_view kLetters = "qwertyuiopasdfghjklzxcvbnm";
    static constexpr uint8_t kLetterScan[26] = {
        0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1E, 0x1F, 0x20,
        0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0x2C, 0x2D, 0x2E, 0x2F, 0x30, 0x31, 0x32};
    char c = name[0];
    if (std::isalpha(static_cast<unsigned char>(c))) {
        char lower = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        // The two tables run in parallel: 'A' is looked up as 'a', index 10, giving 0x1E, while
        // the character stays 'A'.
        scanCode = kLetterScan[kLetters.find(lower)];
        character = static_cast<uint8_t>(c);
        return true;
    }
    if (c >= '1' && c <= '9') {
        scanCode = static_cast<uint8_t>(0x02 + (c - '1'));
        character = static_cast<uint8_t>(c);
        return true;
    }
    // Zero sits after 9 on the key row, so the formula above, which ends at 0x0A for '9', cannot
    // reach it.
    if (c == '0') {
        scanCode = 0x0B;
        character = '0';
        return true;
    }
    // Both outputs are left untouched when the name is unknown.
    return false;
}

}  // namespace pc
