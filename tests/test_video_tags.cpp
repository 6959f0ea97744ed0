// links: host_lib pc_lib
// The colours of an exported video: the stream says how its frames are coded (matrix, primaries,
// transfer, range), and decoding it as it says gives the frame's colours back.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "host/capture/video_encoder.h"
#include "tests/support/needs.h"
#include "tests/support/temp_dir.h"
#include "tests/support/video_decode.h"

namespace {

namespace fs = std::filesystem;
using testing_support::HaveFfmpeg;
using testing_support::ReadAll;
using testing_support::TempDir;

struct Colour {
    uint8_t r, g, b;
};

// Bars wide enough that the middle of each is untouched by the chroma planes' halved size and
// by the coder's blocks: the primaries, their mixtures, and the VGA's grey and brown.
const Colour kBars[] = {{0, 0, 0},       {255, 0, 0},   {0, 255, 0},   {0, 0, 255},
                        {255, 255, 0},   {0, 255, 255}, {255, 0, 255}, {255, 255, 255},
                        {170, 170, 170}, {170, 85, 0}};
constexpr int kBarWidth = 32;

std::vector<uint8_t> Bars(host::Size size) {
    std::vector<uint8_t> rgb(static_cast<size_t>(size.width) * size.height * 3);
    for (int y = 0; y < size.height; ++y) {
        for (int x = 0; x < size.width; ++x) {
            const Colour c = kBars[(x / kBarWidth) % std::size(kBars)];
            uint8_t* p = &rgb[(static_cast<size_t>(y) * size.width + x) * 3];
            p[0] = c.r;
            p[1] = c.g;
            p[2] = c.b;
        }
    }
    return rgb;
}

// The bars as a video of `codec` at `video`, in two segments joined (the tags must survive the
// join); the file's path.
fs::path EncodeBars(const TempDir& dir, host::VideoCodec codec, host::Size video) {
    host::VideoEncoder encoder;
    const host::VideoEncoder::Plan plan{.encoders = 2, .segmentFrames = 3, .threads = 2};
    std::string error;
    EXPECT_TRUE(encoder.Start(dir.path(), video, {0, 0, video.width, video.height}, codec,
                              host::VideoEncoder::kFrameRate, &error, &plan))
        << error;
    const host::Size frame{320, 200};
    const auto rgb = Bars(frame);
    for (int i = 0; i < 6; ++i) EXPECT_TRUE(encoder.Write(rgb.data(), frame));
    EXPECT_TRUE(encoder.Finish(&error)) << error;
    const fs::path out = dir.path() / (codec == host::VideoCodec::H264 ? "v.mp4" : "v.mkv");
    EXPECT_TRUE(encoder.Save({}, out, &error)) << error;
    return out;
}

// How the video's stream says its frames are coded.
std::string Probe(const fs::path& video, const fs::path& scratch) {
    return testing_support::Probe(video,
                                  "-select_streams v:0 -show_entries "
                                  "stream=color_space,color_primaries,color_transfer,color_range "
                                  "-of compact=p=0",
                                  scratch);
}

// The first frame decoded to RGB24 with `conversion` (a scale filter's options), as a player
// converting with that matrix shows it.
std::vector<uint8_t> Decode(const fs::path& video, host::Size size, const std::string& conversion,
                            const fs::path& scratch) {
    const std::string command = "ffmpeg -v error -nostdin -y -i '" + video.string() +
                                "' -frames:v 1 -vf 'scale=" + conversion +
                                ":flags=accurate_rnd+full_chroma_int,format=rgb24' -f rawvideo '" +
                                scratch.string() + "'";
    if (std::system(command.c_str()) != 0) return {};
    const std::string bytes = ReadAll(scratch);
    if (bytes.size() != static_cast<size_t>(size.width) * size.height * 3) return {};
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

// The largest difference of any channel between a bar's middle and its colour.
int WorstBar(const std::vector<uint8_t>& rgb, host::Size size, int scale, size_t bar) {
    const int x = static_cast<int>(bar) * kBarWidth * scale + kBarWidth * scale / 2;
    const uint8_t* p = &rgb[(static_cast<size_t>(size.height / 2) * size.width + x) * 3];
    const Colour c = kBars[bar];
    return std::max({std::abs(p[0] - c.r), std::abs(p[1] - c.g), std::abs(p[2] - c.b)});
}

TEST(VideoColours, H264IsTaggedBt709AndDecodesRightAsTagged) {
    VORTANE_NEEDS(HaveFfmpeg(), "ffmpeg");
    TempDir dir;
    const host::Size video{960, 600};
    const fs::path out = EncodeBars(dir, host::VideoCodec::H264, video);
    EXPECT_EQ(Probe(out, dir.path() / "probe.txt"),
              "color_range=tv|color_space=bt709|color_transfer=iec61966-2-1|"
              "color_primaries=bt709\n");
    // As the tags say: every bar within a few levels of its colour.
    const auto tagged = Decode(out, video, "in_color_matrix=bt709:in_range=tv", dir.path() / "a");
    ASSERT_FALSE(tagged.empty());
    for (size_t bar = 0; bar < std::size(kBars); ++bar) {
        EXPECT_LE(WorstBar(tagged, video, 3, bar), 4) << "bar " << bar;
    }
    // Decoded with the other matrix the saturated bars come out visibly wrong, so the frames
    // really are coded with the one the tags name.
    const auto other = Decode(out, video, "in_color_matrix=bt601:in_range=tv", dir.path() / "b");
    ASSERT_FALSE(other.empty());
    EXPECT_GT(WorstBar(other, video, 3, 2), 12) << "pure green";
    EXPECT_GT(WorstBar(other, video, 3, 1), 12) << "pure red";
}

TEST(VideoColours, Ffv1IsTaggedFullRangeRgbAndStaysExact) {
    VORTANE_NEEDS(HaveFfmpeg(), "ffmpeg");
    TempDir dir;
    const host::Size video{640, 400};
    const fs::path out = EncodeBars(dir, host::VideoCodec::Ffv1, video);
    EXPECT_EQ(Probe(out, dir.path() / "probe.txt"),
              "color_range=pc|color_space=gbr|color_transfer=iec61966-2-1|"
              "color_primaries=bt709\n");
    const auto decoded = Decode(out, video, "in_range=pc", dir.path() / "a");
    ASSERT_FALSE(decoded.empty());
    for (size_t bar = 0; bar < std::size(kBars); ++bar) {
        EXPECT_EQ(WorstBar(decoded, video, 2, bar), 0) << "bar " << bar;
    }
}

}  // namespace

namespace {

TEST(VideoLevels, SizesAndRatesPastLevel52AreKnownBeforeTheRun) {
    struct Case {
        host::Size video;
        double rate;
        bool past;
    };
    const Case cases[] = {
        {{3840, 2160}, 25175000.0 / 359200.0, true},  // 4K at the VGA's rate: level 6.0
        {{3840, 2160}, 60, false},                    // 5.2
        {{1920, 1080}, 25175000.0 / 359200.0, false},
        {{1600, 1200}, 25175000.0 / 359200.0, false},
        {{4096, 2304}, 60, true},  // as many blocks as 5.2 takes, but too many a second
        {{8192, 8192}, 30, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(host::VideoEncoder::PastLevel52(c.video, c.rate), c.past)
            << c.video.width << "x" << c.video.height << " at " << c.rate;
    }
}

}  // namespace
