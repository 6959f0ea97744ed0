// links: host_live_lib host_lib intro_lib reader_lib pc_lib
// The PNG writer: pictures that read back the same through libpng, indexed where a palette holds
// their colours, with the pixel's shape on a 4:3 monitor.
#include <png.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "host/frames/png_writer.h"
#include "tests/support/png_read.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

using testing_support::PngHeader;
using testing_support::ReadPngHeader;
using testing_support::TempDir;

TEST(PngWriter, RoundTripsThroughLibpng) {
    TempDir dir;
    const int w = 7, h = 5;
    std::vector<uint8_t> rgb(w * h * 3);
    for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<uint8_t>(i * 37 + 11);
    const fs::path path = dir.path() / "t.png";
    std::string error;
    ASSERT_TRUE(host::WritePng(path, w, h, rgb.data(), &error)) << error;

    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_file(&image, path.c_str()));
    EXPECT_EQ(image.width, 7u);
    EXPECT_EQ(image.height, 5u);
    EXPECT_EQ(image.format & PNG_FORMAT_FLAG_COLOR, PNG_FORMAT_FLAG_COLOR);
    EXPECT_EQ(image.format & PNG_FORMAT_FLAG_ALPHA, 0u);
    image.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> back(PNG_IMAGE_SIZE(image));
    ASSERT_TRUE(png_image_finish_read(&image, nullptr, back.data(), 0, nullptr));
    EXPECT_EQ(back, rgb);
}

// Colours that fit a palette are written indexed at the smallest depth that holds them, the
// frame's own palette kept whole when it gives the picture exactly; the RGB read back is what
// was written in every case.
TEST(PngWriter, IndexesWhatAPaletteHoldsAndReadsBackTheSameRgb) {
    TempDir dir;
    const int w = 40, h = 10;
    std::array<uint32_t, 256> dac{};
    for (int i = 0; i < 256; ++i) {
        dac[i] = static_cast<uint32_t>(i * 0x010203 + 0x400000) & 0xFFFFFF;
    }
    std::vector<uint8_t> indices(w * h);
    for (size_t i = 0; i < indices.size(); ++i) indices[i] = static_cast<uint8_t>(i * 7 % 64);
    auto rgbOf = [&](const std::vector<uint8_t>& idx) {
        std::vector<uint8_t> rgb;
        for (const uint8_t i : idx) {
            rgb.insert(rgb.end(),
                       {static_cast<uint8_t>(dac[i] >> 16), static_cast<uint8_t>(dac[i] >> 8),
                        static_cast<uint8_t>(dac[i])});
        }
        return rgb;
    };
    const std::vector<uint8_t> fromDac = rgbOf(indices);
    // The top row drawn before the DAC changed: 64 colours and the 40 of that row.
    std::vector<uint8_t> stale = fromDac;
    for (int x = 0; x < w; ++x) stale[x * 3] = static_cast<uint8_t>(x);
    std::vector<uint8_t> sixteen(w * h), three(w * h);
    for (size_t i = 0; i < sixteen.size(); ++i) sixteen[i] = static_cast<uint8_t>(i % 16);
    for (size_t i = 0; i < three.size(); ++i) three[i] = static_cast<uint8_t>(i % 3);
    std::vector<uint8_t> many;  // 400 colours
    for (int i = 0; i < w * h; ++i) {
        many.insert(many.end(), {static_cast<uint8_t>(i), static_cast<uint8_t>(i >> 8), 7});
    }
    const host::PngExtras withDac{.indices = indices.data(), .palette = dac.data(), .pixel = {}};
    const struct {
        const char* name;
        std::vector<uint8_t> rgb;
        host::PngExtras extras;
        int colourType, depth, entries;
    } cases[] = {
        {"the frame's palette", fromDac, withDac, PNG_COLOR_TYPE_PALETTE, 8, 256},
        {"palette changed mid-frame", stale, withDac, PNG_COLOR_TYPE_PALETTE, 8, 104},
        {"16 colours", rgbOf(sixteen), {}, PNG_COLOR_TYPE_PALETTE, 4, 16},
        {"3 colours", rgbOf(three), {}, PNG_COLOR_TYPE_PALETTE, 2, 3},
        {"more than 256 colours", many, {}, PNG_COLOR_TYPE_RGB, 8, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path path = dir.path() / "t.png";
        std::string error;
        ASSERT_TRUE(host::WritePng(path, w, h, c.rgb.data(), &error, c.extras)) << error;
        const PngHeader header = ReadPngHeader(path);
        EXPECT_EQ(header.colourType, c.colourType);
        EXPECT_EQ(header.depth, c.depth);
        EXPECT_EQ(header.paletteEntries, c.entries);
        EXPECT_EQ(header.xPerUnit, 0u);  // no pixel shape asked for, no pHYs
        int rw = 0, rh = 0;
        EXPECT_TRUE(testing_support::ReadPngRgb(path, rw, rh) == c.rgb);
    }
}

// The pixel of a picture filling a 4:3 monitor, and the pHYs chunk that records it.
TEST(PngWriter, RecordsThePixelShapeOfA4x3Monitor) {
    const struct {
        int width, height;
        host::PixelShape pixel;
    } cases[] = {
        {320, 200, {5, 6}},   {640, 400, {5, 6}}, {720, 400, {20, 27}},
        {1600, 1200, {1, 1}}, {640, 480, {1, 1}}, {1920, 1080, {3, 4}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(host::FourByThreePixel(c.width, c.height), c.pixel) << c.width << "x" << c.height;
    }
    TempDir dir;
    std::vector<uint8_t> rgb(320 * 200 * 3, 0x55);
    std::string error;
    ASSERT_TRUE(host::WritePng(dir.path() / "p.png", 320, 200, rgb.data(), &error,
                               {.pixel = host::FourByThreePixel(320, 200)}))
        << error;
    const PngHeader header = ReadPngHeader(dir.path() / "p.png");
    // 5 wide by 6 tall: 6 pixels to a unit across, 5 down.
    EXPECT_EQ(header.xPerUnit, 6u);
    EXPECT_EQ(header.yPerUnit, 5u);
    EXPECT_EQ(header.unit, PNG_RESOLUTION_UNKNOWN);
}

TEST(PngWriter, ReportsAnUnwritablePath) {
    std::vector<uint8_t> rgb(3, 0);
    std::string error;
    EXPECT_FALSE(host::WritePng("/nonexistent-dir/x.png", 1, 1, rgb.data(), &error));
    EXPECT_NE(error.find("/nonexistent-dir/x.png"), std::string::npos);
}

}  // namespace
