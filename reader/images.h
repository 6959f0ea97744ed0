// The reader's screen images, in the layout of the colour text buffer: rows of 80 cells, a cell
// being a code page 437 character byte and an attribute byte. Generated at build time from the
// texts in reader/images/.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace reader {

template <size_t Rows>
using ScreenImage = std::array<uint8_t, Rows * 160>;

// The images, read-only to the reader. Natively they are constants built into the program; the
// web page's build carries them in its data file, one after the other in the order below, and
// copies them in before the first run (loaded_images.h). imageconv.py writes either source.
extern const ScreenImage<141>& InfoImage;   // the info text, scrolled by the info view
extern const ScreenImage<19>& BliepScreen;  // closing screen after -BLIEP
extern const ScreenImage<2>& ExitScreen;    // the normal closing screen

}  // namespace reader
