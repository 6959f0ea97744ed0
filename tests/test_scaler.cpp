// links: host_lib pc_lib
// The picture scaler of the exports: exact block replicas for whole-number sizes, and sharp
// scaling (whole-number blow-up, then area average) for the rest.
#include <cmath>
#include <cstdint>
#include <vector>

#include "gtest/gtest.h"
#include "host/frames/scaler.h"

namespace {

using host::Scaler;
using host::Size;

std::vector<uint8_t> Noise(Size s, uint32_t seed) {
    std::vector<uint8_t> rgb(static_cast<size_t>(s.width) * s.height * 3);
    for (auto& v : rgb) {
        seed = seed * 1664525u + 1013904223u;
        v = static_cast<uint8_t>(seed >> 24);
    }
    return rgb;
}

const uint8_t* Pixel(const std::vector<uint8_t>& rgb, Size s, int x, int y) {
    return &rgb[(static_cast<size_t>(y) * s.width + x) * 3];
}

TEST(Scaler, WholeNumberSizesAreExactBlockReplicas) {
    struct Case {
        Size from, to;
    };
    for (const Case c : {Case{{320, 200}, {1600, 1200}}, Case{{320, 200}, {1280, 800}},
                         Case{{720, 400}, {1440, 1200}}, Case{{720, 350}, {720, 350}}}) {
        const auto src = Noise(c.from, 1);
        std::vector<uint8_t> out;
        Scaler().Scale(src.data(), c.from, c.to, out);
        ASSERT_EQ(out.size(), static_cast<size_t>(c.to.width) * c.to.height * 3);
        const int kx = c.to.width / c.from.width, ky = c.to.height / c.from.height;
        for (int y = 0; y < c.to.height; ++y) {
            for (int x = 0; x < c.to.width; ++x) {
                const uint8_t* o = Pixel(out, c.to, x, y);
                const uint8_t* s = Pixel(src, c.from, x / kx, y / ky);
                ASSERT_TRUE(o[0] == s[0] && o[1] == s[1] && o[2] == s[2])
                    << c.to.width << "x" << c.to.height << " at " << x << "," << y;
            }
        }
    }
}

TEST(Scaler, SharpScalingAveragesTheBlowUpByArea) {
    // Two pixels, black and white, to three: blown up twice to four cells (0 0 255 255), each
    // output pixel covers 4/3 of a cell; the middle one half of each colour, rounded up.
    const std::vector<uint8_t> src = {0, 0, 0, 255, 255, 255};
    std::vector<uint8_t> out;
    Scaler scaler;
    scaler.Scale(src.data(), {2, 1}, {3, 1}, out);
    EXPECT_EQ(out, (std::vector<uint8_t>{0, 0, 0, 128, 128, 128, 255, 255, 255}));
    // Three to two, with a grey: blown up once (nothing to add), each output 1.5 pixels.
    const std::vector<uint8_t> three = {0, 0, 0, 90, 90, 90, 255, 255, 255};
    scaler.Scale(three.data(), {3, 1}, {1, 2}, out);  // 3x1 to 1x2: columns all averaged
    EXPECT_EQ(out, (std::vector<uint8_t>{115, 115, 115, 115, 115, 115}));
}

TEST(Scaler, SharpScalingMatchesAFloatingPointBlowUpAndKeepsEdgesSharp) {
    struct Case {
        Size from, to;
    };
    for (const Case c : {Case{{720, 400}, {1600, 1200}}, Case{{720, 350}, {1600, 1200}},
                         Case{{320, 200}, {960, 720}}, Case{{320, 200}, {1000, 750}},
                         // sums too large for the 32-bit division
                         Case{{320, 200}, {4099, 4097}}}) {
        const auto src = Noise(c.from, 7);
        std::vector<uint8_t> out;
        Scaler().Scale(src.data(), c.from, c.to, out);
        const int kx = (c.to.width + c.from.width - 1) / c.from.width;
        const int ky = (c.to.height + c.from.height - 1) / c.from.height;
        const double fx = static_cast<double>(kx * c.from.width) / c.to.width;
        const double fy = static_cast<double>(ky * c.from.height) / c.to.height;
        int exactCopies = 0, pixels = 0;
        for (int y = 0; y < c.to.height; y += 7) {
            for (int x = 0; x < c.to.width; x += 5) {
                // The reference: the blow-up's cells under the output pixel, weighted by area.
                double sum[3] = {0, 0, 0};
                const double x0 = x * fx, x1 = (x + 1) * fx, y0 = y * fy, y1 = (y + 1) * fy;
                for (int cy = static_cast<int>(y0); cy < y1; ++cy) {
                    const double wy = std::min<double>(cy + 1, y1) - std::max<double>(cy, y0);
                    for (int cx = static_cast<int>(x0); cx < x1; ++cx) {
                        const double wx = std::min<double>(cx + 1, x1) - std::max<double>(cx, x0);
                        const uint8_t* s = Pixel(src, c.from, cx / kx, cy / ky);
                        for (int i = 0; i < 3; ++i) sum[i] += s[i] * wx * wy;
                    }
                }
                const uint8_t* o = Pixel(out, c.to, x, y);
                for (int i = 0; i < 3; ++i) {
                    ASSERT_NEAR(o[i], sum[i] / (fx * fy), 0.51)
                        << c.to.width << "x" << c.to.height << " at " << x << "," << y;
                }
                // Sharp: an output pixel inside one source pixel's block is that pixel.
                const uint8_t* s =
                    Pixel(src, c.from, static_cast<int>(x0) / kx, static_cast<int>(y0) / ky);
                exactCopies += o[0] == s[0] && o[1] == s[1] && o[2] == s[2];
                ++pixels;
            }
        }
        // Most output pixels lie within one source pixel's block: at 1600x1200 from 720x400,
        // blocks of 3 fine cells each 1.35 cells wide leave more than half untouched by an edge.
        EXPECT_GT(exactCopies * 10, pixels * 3) << c.to.width << "x" << c.to.height;
    }
}

TEST(Scaler, AFlatPictureStaysFlatAtAnySize) {
    for (const Size to : {Size{1600, 1200}, Size{1441, 1079}, Size{17, 9}, Size{2880, 2160}}) {
        std::vector<uint8_t> src(720 * 350 * 3);
        for (size_t i = 0; i < src.size(); i += 3) {
            src[i] = 12;
            src[i + 1] = 200;
            src[i + 2] = 255;
        }
        std::vector<uint8_t> out;
        Scaler().Scale(src.data(), {720, 350}, to, out);
        for (size_t i = 0; i < out.size(); i += 3) {
            ASSERT_TRUE(out[i] == 12 && out[i + 1] == 200 && out[i + 2] == 255)
                << to.width << "x" << to.height << " at " << i / 3;
        }
    }
}

}  // namespace
