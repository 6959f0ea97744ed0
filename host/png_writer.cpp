#include "host/png_writer.h"

#include <png.h>

#include <cstdio>
#include <memory>
#include <vector>

namespace host {

bool WritePng(const std::filesystem::path& path, int width, int height, const uint8_t* rgb,
              std::string* error) {
    // libpng's simplified API does the whole file in one call and reports errors in the image
    // structure, without longjmp.
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);
    image.format = PNG_FORMAT_RGB;
    const int ok = png_image_write_to_file(&image, path.c_str(), 0, rgb, width * 3, nullptr);
    if (!ok) {
        if (error) *error = path.string() + ": " + image.message;
        png_image_free(&image);
        return false;
    }
    return true;
}

}  // namespace host
