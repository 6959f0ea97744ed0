// The info view: a 23-row window of the info image over a fixed status line, scrolled smoothly
// with the preset row scan, under a palette rewritten on every scan line.
#pragma once

#include <cstdint>
#include <string_view>

#include "reader/screen.h"

namespace reader {

// Status line texts, all written at column 0 of row 0 in green (attribute 02h).
constexpr uint8_t kStatusAttribute = 0x02;
constexpr std::string_view MainBanner =
    "   Tyndrel info-file reader.....version 2.30a             (c) 1998 by Tyndrel  ";
constexpr std::string_view AltBanner =
    " ex-Marrowind info-file reader.....version 2.30a ('N'=back)  1998, Tyndrel crew ";
constexpr std::string_view GreetLine =
    "Groetjes van Dravik aan Marrowind, Quelbrix, Omnisoft NL en Fenna   (type 'B') ";

// The split screen: after this scan line the display starts again at the status line (row 0).
constexpr uint16_t kStatusLineCompare = 334;
// ScrollPos is a 1-based byte index into the info image; one row is 160 bytes.
constexpr int16_t kFirstScrollPos = 1;
// A down step is allowed while the window would still end inside the image (rows up to 118).
constexpr int16_t kScrollDownLimit = 18882;
// The window starts at row 1, column 1: offset 162 of the text buffer, 23 rows long.
constexpr uint32_t kWindowOffset = 162;
constexpr uint32_t kWindowRows = 23;

void ShowWindow(Reader& r);
void ScrollDown(Reader& r);
void ScrollUp(Reader& r);
void RasterFrame(Reader& r);
void InfoLoop(Reader& r);

}  // namespace reader
