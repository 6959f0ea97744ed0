// Where the picture goes in a window: the shape and size each scaling setting gives a frame of
// the mode's own size. Plain arithmetic, so the rules are tested without a window.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/frames/scaler.h"

namespace host {

// How the picture is stretched to the window.
enum class Scaling {
    Auto,     // Sharp with a GPU, Nearest with a software rasteriser
    Nearest,  // nearest-neighbour straight to the 4:3 picture: cheapest
    Sharp,    // nearest-neighbour to whole multiples, then smoothed down to the 4:3 picture
    Integer,  // every pixel a block of whole numbers, the blocks whose picture is nearest 4:3
    Stretch,  // the whole window, whatever its shape
};

// The shape of the picture.
enum class Aspect {
    FourByThree,  // the monitor's: every mode filled a 4:3 screen
    Square,       // square pixels: the mode's own size times a whole number
};

struct Rect {
    int x = 0, y = 0, w = 0, h = 0;
    bool operator==(const Rect&) const = default;
};

struct Blocks {
    int kx = 0, ky = 0;
    bool operator==(const Blocks&) const = default;
};

// Of the whole-number blocks kx by ky that fit a window of `width` x `height`, those whose
// picture comes nearest 4:3, and of those the largest: 320x200 by 5x6 in 1600x1200, by 4x5 on a
// 1920x1080 screen. None when not even one pixel a pixel fits.
std::optional<Blocks> BestBlocks(int frameWidth, int frameHeight, int width, int height);

// The picture's place in the window for a frame of the given size, centred.
Rect PictureRect(Scaling scaling, Aspect aspect, int frameWidth, int frameHeight, int width,
                 int height);

// How an exported video's frame holds the picture.
enum class VideoAspect {
    FourByThree,  // the 4:3 picture as large as fits, centred on black
    Stretch,      // the whole frame, whatever its shape
};

// The sizes a video may be asked for by name: "4:3" (1600x1200, mode 13h's 5x6 blocks), "1080p"
// (1920x1080) and "4k" (3840x2160). None for any other name.
std::optional<Size> NamedVideoSize(std::string_view name);

// Where the picture goes in a video frame of `video` pixels. With 4:3, the largest 4:3 rectangle
// that fits, centred: 1440x1080 at 240,0 in 1920x1080, 2880x2160 at 480,0 in 3840x2160; with
// `evenSides` (4:2:0 video) its sides and corner are even.
Rect VideoPictureRect(Size video, VideoAspect aspect, bool evenSides);

// VORTANE_SCALING (sharp, nearest, integer, stretch) and VORTANE_ASPECT (4:3, square), as the
// live window and capture's window pictures read them.
bool PictureSettingsFromEnvironment(Scaling& scaling, Aspect& aspect, std::string* error);

// The picture a window of `window` shows of a frame: black around the picture where it leaves
// room, the picture scaled as the setting says (Auto as Sharp, what a GPU shows).
void DrawWindow(const uint8_t* rgb, Size frame, Size window, Scaling scaling, Aspect aspect,
                Scaler& scaler, std::vector<uint8_t>& out);

}  // namespace host
