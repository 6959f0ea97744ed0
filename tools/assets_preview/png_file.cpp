/*
 * Pixels are kept as packed RGB bytes, filled on construction, changed one at a time by Set, then
 * passed whole to the host's PNG writer.
 */
#include "tools/assets_preview/png_file.h"

#include <cstdio>

#include "host/frames/png_writer.h"

namespace assets_preview {

RgbImage::RgbImage(int w, int h, uint32_t fill) : width(w), height(h), rgb(size_t(w) * h * 3) {
    for (size_t i = 0; i < size_t(w) * h; ++i) {
        // The shift binds before the mask, so 0x123456 stores 0x12, 0x34, 0x56.
        rgb[i * 3] = fill >> 16 & 0xFF;
        rgb[i * 3 + 1] = fill >> 8 & 0xFF;
        rgb[i * 3 + 2] = fill & 0xFF;
    }
}

void RgbImage::Set(int x, int y, uint32_t colour) {
    if (x < 0 || y < 0 || x >= width || y >= height) return;
    // With width 10, pixel (3, 2) starts at byte (2 * 10 + 3) * 3 = 69.
    uint8_t* p = &rgb[(size_t(y) * width + x) * 3];
    p[0] = colour >> 16 & 0xFF;
    p[1] = colour >> 8 & 0xFF;
    p[2] = colour & 0xFF;
}

bool WritePng(const std::string& path, const RgbImage& image) {
    std::string error;
    if (host::WritePng(path, image.width, image.height, image.rgb.data(), &error)) return true;
    std::fprintf(stderr, "%s\n", error.c_str());
    return false;
}

}  // namespace assets_preview
