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

// Natively the images are constants built into the program. The web page carries them in its
// data file, one after the other in the order below, and copies them in before the first run.
#ifdef __EMSCRIPTEN__
template <size_t Rows>
using StoredImage = ScreenImage<Rows>;
#else
template <size_t Rows>
using StoredImage = const ScreenImage<Rows>;
#endif

extern StoredImage<141> InfoImage;   // the info text, scrolled by the info view
extern StoredImage<19> BliepScreen;  // closing screen after -BLIEP
extern StoredImage<2> ExitScreen;    // the normal closing screen

}  // namespace reader
