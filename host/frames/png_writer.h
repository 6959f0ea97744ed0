// PNG files of frames, through libpng: indexed where the picture has 256 colours or fewer (a
// mode's own frame always has), RGB otherwise; lossless either way.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace host {

// The shape of one pixel, width to height, in lowest terms.
struct PixelShape {
    int width = 0;
    int height = 0;
    bool operator==(const PixelShape&) const = default;
};

// The pixel of a picture that fills a 4:3 monitor: 320x200 gives 5 wide by 6 tall, 720x400 20
// by 27, 1600x1200 square.
PixelShape FourByThreePixel(int width, int height);

// What a PNG records beyond its colours.
struct PngExtras {
    // The frame's own palette: one index a pixel and 256 colours as 0xRRGGBB. The file keeps
    // them, all 256, when they give the RGB exactly; otherwise (the palette changed while the
    // frame was drawn) the palette is made from the picture's colours.
    const uint8_t* indices = nullptr;
    const uint32_t* palette = nullptr;
    // Written as the pHYs chunk when set: how a viewer should shape the pixels.
    PixelShape pixel;
};

// Writes an 8-bit RGB image (rows top to bottom, no padding), indexed when its colours allow.
// False with a reason on failure.
bool WritePng(const std::filesystem::path& path, int width, int height, const uint8_t* rgb,
              std::string* error, const PngExtras& extras = {});

// The same into a file that must not exist yet: never overwrites. When it exists, false with
// `*exists` set.
bool WriteNewPng(const std::filesystem::path& path, int width, int height, const uint8_t* rgb,
                 bool* exists, std::string* error, const PngExtras& extras = {});

}  // namespace host
