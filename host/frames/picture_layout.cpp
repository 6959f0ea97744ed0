/*
 * Turns a frame size and a target size into a rectangle, in whole pixels, and paints a window from
 * it. PictureRect settles the stretch, square and integer cases in turn and falls back on the
 * largest 4:3 fit, which VideoPictureRect shares. DrawWindow asks PictureRect for the place, has
 * the scaler make a picture of just that size, and copies it row by row onto black.
 */
#include "host/frames/picture_layout.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "host/session/environment.h"

namespace host {

namespace {

// When the room left over is odd, the extra pixel falls to the right or the bottom.
Rect Centred(int w, int h, int width, int height) {
    return Rect{(width - w) / 2, (height - h) / 2, w, h};
}

// The largest 4:3 rectangle that fits.
Rect FourByThree(int width, int height) {
    // Full width is tried first: 1920x1080 would need 1440 lines, so the height decides and the
    // width becomes 1440.
    int w = width, h = width * 3 / 4;
    if (h > height) {
        h = height;
        w = height * 4 / 3;
    }
    return Centred(w, h, width, height);
}

}  // namespace

// Tries the pairs that fit. Both frame sides must be at least 1, or the loop conditions would not
// end the search.
std::optional<Blocks> BestBlocks(int frameWidth, int frameHeight, int width, int height) {
    std::optional<Blocks> best;
    double bestError = 0;
    int64_t bestArea = 0;
    for (int kx = 1; kx * frameWidth <= width; ++kx) {
        for (int ky = 1; ky * frameHeight <= height; ++ky) {
            // How far the shape is from 4:3, the same either way (wider or taller).
            const double ratio = static_cast<double>(kx * frameWidth) * 3 /
                                 (static_cast<double>(ky * frameHeight) * 4);
            // The logarithm makes twice too wide and twice too tall equally bad; a plain
            // difference from 1 would favour the tall one.
            const double error = std::fabs(std::log(ratio));
            const int64_t area = static_cast<int64_t>(kx * frameWidth) * (ky * frameHeight);
            constexpr double kSameShape = 1e-9;
            // Errors within the tolerance count as the same shape, so that rounding cannot decide
            // and the area does. For 640x480 in 1600x1200, 1x1 and 2x2 both have no error, and 2x2
            // wins by size.
            if (!best || error < bestError - kSameShape ||
                (error < bestError + kSameShape && area > bestArea)) {
                best = Blocks{kx, ky};
                bestError = error;
                bestArea = area;
            }
        }
    }
    return best;
}

Rect PictureRect(Scaling scaling, Aspect aspect, int frameWidth, int frameHeight, int width,
                 int height) {
    // The order of the tests sets the precedence: Stretch overrides the aspect, and Square
    // overrides Integer.
    if (scaling == Scaling::Stretch) return Rect{0, 0, width, height};
    if (aspect == Aspect::Square) {
        // The tighter side sets the multiple: 320x200 in 1000x700 gives 3, a picture of 960x600 at
        // 20,50.
        const int k = std::min(width / frameWidth, height / frameHeight);
        if (k >= 1) return Centred(k * frameWidth, k * frameHeight, width, height);
        // A window smaller than the mode: the mode's shape, as large as fits.
        if (width * frameHeight <= height * frameWidth) {
            return Centred(width, width * frameHeight / frameWidth, width, height);
        }
        return Centred(height * frameWidth / frameHeight, height, width, height);
    }
    if (scaling == Scaling::Integer) {
        if (const auto b = BestBlocks(frameWidth, frameHeight, width, height)) {
            return Centred(b->kx * frameWidth, b->ky * frameHeight, width, height);
        }
    }
    // Integer also ends up here when not even one block fits.
    return FourByThree(width, height);
}

std::optional<Size> NamedVideoSize(std::string_view name) {
    if (name == "4:3") return kFourByThree;
    if (name == "1080p") return Size{1920, 1080};
    if (name == "4k") return Size{3840, 2160};
    return std::nullopt;
}

Rect VideoPictureRect(Size video, VideoAspect aspect, bool evenSides) {
    if (aspect == VideoAspect::Stretch) return Rect{0, 0, video.width, video.height};
    Rect r = FourByThree(video.width, video.height);
    if (evenSides) {
        r.w &= ~1;
        r.h &= ~1;
        // Division binds tighter than the mask, so the halved margin is what gets rounded down:
        // 640 in 854 leaves 107, which becomes 106. In 4:2:0 one colour sample covers 2x2 pixels,
        // so an odd corner would split samples.
        r.x = (video.width - r.w) / 2 & ~1;
        r.y = (video.height - r.h) / 2 & ~1;
    }
    return r;
}

bool PictureSettingsFromEnvironment(Scaling& scaling, Aspect& aspect, std::string* error) {
    static const std::pair<const char*, Scaling> kScalings[] = {
        {"sharp", Scaling::Sharp},
        {"nearest", Scaling::Nearest},
        {"integer", Scaling::Integer},
        {"stretch", Scaling::Stretch},
    };
    static const std::pair<const char*, Aspect> kAspects[] = {
        {"4:3", Aspect::FourByThree},
        {"square", Aspect::Square},
    };
    // The aspect is not read when the scaling is refused.
    return ReadChoice("VORTANE_SCALING", kScalings, scaling, error) &&
           ReadChoice("VORTANE_ASPECT", kAspects, aspect, error);
}

void DrawWindow(const uint8_t* rgb, Size frame, Size window, Scaling scaling, Aspect aspect,
                Scaler& scaler, std::vector<uint8_t>& out) {
    const Rect r =
        PictureRect(scaling, aspect, frame.width, frame.height, window.width, window.height);
    std::vector<uint8_t> picture;
    if (scaling == Scaling::Nearest) {
        Scaler::Nearest(rgb, frame, {r.w, r.h}, picture);
    } else {
        scaler.Scale(rgb, frame, {r.w, r.h}, picture);
    }
    // Clears the whole window, including what an earlier call left in a reused buffer; the copy
    // below covers just the picture.
    out.assign(static_cast<size_t>(window.width) * window.height * 3, 0);
    for (int y = 0; y < r.h; ++y) {
        std::memcpy(&out[(static_cast<size_t>(r.y + y) * window.width + r.x) * 3],
                    &picture[static_cast<size_t>(y) * r.w * 3], static_cast<size_t>(r.w) * 3);
    }
}

}  // namespace host
