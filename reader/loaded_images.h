// The web page's build of the reader's screen images: storage the page fills from its data
// file before the first run, in place of the constants the native build embeds.
#pragma once

#include <cstddef>
#include <cstdint>

#include "reader/images.h"

namespace reader {

// The images' bytes one after the other, in the order of images.h.
constexpr size_t kLoadedImagesBytes = sizeof(InfoImage) + sizeof(BliepScreen) + sizeof(ExitScreen);

// Copies the images in from `bytes`, which holds kLoadedImagesBytes of them.
void LoadImages(const uint8_t* bytes);

}  // namespace reader
