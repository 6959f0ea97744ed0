// links: host_live_lib host_lib intro_lib reader_lib pc_lib
// The video encoder's segments: encoded several at once and joined, every frame in its place at
// the VGA's rate, and an encoder that cannot write failing the video.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "host/capture/video_encoder.h"
#include "host/frames/scaler.h"
#include "host/sound/wav_writer.h"
#include "tests/support/lines.h"
#include "tests/support/needs.h"
#include "tests/support/temp_dir.h"
#include "tests/support/video_decode.h"

namespace {

namespace fs = std::filesystem;

using testing_support::DecodeVideo;
using testing_support::HaveFfmpeg;
using testing_support::Lines;
using testing_support::ReadAll;
using testing_support::TempDir;

// A frame whose every pixel says which frame it is: no two frames of a run alike.
std::vector<uint8_t> NumberedFrame(int n, host::Size size) {
    std::vector<uint8_t> rgb(static_cast<size_t>(size.width) * size.height * 3);
    for (int y = 0; y < size.height; ++y) {
        for (int x = 0; x < size.width; ++x) {
            uint8_t* p = &rgb[(static_cast<size_t>(y) * size.width + x) * 3];
            p[0] = static_cast<uint8_t>(n * 37 + x);
            p[1] = static_cast<uint8_t>(n * 11 + y);
            p[2] = static_cast<uint8_t>(((x / 16 + y / 16 + n) % 3) * 100);
        }
    }
    return rgb;
}

// The presentation times of a video's frames, in seconds.
std::vector<double> FrameTimes(const fs::path& video, const fs::path& scratch) {
    std::vector<double> times;
    const std::string probed = testing_support::Probe(
        video, "-select_streams v:0 -show_entries packet=pts_time -of csv=p=0", scratch);
    for (const auto& line : Lines(probed)) times.push_back(std::atof(line.c_str()));
    std::sort(times.begin(), times.end());
    return times;
}

// The video is encoded in segments, several at once, split where the frame's size changes and
// where a segment is full, then joined: every frame comes back in its place, exact for FFV1,
// at the VGA's rate with no gap or overlap at the joins, and the sound beside it.
TEST(VideoSegments, JoinedFramesAreEveryFrameInOrderAtTheFrameRate) {
    VORTANE_NEEDS(HaveFfmpeg(), "ffmpeg");
    const host::Size text{720, 400}, graphics{320, 200};
    // Segments of 4 frames, three encoded at once: 23 frames make seven segments, of 4, 4, 2
    // (the size changes), 3, 4, 4 and 2. Repeats count as frames of their own.
    struct Step {
        host::Size size;
        int count;
        bool repeat;
    };
    const Step steps[] = {{graphics, 10, false},
                          {text, 2, false},
                          {text, 1, true},
                          {graphics, 8, false},
                          {graphics, 2, true}};
    const struct {
        host::VideoCodec codec;
        host::Size video;
        host::Rect picture;
        const char* file;
    } cases[] = {
        {host::VideoCodec::Ffv1, host::kFourByThree, {0, 0, 1600, 1200}, "v.mkv"},
        {host::VideoCodec::Ffv1, {960, 600}, {80, 0, 800, 600}, "v.mkv"},  // pillarboxed
        {host::VideoCodec::H264, {960, 720}, {0, 0, 960, 720}, "v.mp4"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " " + std::to_string(c.video.width));
        TempDir dir;
        host::VideoEncoder encoder;
        const host::VideoEncoder::Plan plan{.encoders = 3, .segmentFrames = 4, .threads = 2};
        std::string error;
        ASSERT_TRUE(encoder.Start(dir.path(), c.video, c.picture, c.codec,
                                  host::VideoEncoder::kFrameRate, &error, &plan))
            << error;
        // What each video frame must show: the frame scaled by our scaler, placed on black.
        std::vector<std::vector<uint8_t>> expected;
        int n = 0;
        for (const Step& step : steps) {
            for (int i = 0; i < step.count; ++i) {
                if (step.repeat) {
                    ASSERT_TRUE(encoder.Repeat());
                    expected.push_back(expected.back());
                    continue;
                }
                const auto rgb = NumberedFrame(n++, step.size);
                ASSERT_TRUE(encoder.Write(rgb.data(), step.size));
                std::vector<uint8_t> picture;
                host::Scaler().Scale(rgb.data(), step.size, {c.picture.w, c.picture.h}, picture);
                std::vector<uint8_t> frame(static_cast<size_t>(c.video.width) * c.video.height * 3);
                const size_t row = static_cast<size_t>(c.picture.w) * 3;
                for (int y = 0; y < c.picture.h; ++y) {
                    std::memcpy(&frame[((static_cast<size_t>(c.picture.y) + y) * c.video.width +
                                        c.picture.x) *
                                       3],
                                &picture[y * row], row);
                }
                expected.push_back(std::move(frame));
            }
        }
        ASSERT_TRUE(encoder.Finish(&error)) << error;
        EXPECT_EQ(encoder.segments(), 7u);
        // A second of silence beside the video.
        host::WavWriter wav;
        ASSERT_TRUE(wav.Open(dir.path() / "a.wav", 2, 44100, &error)) << error;
        const std::vector<uint8_t> silence(44100 * 4);
        ASSERT_TRUE(wav.Write(silence.data(), silence.size()));
        ASSERT_TRUE(wav.Close());
        const fs::path out = dir.path() / c.file;
        ASSERT_TRUE(encoder.Save(dir.path() / "a.wav", out, &error)) << error;

        const size_t frames =
            DecodeVideo(out, c.video, [&](size_t i, const std::vector<uint8_t>& p) {
                if (i >= expected.size()) return;
                if (c.codec == host::VideoCodec::Ffv1) {
                    EXPECT_TRUE(p == expected[i]) << "frame " << i;
                    return;
                }
                // H.264 is lossy: each frame is far nearer its own picture than the next one's.
                auto distance = [&](const std::vector<uint8_t>& e) {
                    double sum = 0;
                    for (size_t k = 0; k < p.size(); ++k) sum += std::abs(int(p[k]) - int(e[k]));
                    return sum / static_cast<double>(p.size());
                };
                const double own = distance(expected[i]);
                EXPECT_LT(own, 6.0) << "frame " << i;
                if (i + 1 < expected.size() && expected[i + 1] != expected[i]) {
                    EXPECT_LT(own * 4, distance(expected[i + 1])) << "frame " << i;
                }
            });
        EXPECT_EQ(frames, expected.size());
        const auto times = FrameTimes(out, dir.path() / "times.txt");
        ASSERT_EQ(times.size(), expected.size());
        for (size_t i = 0; i < times.size(); ++i) {
            EXPECT_NEAR(times[i] - times[0], static_cast<double>(i) * 359200 / 25175000, 0.0011)
                << "frame " << i;
        }
        const std::string probe = "ffprobe -v error -show_entries stream=codec_type -of csv=p=0 '" +
                                  out.string() + "' > '" + (dir.path() / "s.txt").string() + "'";
        ASSERT_EQ(std::system(probe.c_str()), 0);
        EXPECT_EQ(ReadAll(dir.path() / "s.txt"), "video\naudio\n");
    }
}

// An encoder that cannot write its file fails, and says so, at the end of the stream or before.
TEST(VideoSegments, AnEncoderThatCannotWriteFailsTheVideo) {
    VORTANE_NEEDS(HaveFfmpeg(), "ffmpeg");
    TempDir dir;
    host::VideoEncoder encoder;
    const host::VideoEncoder::Plan plan{.encoders = 2, .segmentFrames = 3, .threads = 1};
    std::string error;
    ASSERT_TRUE(encoder.Start(dir.path() / "missing", {640, 400}, {0, 0, 640, 400},
                              host::VideoCodec::Ffv1, host::VideoEncoder::kFrameRate, &error,
                              &plan));
    const auto rgb = NumberedFrame(0, {320, 200});
    bool taken = true;
    for (int i = 0; i < 20 && taken; ++i) taken = encoder.Write(rgb.data(), {320, 200});
    EXPECT_FALSE(encoder.Finish(&error));
    EXPECT_NE(error.find("ffmpeg"), std::string::npos) << error;
}

}  // namespace
