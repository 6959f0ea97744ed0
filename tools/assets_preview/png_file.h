// Writing RGB images as PNG files, for looking at the intro's assets.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace assets_preview {

struct RgbImage {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb;  // 3 bytes a pixel, row after row
    RgbImage(int w, int h, uint32_t fill = 0);
    void Set(int x, int y, uint32_t colour);  // 0xRRGGBB; ignored outside the image
};

// Returns false (and says why on stderr) when the file cannot be written.
bool WritePng(const std::string& path, const RgbImage& image);

}  // namespace assets_preview
