// Code page 437, the character set of the VGA's text mode, as Unicode.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace host {

// The glyph each character byte shows on the screen. Bytes 01h..1Fh and 7Fh are the VGA's
// pictures (smileys, card suits, arrows), not control characters; 00h is a blank cell.
extern const std::array<char32_t, 256> kCp437ToUnicode;

// Appends the UTF-8 form of a code point.
void AppendUtf8(std::string& out, char32_t code);

// Appends the UTF-8 form of the glyph of a character byte.
inline void AppendCp437(std::string& out, uint8_t ch) {
    AppendUtf8(out, kCp437ToUnicode[ch]);
}

// True for the bytes whose glyph is empty (00h, space, FFh).
inline bool IsBlankCell(uint8_t ch) {
    return ch == 0x00 || ch == 0x20 || ch == 0xFF;
}

}  // namespace host
