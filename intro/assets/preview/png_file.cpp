/*
 * Keeps a picture as packed 8-bit RGB, three bytes a pixel with the top row first, and saves it
 * through libpng. Colours arrive as 0xRRGGBB and are split into bytes when stored, so the writer
 * hands over the buffer's rows unconverted.
 */
#include "intro/assets/preview/png_file.h"

#include <png.h>

#include <cstdio>
#include <memory>

namespace intro::assets::preview {

RgbImage::RgbImage(int w, int h, uint32_t fill) : width(w), height(h), rgb(size_t(w) * h * 3) {
    for (size_t i = 0; i < size_t(w) * h; ++i) {
        rgb[i * 3] = fill >> 16 & 0xFF;
        rgb[i * 3 + 1] = fill >> 8 & 0xFF;
        rgb[i * 3 + 2] = fill & 0xFF;
    }
}

// Points outside the picture are ignored, so callers may draw across its edges. At width 4, (1, 2)
// is pixel 9 and starts at byte 27.
void RgbImage::Set(int x, int y, uint32_t colour) {
    if (x < 0 || y < 0 || x >= width || y >= height) return;
    uint8_t* p = &rgb[(size_t(y) * width + x) * 3];
    p[0] = colour >> 16 & 0xFF;
    p[1] = colour >> 8 & 0xFF;
    p[2] = colour & 0xFF;
}

bool WritePng(const std::string& path, const RgbImage& image) {
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "wb"), std::fclose);
    if (!file) {
        std::perror(path.c_str());
        return false;
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        // Also reached when png itself is null, which libpng's destroy call accepts.
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    // libpng reports errors by longjmp; nothing with a destructor is live past this point.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fprintf(stderr, "%s: PNG write failed\n", path.c_str());
        return false;
    }
    png_init_io(png, file.get());
    png_set_IHDR(png, info, image.width, image.height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < image.height; ++y) {
        // Rows have no padding, so row y starts at y * width * 3.
        png_write_row(png, const_cast<png_bytep>(&image.rgb[size_t(y) * image.width * 3]));
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace intro::assets::preview
