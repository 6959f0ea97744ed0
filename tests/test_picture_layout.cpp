// links: host_lib pc_lib
// Where each scaling and aspect setting puts the picture in a window.
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "host/frames/picture_layout.h"

namespace {

using host::Aspect;
using host::BestBlocks;
using host::Blocks;
using host::PictureRect;
using host::Rect;
using host::Scaling;

// Blocks gives how many window pixels wide and high one frame pixel becomes. Candidates must fit
// the window in both directions; the shape nearest 4:3 wins, and size only decides between equal
// shapes. For 320x200 in 2560x1440, 8x7 would fit, but 5x6 gives exactly 1600x1200 and is taken
// though it is smaller.
TEST(PictureLayout, IntegerBlocksComeNearest4x3ThenLargest) {
    struct Case {
        int frameWidth, frameHeight, width, height;
        // Empty when even 1x1 does not fit, as with a 720 pixel wide mode in a 640 pixel window.
        std::optional<Blocks> blocks;
    };
    // The 960x720 case is a close one: 2x3 gives 640x600, which is 4/15 below 4:3, and 3x3 gives
    // 960x600, which is 4/15 above it. The larger picture is the expected answer.
    const Case cases[] = {
        {320, 200, 1600, 1200, Blocks{5, 6}},  // exactly 4:3
        {320, 200, 1920, 1080, Blocks{4, 5}},  // 1280x1000 on a 1080-line screen
        {320, 200, 2560, 1440, Blocks{5, 6}},
        {320, 200, 960, 720, Blocks{3, 3}},  // 960x600: the shape of 1x1, as large as fits
        {320, 200, 320, 240, Blocks{1, 1}},
        {720, 400, 1600, 1200, Blocks{2, 3}},  // 1440x1200, 6:5
        {720, 350, 1600, 1200, Blocks{2, 3}},  // 1440x1050
        {720, 400, 3840, 2160, Blocks{3, 4}},  // 2160x1600, 1.35
        {720, 400, 640, 480, std::nullopt},    // not one pixel a pixel
    };
    for (const Case& c : cases) {
        EXPECT_EQ(BestBlocks(c.frameWidth, c.frameHeight, c.width, c.height), c.blocks)
            << c.frameWidth << "x" << c.frameHeight << " in " << c.width << "x" << c.height;
    }
}

TEST(PictureLayout, EachSettingPlacesThePicture) {
    struct Case {
        Scaling scaling;
        Aspect aspect;
        int frameWidth, frameHeight, width, height;
        // Left, top, width and height in window pixels.
        Rect rect;
    };
    // Bars are split evenly and halves round down. 4:3 in 1920x1080 is 1080 * 4 / 3 = 1440 wide,
    // leaving (1920 - 1440) / 2 = 240 on the left. The last case cannot hold even one multiple of
    // 720x400, so the frame shrinks to the window's width: 640 * 400 / 720 = 355 high, and (480 -
    // 355) / 2 = 62 from the top.
    const Case cases[] = {
        // 4:3, centred, with bars where the window is another shape.
        {Scaling::Sharp, Aspect::FourByThree, 320, 200, 1920, 1080, {240, 0, 1440, 1080}},
        {Scaling::Nearest, Aspect::FourByThree, 720, 400, 960, 720, {0, 0, 960, 720}},
        {Scaling::Nearest, Aspect::FourByThree, 320, 200, 1000, 1000, {0, 125, 1000, 750}},
        // Whole blocks.
        {Scaling::Integer, Aspect::FourByThree, 320, 200, 1920, 1080, {320, 40, 1280, 1000}},
        {Scaling::Integer, Aspect::FourByThree, 720, 400, 1600, 1200, {80, 0, 1440, 1200}},
        // A text mode in a window too small for it falls back to the 4:3 picture.
        {Scaling::Integer, Aspect::FourByThree, 720, 400, 640, 480, {0, 0, 640, 480}},
        // The whole window.
        {Scaling::Stretch, Aspect::FourByThree, 320, 200, 1234, 567, {0, 0, 1234, 567}},
        {Scaling::Stretch, Aspect::Square, 320, 200, 1234, 567, {0, 0, 1234, 567}},
        // Square pixels: a whole multiple of the mode's size.
        {Scaling::Sharp, Aspect::Square, 320, 200, 1920, 1080, {160, 40, 1600, 1000}},
        {Scaling::Integer, Aspect::Square, 320, 200, 960, 720, {0, 60, 960, 600}},
        {Scaling::Nearest, Aspect::Square, 720, 350, 1600, 1200, {80, 250, 1440, 700}},
        {Scaling::Nearest, Aspect::Square, 720, 400, 640, 480, {0, 62, 640, 355}},
    };
    for (const Case& c : cases) {
        const Rect r =
            PictureRect(c.scaling, c.aspect, c.frameWidth, c.frameHeight, c.width, c.height);
        EXPECT_EQ(r, c.rect) << static_cast<int>(c.scaling) << "/" << static_cast<int>(c.aspect)
                             << " " << c.frameWidth << "x" << c.frameHeight << " in " << c.width
                             << "x" << c.height << ": got " << r.x << "," << r.y << " " << r.w
                             << "x" << r.h;
    }
}

// Ties the drawing to the layout: the rectangle PictureRect returns is the yardstick for the
// pixels DrawWindow writes, so a change to one without the other fails here.
TEST(PictureLayout, WindowPicturesPutTheFrameWhereTheWindowDoes) {
    const host::Size frame{320, 200}, window{1920, 1080};
    std::vector<uint8_t> rgb(320 * 200 * 3);
    uint32_t seed = 3;
    // The fixed seed gives the same noise on each run. The top byte is used because the low bits
    // of such a generator repeat after a short cycle.
    for (auto& v : rgb) v = static_cast<uint8_t>((seed = seed * 1664525u + 1013904223u) >> 24) | 1;
    // One scaler serves the four settings in turn, so whatever it keeps from one pass must not
    // show in the next.
    host::Scaler scaler;
    for (const Scaling scaling :
         {Scaling::Integer, Scaling::Nearest, Scaling::Sharp, Scaling::Stretch}) {
        std::vector<uint8_t> out;
        host::DrawWindow(rgb.data(), frame, window, scaling, Aspect::FourByThree, scaler, out);
        // This has to be an ASSERT: the loops below index the buffer by window position and would
        // run past the end of a shorter one.
        ASSERT_EQ(out.size(), 1920u * 1080 * 3);
        const Rect r = PictureRect(scaling, Aspect::FourByThree, 320, 200, 1920, 1080);
        for (int y = 0; y < 1080; y += 2) {
            for (int x = 0; x < 1920; x += 1) {
                const uint8_t* o = &out[(static_cast<size_t>(y) * 1920 + x) * 3];
                // The right and bottom edges are exclusive. For Integer the picture is 1280x1000
                // at 320,40, so column 1599 belongs to it and column 1600 is bar.
                const bool inside = x >= r.x && x < r.x + r.w && y >= r.y && y < r.y + r.h;
                if (!inside) {
                    ASSERT_TRUE(o[0] == 0 && o[1] == 0 && o[2] == 0) << x << "," << y;
                    continue;
                }
                // Every source colour has its low bit set, so no picture pixel is black.
                ASSERT_TRUE(o[0] | o[1] | o[2]) << x << "," << y;
                // These two settings must copy source pixels unchanged. Sharp and Stretch are held
                // just to the bars and to not being black.
                if (scaling == Scaling::Integer || scaling == Scaling::Nearest) {
                    // The source pixel under the output pixel's centre.
                    const int sx = (2 * (x - r.x) + 1) * 320 / (2 * r.w);
                    // The centre lies half a pixel in; doubling both sides of the division keeps
                    // that half in whole numbers. With Integer's height of 1000, row 44 gives 9 *
                    // 200 / 2000 = 0 and row 46 gives 13 * 200 / 2000 = 1, as blocks of five rows
                    // starting at 40 require.
                    const int sy = (2 * (y - r.y) + 1) * 200 / (2 * r.h);
                    const uint8_t* s = &rgb[(static_cast<size_t>(sy) * 320 + sx) * 3];
                    ASSERT_TRUE(o[0] == s[0] && o[1] == s[1] && o[2] == s[2])
                        << static_cast<int>(scaling) << " at " << x << "," << y;
                }
            }
        }
    }
}

// A video frame of another shape holds the 4:3 picture as large as fits, centred; 4:2:0 video
// keeps its sides and corner even; the named sizes are the usual screens.
TEST(PictureLayout, VideoFramesHoldThe4x3PictureCentred) {
    // The 1002x727 pair shows the rounding. 727 * 4 / 3 gives 969 and (1002 - 969) / 2 gives 16.
    // With even set, the size drops to 968x726, and the left edge, which would be 17, drops to 16.
    const struct {
        host::Size video;
        host::VideoAspect aspect;
        // 4:2:0 stores one colour sample for each 2x2 pixels, so an odd edge would cut through a
        // sample.
        bool even;
        Rect picture;
    } cases[] = {
        {{3840, 2160}, host::VideoAspect::FourByThree, true, {480, 0, 2880, 2160}},
        {{1920, 1080}, host::VideoAspect::FourByThree, true, {240, 0, 1440, 1080}},
        {{1600, 1200}, host::VideoAspect::FourByThree, true, {0, 0, 1600, 1200}},
        {{1280, 1024}, host::VideoAspect::FourByThree, true, {0, 32, 1280, 960}},
        {{1002, 727}, host::VideoAspect::FourByThree, false, {16, 0, 969, 727}},
        {{1002, 727}, host::VideoAspect::FourByThree, true, {16, 0, 968, 726}},
        {{3840, 2160}, host::VideoAspect::Stretch, true, {0, 0, 3840, 2160}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(host::VideoPictureRect(c.video, c.aspect, c.even), c.picture)
            << c.video.width << "x" << c.video.height << (c.even ? " even" : "");
    }
    EXPECT_EQ(host::NamedVideoSize("4k"), (host::Size{3840, 2160}));
    EXPECT_EQ(host::NamedVideoSize("1080p"), (host::Size{1920, 1080}));
    EXPECT_EQ(host::NamedVideoSize("4:3"), host::kFourByThree);
    // A name that is not known gives no size rather than a default.
    EXPECT_EQ(host::NamedVideoSize("720p"), std::nullopt);
}

TEST(PictureLayout, SettingsComeFromTheEnvironment) {
    // Both start at values other than the ones set below, so the comparisons prove that the call
    // wrote them.
    Scaling scaling = Scaling::Auto;
    Aspect aspect = Aspect::FourByThree;
    std::string error;
    setenv("VORTANE_SCALING", "integer", 1);
    setenv("VORTANE_ASPECT", "square", 1);
    EXPECT_TRUE(host::PictureSettingsFromEnvironment(scaling, aspect, &error)) << error;
    EXPECT_EQ(scaling, Scaling::Integer);
    EXPECT_EQ(aspect, Aspect::Square);
    // VORTANE_SCALING still holds a good value, so the refusal comes from the aspect alone, and
    // the message must name the variable, the value and the choices.
    setenv("VORTANE_ASPECT", "wide", 1);
    EXPECT_FALSE(host::PictureSettingsFromEnvironment(scaling, aspect, &error));
    EXPECT_EQ(error, "VORTANE_ASPECT=wide: expected 4:3 or square");
    // The environment belongs to the whole process, so leftovers would reach other tests in this
    // program. The checks above are EXPECTs, which let a failing run get here too.
    unsetenv("VORTANE_SCALING");
    unsetenv("VORTANE_ASPECT");
}

}  // namespace
