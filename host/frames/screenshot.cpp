/*
 * Saves one frame as a pair of PNGs that share a number. The 4:3 picture is scaled once, ahead of
 * the search; then the first number with both names free is tried, own size first. A name lost to
 * another writer moves the search on, while any other write failure ends it.
 */
#include "host/frames/screenshot.h"

#include <cstdio>

#include "host/frames/png_writer.h"
#include "host/frames/scaler.h"

namespace host {

namespace {
constexpr int kMaxNumber = 9999;
}  // namespace

PngExtras OwnSizePng(const pc::Frame& f) {
    PngExtras extras;
    // Indices are used only when there is exactly one per pixel, 64000 for 320x200. The pointers
    // borrow from the frame, which must outlive the extras.
    if (f.indices.size() == static_cast<size_t>(f.width) * f.height) {
        extras.indices = f.indices.data();
        extras.palette = f.palette.data();
    }
    extras.pixel = FourByThreePixel(f.width, f.height);
    return extras;
}

bool SaveScreenshot(const std::filesystem::path& dir, const pc::Frame& f,
                    std::vector<std::string>* names, std::string* error) {
    const uint8_t* rgb = f.rgb.data();
    const int width = f.width, height = f.height;
    std::vector<uint8_t> fourByThree;
    Scaler().Scale(rgb, {width, height}, kFourByThree, fourByThree);
    for (int n = 1; n <= kMaxNumber; ++n) {
        char own[32], scaled[32];
        std::snprintf(own, sizeof own, "vortane-%04d.png", n);
        std::snprintf(scaled, sizeof scaled, "vortane-%04d-4x3.png", n);
        std::error_code ec;
        if (std::filesystem::exists(dir / own, ec) || std::filesystem::exists(dir / scaled, ec)) {
            continue;
        }
        bool taken = false;
        if (!WriteNewPng(dir / own, width, height, rgb, &taken, error, OwnSizePng(f))) {
            if (taken) continue;  // made by someone else since the look
            return false;
        }
        if (!WriteNewPng(dir / scaled, kFourByThree.width, kFourByThree.height, fourByThree.data(),
                         &taken, error, {.pixel = {1, 1}})) {
            // The pair stands or falls together: without its 4:3 partner the file just written
            // goes too.
            std::filesystem::remove(dir / own, ec);
            if (taken) continue;
            return false;
        }
        if (names) *names = {own, scaled};
        return true;
    }
    if (error) *error = dir.string() + ": vortane-0001 to vortane-9999 are all taken";
    return false;
}

}  // namespace host
