// A PNG file read back as RGB24 rows, through libpng's simplified interface; and what its header
// chunks say.
#pragma once

#include <png.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <vector>

namespace testing_support {

// The picture's pixels, and its size in width and height; empty when the file is no PNG.
inline std::vector<uint8_t> ReadPngRgb(const std::filesystem::path& path, int& width, int& height) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return {};
    image.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) return {};
    width = static_cast<int>(image.width);
    height = static_cast<int>(image.height);
    return rgb;
}

// What a PNG's header chunks say: its colour type and depth, the palette's size, pHYs.
struct PngHeader {
    int colourType = -1;
    int depth = 0;
    int paletteEntries = 0;
    png_uint_32 xPerUnit = 0, yPerUnit = 0;  // 0 without a pHYs chunk
    int unit = -1;
};

inline PngHeader ReadPngHeader(const std::filesystem::path& path) {
    PngHeader h;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return h;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        std::fclose(file);
        return PngHeader{};
    }
    png_init_io(png, file);
    png_read_info(png, info);
    h.colourType = png_get_color_type(png, info);
    h.depth = png_get_bit_depth(png, info);
    png_colorp palette = nullptr;
    if (png_get_PLTE(png, info, &palette, &h.paletteEntries) == 0) h.paletteEntries = 0;
    png_get_pHYs(png, info, &h.xPerUnit, &h.yPerUnit, &h.unit);
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(file);
    return h;
}

}  // namespace testing_support
