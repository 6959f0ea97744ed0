// The recent past a step back takes pictures out of: each picture comes out as it went in, byte
// for byte, however it was kept, and the past keeps to its five seconds and its bytes.
// links: host_lib pc_lib
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "host/session/recent_frames.h"

namespace {

using host::RecentFrames;

constexpr int kWidth = 320, kHeight = 200;

// A mode 13h frame whose pixels are DAC indices coloured by the palette at hand-on, except the
// rows in `otherRows`, drawn while the DAC held other colours.
pc::Frame GraphicsFrame(uint64_t number, const std::vector<int>& otherRows = {}) {
    pc::Frame f;
    f.number = number;
    f.width = kWidth;
    f.height = kHeight;
    f.graphics = true;
    for (int i = 0; i < 256; ++i) {
        f.palette[i] = static_cast<uint32_t>((i * 0x010307 + number * 0x050000) & 0xFCFCFC);
    }
    f.indices.resize(kWidth * kHeight);
    f.rgb.resize(kWidth * kHeight * 3);
    for (int y = 0; y < kHeight; ++y) {
        bool other = false;
        for (int r : otherRows) other = other || r == y;
        for (int x = 0; x < kWidth; ++x) {
            const uint8_t index = static_cast<uint8_t>(x * 7 + y * 3 + number);
            f.indices[y * kWidth + x] = index;
            const uint32_t c = other ? ~f.palette[index] & 0xFFFFFF : f.palette[index];
            uint8_t* p = &f.rgb[(y * kWidth + x) * 3];
            p[0] = static_cast<uint8_t>(c >> 16);
            p[1] = static_cast<uint8_t>(c >> 8);
            p[2] = static_cast<uint8_t>(c);
        }
    }
    return f;
}

// A text mode frame at 720x400: cells of the 16 attribute colours, `number` moving them on. With
// `rasterRows`, each row from there on gets a colour of its own as well, as a raster palette
// gives it: past 256 colours, the rows after that point cannot be indexed.
pc::Frame TextFrame(uint64_t number, int rasterRows = 0) {
    pc::Frame f;
    f.number = number;
    f.width = 720;
    f.height = 400;
    f.rgb.resize(720 * 400 * 3);
    for (int y = 0; y < 400; ++y) {
        for (int x = 0; x < 720; ++x) {
            const uint32_t attribute = static_cast<uint32_t>(x / 9 + y / 16 + number) % 16;
            uint32_t c = attribute * 0x0A0B0C;
            if (rasterRows && y >= 400 - rasterRows && x % 9 == 0) c = 0x800000 + y * 0x101;
            uint8_t* p = &f.rgb[(y * 720 + x) * 3];
            p[0] = static_cast<uint8_t>(c >> 16);
            p[1] = static_cast<uint8_t>(c >> 8);
            p[2] = static_cast<uint8_t>(c);
        }
    }
    return f;
}

// A text mode frame of noise: every row has more than 256 colours.
pc::Frame NoiseFrame(uint64_t number) {
    pc::Frame f = TextFrame(number);
    for (size_t i = 0; i < f.rgb.size(); ++i) {
        f.rgb[i] = static_cast<uint8_t>(((i + number) * 2654435761u) >> 13);
    }
    return f;
}

std::vector<int> AllRows() {
    std::vector<int> rows;
    for (int y = 0; y < kHeight; ++y) rows.push_back(y);
    return rows;
}

TEST(RecentFrames, EachPictureComesOutAsItWentIn) {
    struct Case {
        const char* what;
        pc::Frame frame;
        size_t mostBytes;  // what keeping it may cost
    };
    const Case cases[] = {
        {"indexed", GraphicsFrame(1), 66'000},
        {"two rows drawn with another DAC", GraphicsFrame(1, {0, 117}), 68'000},
        {"every row drawn with another DAC", GraphicsFrame(1, AllRows()), 194'000},
        {"text mode", TextFrame(1), 290'000},
        {"text mode past 256 colours from a row on", TextFrame(1, 300), 700'000},
        {"text mode of noise", NoiseFrame(1), 866'000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RecentFrames recent;
        recent.Add(c.frame, 1234);
        const pc::Frame* f = recent.Find(1);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->number, 1u);
        EXPECT_EQ(f->width, c.frame.width);
        EXPECT_EQ(f->height, c.frame.height);
        EXPECT_EQ(f->graphics, c.frame.graphics);
        EXPECT_TRUE(f->rgb == c.frame.rgb);
        EXPECT_EQ(recent.TimeOf(1), 1234);
        EXPECT_LE(recent.bytes(), c.mostBytes);
    }
}

TEST(RecentFrames, FindsEachFrameHeldAmongOthers) {
    RecentFrames recent;
    auto frame = [](uint64_t n) {
        return GraphicsFrame(n, n == 3 ? AllRows() : std::vector<int>{});
    };
    for (uint64_t n = 1; n <= 5; ++n) recent.Add(frame(n), n);
    for (uint64_t n : {4, 1, 3, 5, 2, 2}) {
        const pc::Frame* f = recent.Find(n);
        ASSERT_NE(f, nullptr);
        EXPECT_TRUE(f->rgb == frame(n).rgb) << n;
    }
    EXPECT_EQ(recent.Find(6), nullptr);
    EXPECT_EQ(recent.Find(0), nullptr);
    // A frame that does not follow the newest starts the past anew.
    recent.Add(GraphicsFrame(9), 9);
    EXPECT_EQ(recent.Find(5), nullptr);
    EXPECT_EQ(recent.size(), 1u);
}

// The intro starts in text mode: the pictures after it must not keep the room its larger ones
// took, so that the past of the intro's frames costs what those frames take.
TEST(RecentFrames, KeepsFiveSecondsWithinItsBytes) {
    RecentFrames recent;
    uint64_t n = 1;
    // Text frames go when they pass the bytes allowed, long before five seconds of them.
    for (; n <= 90; ++n) recent.Add(NoiseFrame(n), n);
    EXPECT_LE(recent.bytes(), 64u << 20);
    EXPECT_GT(recent.bytes(), (64u << 20) - 870'000);
    EXPECT_LT(recent.size(), 90u);
    for (; n <= 90 + 400; ++n) recent.Add(GraphicsFrame(n), n);
    EXPECT_EQ(recent.size(), RecentFrames::kFrames);
    EXPECT_NE(recent.Find(n - 1), nullptr);
    EXPECT_NE(recent.Find(n - RecentFrames::kFrames), nullptr);
    EXPECT_EQ(recent.Find(n - RecentFrames::kFrames - 1), nullptr);
    // A third of the RGB of 350 frames, and a little.
    EXPECT_LE(recent.bytes(), RecentFrames::kFrames * 66'000);

    // So do pictures the indices cannot give.
    RecentFrames small(10u << 20);
    for (uint64_t k = 1; k <= 100; ++k) small.Add(GraphicsFrame(k, AllRows()), k);
    EXPECT_LE(small.bytes(), 10u << 20);
    EXPECT_GT(small.bytes(), (10u << 20) - 194'000);
}

// The intro's first frames are one text screen and the same with its cursor: frames like the one
// before them share its room.
TEST(RecentFrames, FramesLikeTheOneBeforeShareItsRoom) {
    RecentFrames recent;
    for (uint64_t n = 1; n <= 40; ++n) {
        pc::Frame f = TextFrame(n / 8);
        f.number = n;
        recent.Add(f, n);
    }
    for (uint64_t n = 41; n <= 60; ++n) {
        pc::Frame f = GraphicsFrame(41);
        f.number = n;
        f.sameAsPrevious = n > 41;
        recent.Add(f, n);
    }
    EXPECT_EQ(recent.size(), 60u);
    EXPECT_LE(recent.bytes(), 6 * 290'000 + 66'000);
    for (uint64_t n : {1, 7, 8, 40, 41, 60}) {
        const pc::Frame* f = recent.Find(n);
        ASSERT_NE(f, nullptr);
        EXPECT_TRUE(f->rgb == (n <= 40 ? TextFrame(n / 8) : GraphicsFrame(41)).rgb) << n;
    }
    // Past five seconds the shared room goes with the last frame that held it.
    for (uint64_t n = 61; n <= 60 + RecentFrames::kFrames; ++n) recent.Add(GraphicsFrame(n), n);
    EXPECT_LE(recent.bytes(), RecentFrames::kFrames * 66'000);
    EXPECT_GE(recent.bytes(), RecentFrames::kFrames * 64'000);
}

}  // namespace
