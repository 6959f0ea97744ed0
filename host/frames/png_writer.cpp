#include "host/frames/png_writer.h"

#include <fcntl.h>
#include <png.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <numeric>
#include <vector>

namespace host {

namespace {

// The picture as libpng takes it: an indexed image (one index a byte, whatever the bit depth;
// libpng packs them) with its palette, or RGB when no palette holds it.
struct Layout {
    bool indexed = false;
    int depth = 8;
    std::vector<png_color> palette;
    std::vector<uint8_t> indices;
};

uint32_t RgbAt(const uint8_t* p) {
    return uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2];
}

// The smallest bit depth whose indices reach `colours` entries.
int DepthFor(size_t colours) {
    return colours <= 2 ? 1 : colours <= 4 ? 2 : colours <= 16 ? 4 : 8;
}

Layout Plan(int width, int height, const uint8_t* rgb, const PngExtras& extras) {
    const size_t pixels = static_cast<size_t>(width) * height;
    Layout layout;
    if (extras.indices && extras.palette) {
        bool exact = true;
        for (size_t i = 0; i < pixels && exact; ++i) {
            exact = extras.palette[extras.indices[i]] == RgbAt(rgb + i * 3);
        }
        if (exact) {
            layout.indexed = true;
            layout.indices.assign(extras.indices, extras.indices + pixels);
            for (int i = 0; i < 256; ++i) {
                const uint32_t c = extras.palette[i];
                layout.palette.push_back({static_cast<png_byte>(c >> 16),
                                          static_cast<png_byte>(c >> 8), static_cast<png_byte>(c)});
            }
            return layout;
        }
    }
    // The colours in the order they first appear, through an open-addressed table of twice the
    // most a palette holds; a 257th colour ends the search.
    constexpr uint32_t kEmpty = 0xFFFFFFFF, kSlots = 512;
    std::array<uint32_t, kSlots> colour;
    std::array<uint8_t, kSlots> index{};
    colour.fill(kEmpty);
    std::vector<uint32_t> found;
    layout.indices.resize(pixels);
    uint32_t last = kEmpty;
    uint8_t lastIndex = 0;
    for (size_t i = 0; i < pixels; ++i) {
        const uint32_t c = RgbAt(rgb + i * 3);
        if (c != last) {
            uint32_t slot = (c * 2654435761u) >> 23;
            while (colour[slot] != kEmpty && colour[slot] != c) slot = (slot + 1) % kSlots;
            if (colour[slot] == kEmpty) {
                if (found.size() == 256) return Layout{};
                colour[slot] = c;
                index[slot] = static_cast<uint8_t>(found.size());
                found.push_back(c);
            }
            last = c;
            lastIndex = index[slot];
        }
        layout.indices[i] = lastIndex;
    }
    layout.indexed = true;
    layout.depth = DepthFor(found.size());
    for (const uint32_t c : found) {
        layout.palette.push_back({static_cast<png_byte>(c >> 16), static_cast<png_byte>(c >> 8),
                                  static_cast<png_byte>(c)});
    }
    return layout;
}

struct Failure {
    std::jmp_buf jump;
    char message[200] = "";
};

void OnError(png_structp png, png_const_charp message) {
    auto* failure = static_cast<Failure*>(png_get_error_ptr(png));
    std::snprintf(failure->message, sizeof failure->message, "%s", message);
    std::longjmp(failure->jump, 1);
}

void OnWarning(png_structp, png_const_charp) {}

// Encodes into an open file; the reason in `failure` when libpng gives up. Everything with a
// destructor is made before the setjmp, so the long jump back skips none.
bool Encode(std::FILE* file, int width, int height, const uint8_t* rgb, const Layout& layout,
            PixelShape pixel, Failure& failure) {
    const size_t rowBytes = static_cast<size_t>(width) * (layout.indexed ? 1 : 3);
    const uint8_t* pixels = layout.indexed ? layout.indices.data() : rgb;
    std::vector<png_bytep> rows(static_cast<size_t>(height));
    for (int y = 0; y < height; ++y) rows[y] = const_cast<png_bytep>(pixels + y * rowBytes);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &failure, OnError, OnWarning);
    if (!png) {
        std::snprintf(failure.message, sizeof failure.message, "out of memory");
        return false;
    }
    png_infop info = png_create_info_struct(png);
    if (setjmp(failure.jump)) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    if (!info) png_error(png, "out of memory");
    png_init_io(png, file);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height),
                 layout.depth, layout.indexed ? PNG_COLOR_TYPE_PALETTE : PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (layout.indexed) {
        png_set_PLTE(png, info, layout.palette.data(), static_cast<int>(layout.palette.size()));
    }
    if (pixel.width > 0 && pixel.height > 0) {
        // Pixels per unit along each axis: a pixel twice as tall as wide fits half as often
        // down a unit as across it.
        png_set_pHYs(png, info, static_cast<png_uint_32>(pixel.height),
                     static_cast<png_uint_32>(pixel.width), PNG_RESOLUTION_UNKNOWN);
    }
    png_write_info(png, info);
    if (layout.depth < 8) png_set_packing(png);
    png_write_image(png, rows.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

bool WriteTo(std::FILE* file, const std::filesystem::path& path, int width, int height,
             const uint8_t* rgb, const PngExtras& extras, std::string* error) {
    const Layout layout = Plan(width, height, rgb, extras);
    Failure failure;
    const bool written = Encode(file, width, height, rgb, layout, extras.pixel, failure);
    const bool closed = std::fclose(file) == 0;
    if (written && closed) return true;
    if (error) *error = path.string() + ": " + (written ? "cannot write" : failure.message);
    std::remove(path.c_str());
    return false;
}

}  // namespace

PixelShape FourByThreePixel(int width, int height) {
    // The screen is 4 units wide and 3 tall: a pixel is 4 / width wide and 3 / height tall,
    // as 4 * height to 3 * width.
    const int w = 4 * height, h = 3 * width;
    const int g = std::gcd(w, h);
    return g ? PixelShape{w / g, h / g} : PixelShape{};
}

bool WritePng(const std::filesystem::path& path, int width, int height, const uint8_t* rgb,
              std::string* error, const PngExtras& extras) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) {
        if (error) *error = path.string() + ": " + std::strerror(errno);
        return false;
    }
    return WriteTo(file, path, width, height, rgb, extras, error);
}

bool WriteNewPng(const std::filesystem::path& path, int width, int height, const uint8_t* rgb,
                 bool* exists, std::string* error, const PngExtras& extras) {
    if (exists) *exists = false;
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    std::FILE* file = fd >= 0 ? fdopen(fd, "wb") : nullptr;
    if (!file) {
        if (exists) *exists = errno == EEXIST;
        if (error) *error = path.string() + ": " + std::strerror(errno);
        if (fd >= 0) close(fd);
        return false;
    }
    return WriteTo(file, path, width, height, rgb, extras, error);
}

}  // namespace host
