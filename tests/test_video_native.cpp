// links: host_lib intro_lib reader_lib pc_lib
// --video-size native: a lossless video at the smallest size that holds every mode of the run,
// its pixels shaped for 4:3, each frame decoding back to the frame log's.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "host/capture/capture.h"
#include "host/capture/video_encoder.h"
#include "host/frames/frame_log.h"
#include "tests/support/capture_in_memory.h"
#include "tests/support/needs.h"
#include "tests/support/temp_dir.h"
#include "tests/support/video_decode.h"

namespace {

namespace fs = std::filesystem;
using testing_support::HaveFfmpeg;
using testing_support::ReadAll;
using testing_support::TempDir;

using Outcome = testing_support::CaptureRun;
using testing_support::CaptureInMemory;

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        lines.push_back(text.substr(start, end - start));
    }
    return lines;
}

// "WIDTHxHEIGHT" of a frame log line.
host::Size SizeOf(const std::string& line) {
    host::Size s;
    std::sscanf(line.c_str(), "%*u %dx%d", &s.width, &s.height);
    return s;
}

// The frame log line of the frame that a picture of `video` holds with `mode`'s pixels repeated
// by nearest neighbour (each video pixel the mode's pixel under its centre); empty when a video
// pixel differs from the mode's pixel it stands for.
std::string LineFromBlocks(const std::vector<uint8_t>& picture, host::Size video, host::Size mode,
                           uint64_t number) {
    auto source = [](int at, int from, int to) {
        return static_cast<int>((2 * static_cast<int64_t>(at) + 1) * from / (2 * int64_t{to}));
    };
    std::vector<uint8_t> rgb(static_cast<size_t>(mode.width) * mode.height * 3);
    std::vector<bool> seen(static_cast<size_t>(mode.width) * mode.height);
    for (int y = 0; y < video.height; ++y) {
        const int sy = source(y, mode.height, video.height);
        for (int x = 0; x < video.width; ++x) {
            const size_t i =
                static_cast<size_t>(sy) * mode.width + source(x, mode.width, video.width);
            const uint8_t* p = &picture[(static_cast<size_t>(y) * video.width + x) * 3];
            if (!seen[i]) {
                std::memcpy(&rgb[i * 3], p, 3);
                seen[i] = true;
            } else if (std::memcmp(&rgb[i * 3], p, 3) != 0) {
                return "";
            }
        }
    }
    pc::Frame f;
    f.number = number;
    f.width = mode.width;
    f.height = mode.height;
    f.rgb = std::move(rgb);
    return host::FrameLogLine(f);
}

// Each decoded frame of the video against the log, from its first line on: the count that match.
size_t MatchingFrames(const fs::path& video, host::Size size, const std::vector<std::string>& log) {
    const std::string command =
        "ffmpeg -v error -nostdin -i '" + video.string() + "' -f rawvideo -pix_fmt rgb24 -";
    std::FILE* p = popen(command.c_str(), "r");
    if (!p) return 0;
    std::vector<uint8_t> picture(static_cast<size_t>(size.width) * size.height * 3);
    size_t i = 0, matching = 0;
    while (std::fread(picture.data(), 1, picture.size(), p) == picture.size()) {
        if (i < log.size()) {
            const uint64_t number = std::strtoull(log[i].c_str(), nullptr, 10);
            if (LineFromBlocks(picture, size, SizeOf(log[i]), number) == log[i]) {
                ++matching;
            } else {
                ADD_FAILURE() << "video frame " << i << " is not " << log[i];
            }
        }
        ++i;
    }
    pclose(p);
    EXPECT_EQ(i, log.size()) << "frames in the video";
    return matching;
}

// The size, the pixel shape and the display shape ffprobe reads from the file.
std::string Shape(const fs::path& video, const fs::path& scratch) {
    return testing_support::Probe(
        video,
        "-select_streams v:0 -show_entries "
        "stream=codec_name,width,height,sample_aspect_ratio,display_aspect_"
        "ratio -of compact=p=0",
        scratch);
}

