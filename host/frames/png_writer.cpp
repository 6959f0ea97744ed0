#include "host/frames/png_writer.h"

#include <fcntl.h>
#include <png.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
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

bool WriteNewPng(const std::filesystem::path& path, int width, int height, const uint8_t* rgb,
                 bool* exists, std::string* error) {
    if (exists) *exists = false;
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    std::FILE* file = fd >= 0 ? fdopen(fd, "wb") : nullptr;
    if (!file) {
        if (exists) *exists = errno == EEXIST;
        if (error) *error = path.string() + ": " + std::strerror(errno);
        if (fd >= 0) close(fd);
        return false;
    }
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);
    image.format = PNG_FORMAT_RGB;
    const bool written = png_image_write_to_stdio(&image, file, 0, rgb, width * 3, nullptr);
    const bool closed = std::fclose(file) == 0;
    if (!written || !closed) {
        if (error) *error = path.string() + ": " + (written ? "cannot write" : image.message);
        png_image_free(&image);
        std::remove(path.c_str());
        return false;
    }
    return true;
}

}  // namespace host