TEST(NativeVideo, CommonSizeHoldsEveryModeWithPixelsAtLeastTwoWide) {
    struct Case {
        std::vector<host::Size> modes;
        host::Size common;
    };
    const Case cases[] = {
        {{{320, 200}}, {320, 200}},
        // Mode 13h's pixels 2.25 wide and 2 high in the text mode's size.
        {{{720, 400}, {320, 200}}, {720, 400}},
        {{{720, 350}}, {720, 350}},
        // 350 lines in 400 would leave some one row high: the next multiple, 800.
        {{{720, 400}, {720, 350}}, {720, 800}},
        // 360 holds 320 less than twice: 720; 480 holds 200 more than twice.
        {{{360, 480}, {320, 200}}, {720, 480}},
    };
    for (const Case& c : cases) EXPECT_EQ(host::VideoEncoder::CommonSize(c.modes), c.common);
}

TEST(NativeVideo, EveryFrameOfBothModesIsExactAndShownAtFourByThree) {
    VORTANE_NEEDS(HaveFfmpeg(), "ffmpeg");
    struct Case {
        std::vector<std::string> segment;
        const char* shape;
        size_t frames;
    };
    const Case cases[] = {
        // The start's text screen and the first title card: both modes in one size.
        {{"--max-frames", "90"},
         "codec_name=ffv1|width=720|height=400|sample_aspect_ratio=20:27|"
         "display_aspect_ratio=4:3",
         90},
        // Mode 13h alone: its own size.
        {{"--from", "100", "--to", "140"},
         "codec_name=ffv1|width=320|height=200|sample_aspect_ratio=5:6|display_aspect_ratio=4:3",
         41},
        // The reader's 350 and 400 lines, the 350 by a pattern of two and three rows.
        {{"--keys", "5:Esc", "reader"},
         "codec_name=ffv1|width=720|height=800|sample_aspect_ratio=40:27|"
         "display_aspect_ratio=4:3",
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.segment.front());
        TempDir dir;
        std::vector<std::string> args = {"--out",         dir.path().string(),
                                         "--quiet",       "--clean-env",
                                         "--frames-log",  "f.log",
                                         "--video",       "v.mkv",
                                         "--video-codec", "ffv1",
                                         "--video-size",  "native"};
        args.insert(args.end(), c.segment.begin(), c.segment.end());
        if (c.segment.back() != "reader") args.push_back("intro");
        const Outcome r = CaptureInMemory(args);
        ASSERT_TRUE(r.code == 0 || r.code == host::kStoppedExitCode) << r.err;
        const std::string shape = Shape(dir.path() / "v.mkv", dir.path() / "probe.txt");
        EXPECT_NE(shape.find(c.shape), std::string::npos) << shape;
        const size_t at = shape.find("width=");
        ASSERT_NE(at, std::string::npos) << "ffprobe gave no size: " << shape;
        host::Size size;
        ASSERT_EQ(std::sscanf(shape.c_str() + at, "width=%d|height=%d", &size.width, &size.height),
                  2)
            << shape;
        const auto log = Lines(ReadAll(dir.path() / "f.log"));
        if (c.frames) {
            ASSERT_EQ(log.size(), c.frames);
        }
        EXPECT_EQ(MatchingFrames(dir.path() / "v.mkv", size, log), log.size());
    }
}

TEST(NativeVideo, OnlyALosslessCodecTakesIt) {
    host::CaptureOptions o;
    std::string error;
    EXPECT_EQ(
        host::ParseCaptureArgs({"--video", "v.mp4", "--video-size", "native", "intro"}, o, &error),
        host::ParseResult::Error);
    EXPECT_NE(error.find("--video-codec ffv1"), std::string::npos) << error;
}

// The whole intro: all 6,283 frames exact, the text screens and mode 13h alike.
TEST(NativeVideoLong, TheWholeIntroDecodesToItsFrameLog) {
    VORTANE_NEEDS(HaveFfmpeg(), "ffmpeg");
    TempDir dir;
    const Outcome r = CaptureInMemory({"--out", dir.path().string(), "--quiet", "--clean-env",
                                       "--frames-log", "f.log", "--video", "v.mkv", "--video-codec",
                                       "ffv1", "--video-size", "native", "intro"});
    ASSERT_EQ(r.code, 0) << r.err;
    const auto log = Lines(ReadAll(dir.path() / "f.log"));
    EXPECT_EQ(MatchingFrames(dir.path() / "v.mkv", {720, 400}, log), log.size());
}

}  // namespace
