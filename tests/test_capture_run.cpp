// links: host_live_lib host_lib intro_lib reader_lib pc_lib
// Whole capture runs: the frame log, PNGs, sound and video they write, and what the command line
// passes on to the machine.
#include <png.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "host/capture/capture.h"
#include "host/frames/frame_log.h"
#include "host/frames/scaler.h"
#include "tests/support/capture_in_memory.h"
#include "tests/support/lines.h"
#include "tests/support/needs.h"
#include "tests/support/png_read.h"
#include "tests/support/temp_dir.h"
#include "tests/support/video_decode.h"

namespace {

namespace fs = std::filesystem;

using testing_support::DecodeVideo;
using testing_support::HaveFfmpeg;
using testing_support::Lines;
using testing_support::PngHeader;
using testing_support::ReadAll;
using testing_support::ReadPngHeader;
using testing_support::TempDir;

using testing_support::CaptureRun;

CaptureRun Capture(const std::vector<std::string>& args) {
    host::CaptureOptions o;
    std::string error;
    EXPECT_EQ(host::ParseCaptureArgs(args, o, &error), host::ParseResult::Run) << error;
    return testing_support::RunCaptureInMemory(o);
}

TEST(CaptureRun, SameRunGivesTheSameFramesAndStopsAtTheLimit) {
    TempDir dir;
    const std::string out = dir.path().string();
    const CaptureRun a = Capture({"--out", out, "--frames-log", "a.log", "--wav", "a.wav", "--png",
                                  "1,150-151", "--clean-env", "--max-frames", "200", "intro"});
    const CaptureRun b = Capture({"--out", out, "--frames-log", "b.log", "--wav", "b.wav",
                                  "--clean-env", "--max-frames", "200", "intro"});
    EXPECT_EQ(a.code, host::kStoppedExitCode);
    EXPECT_EQ(b.code, host::kStoppedExitCode);
    EXPECT_NE(a.err.find("stopped after 200 frames"), std::string::npos) << a.err;
    EXPECT_NE(a.err.find("200 frames,"), std::string::npos) << a.err;  // the summary

    const std::string logA = ReadAll(dir.path() / "a.log");
    EXPECT_EQ(logA, ReadAll(dir.path() / "b.log"));
    EXPECT_EQ(ReadAll(dir.path() / "a.wav"), ReadAll(dir.path() / "b.wav"));
    const auto lines = Lines(logA);
    ASSERT_EQ(lines.size(), 200u);
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string prefix = std::to_string(i + 1) + " ";
        EXPECT_EQ(lines[i].substr(0, prefix.size()), prefix);
    }
    // The PNGs are the logged frames.
    EXPECT_TRUE(fs::exists(dir.path() / "frame-000001.png"));
    EXPECT_TRUE(fs::exists(dir.path() / "frame-000150.png"));
    EXPECT_TRUE(fs::exists(dir.path() / "frame-000151.png"));
    EXPECT_FALSE(fs::exists(dir.path() / "frame-000002.png"));
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_file(&image, (dir.path() / "frame-000150.png").c_str()));
    image.format = PNG_FORMAT_RGB;
    pc::Frame f;
    f.number = 150;
    f.width = static_cast<int>(image.width);
    f.height = static_cast<int>(image.height);
    f.rgb.resize(PNG_IMAGE_SIZE(image));
    ASSERT_TRUE(png_image_finish_read(&image, nullptr, f.rgb.data(), 0, nullptr));
    EXPECT_EQ(host::FrameLogLine(f), lines[149]);
    // The sound covers the run: 44,100 stereo 16-bit frames a second.
    const double seconds = 200 * 359200.0 / 25175000.0;
    EXPECT_NEAR(static_cast<double>(fs::file_size(dir.path() / "a.wav") - 44) / 4 / 44100, seconds,
                0.1);
    // Standard output arrives with host line endings.
    EXPECT_EQ(a.out.find('\r'), std::string::npos);
}

// What the command line sets reaches the machine: the environment, the Windows answer, the video
// memory speed.
TEST(CaptureRun, SettingsReachTheMachine) {
    TempDir dir;
    setenv("ULTRASND", "240,1,1,7,7", 1);
    const CaptureRun inherited = Capture({"--quiet", "--max-frames", "5", "intro"});
    const CaptureRun clean = Capture({"--quiet", "--max-frames", "5", "--clean-env", "intro"});
    const CaptureRun set = Capture(
        {"--quiet", "--max-frames", "5", "--clean-env", "--env", "ULTRASND=260,1,1,7,7", "intro"});
    unsetenv("ULTRASND");
    EXPECT_NE(inherited.out.find("240h"), std::string::npos) << inherited.out;
    EXPECT_EQ(clean.out.find("Ultrasound at"), std::string::npos) << clean.out;
    EXPECT_NE(set.out.find("260h"), std::string::npos) << set.out;

    const CaptureRun windows = Capture({"--quiet", "--windows", "--max-frames", "500", "intro"});
    EXPECT_NE(windows.out.find("Only DOS, NURT!"), std::string::npos) << windows.out;

    // At 1 MB/s a picture copy takes longer than a frame, so the frames come out otherwise.
    const std::string out = dir.path().string();
    Capture({"--quiet", "--out", out, "--frames-log", "fast.log", "--max-frames", "200", "intro"});
    Capture({"--quiet", "--out", out, "--frames-log", "slow.log", "--vram-mbps", "1",
             "--max-frames", "200", "intro"});
    EXPECT_NE(ReadAll(dir.path() / "fast.log"), ReadAll(dir.path() / "slow.log"));
}

TEST(CaptureRun, KeysReachTheProgramAndTheTextScreenIsDumped) {
    TempDir dir;
    const CaptureRun r = Capture({"--out", dir.path().string(), "--keys", "60:Esc", "--text-dump",
                                  "screen.txt", "--quiet", "--max-frames", "3000", "reader"});
    EXPECT_EQ(r.code, 0) << "the reader should leave on its Escape: " << r.err;
    EXPECT_TRUE(r.err.empty()) << r.err;  // --quiet
    const auto lines = Lines(ReadAll(dir.path() / "screen.txt"));
    ASSERT_EQ(lines.size(), 26u);
    EXPECT_EQ(lines[25].substr(0, 7), "cursor ");
}

TEST(CaptureRun, VideoWithoutFfmpegFailsBeforeTheRun) {
    TempDir dir;
    const char* path = std::getenv("PATH");
    const std::string saved = path ? path : "";
    setenv("PATH", dir.path().c_str(), 1);
    const CaptureRun r = Capture(
        {"--out", dir.path().string(), "--video", "v.mp4", "--frames-log", "f.log", "intro"});
    setenv("PATH", saved.c_str(), 1);
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("ffmpeg"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(dir.path() / "f.log"));  // nothing ran
}

TEST(CaptureRun, VideoIsH264AtTheVgaFrameRateWithSound) {
    VORTANE_NEEDS(
        std::system("command -v ffmpeg >/dev/null 2>&1 && command -v ffprobe >/dev/null 2>&1") == 0,
        "ffmpeg");
    TempDir dir;
    const CaptureRun r = Capture({"--out", dir.path().string(), "--video", "v.mp4", "--quiet",
                                  "--max-frames", "70", "intro"});
    ASSERT_EQ(r.code, host::kStoppedExitCode) << r.err;
    const fs::path video = dir.path() / "v.mp4";
    ASSERT_TRUE(fs::exists(video));
    EXPECT_FALSE(fs::exists(dir.path() / "v.mp4.video.mp4"));  // temporary files removed
    EXPECT_FALSE(fs::exists(dir.path() / "v.mp4.audio.wav"));
    const std::string probe =
        "ffprobe -v error -show_entries stream=codec_name,width,height,"
        "r_frame_rate,nb_frames -of compact=p=0 " +
        video.string() + " > " + (dir.path() / "probe.txt").string();
    ASSERT_EQ(std::system(probe.c_str()), 0);
    const std::string info = ReadAll(dir.path() / "probe.txt");
    EXPECT_NE(info.find("codec_name=h264|width=960|height=720|r_frame_rate=125875/1796"),
              std::string::npos)
        << info;
    EXPECT_NE(info.find("nb_frames=70"), std::string::npos) << info;
    EXPECT_NE(info.find("codec_name=aac"), std::string::npos) << info;
}

// The frame under a picture of kx by ky blocks, one pixel a block; false unless every block is
// one colour.
bool FromBlocks(const std::vector<uint8_t>& picture, host::Size size, int kx, int ky,
                pc::Frame& f) {
    f.width = size.width / kx;
    f.height = size.height / ky;
    f.rgb.resize(static_cast<size_t>(f.width) * f.height * 3);
    for (int y = 0; y < size.height; ++y) {
        for (int x = 0; x < size.width; ++x) {
            const uint8_t* p = &picture[(static_cast<size_t>(y) * size.width + x) * 3];
            uint8_t* s = &f.rgb[(static_cast<size_t>(y / ky) * f.width + x / kx) * 3];
            if (x % kx == 0 && y % ky == 0) {
                std::memcpy(s, p, 3);
            } else if (std::memcmp(s, p, 3) != 0) {
                return false;
            }
        }
    }
    return true;
}

std::vector<uint8_t> ReadPngRgb(const fs::path& path, host::Size& size) {
    return testing_support::ReadPngRgb(path, size.width, size.height);
}

// The frame log's CRC of a frame rebuilt from blocks, for comparison with the log's line.
std::string LogLine(uint64_t number, pc::Frame f) {
    f.number = number;
    return host::FrameLogLine(f);
}

TEST(CaptureRun, PicturesAt4x3AreExactBlockReplicasOfTheFrame) {
    TempDir dir;
    const CaptureRun r =
        Capture({"--out", dir.path().string(), "--quiet", "--clean-env", "--frames-log", "f.log",
                 "--png", "20,150", "--png-size", "4:3", "--max-frames", "150", "intro"});
    ASSERT_EQ(r.code, host::kStoppedExitCode) << r.err;
    const auto log = Lines(ReadAll(dir.path() / "f.log"));
    ASSERT_EQ(log.size(), 150u);
    ASSERT_NE(log[149].find(" 320x200 "), std::string::npos);
    host::Size size;
    const auto picture = ReadPngRgb(dir.path() / "frame-000150.png", size);
    ASSERT_EQ(size, host::kFourByThree);
    pc::Frame f;
    ASSERT_TRUE(FromBlocks(picture, size, 5, 6, f));
    EXPECT_EQ(LogLine(150, f), log[149]);
    // The text mode is 1600x1200 too, by sharp scaling.
    ASSERT_NE(log[19].find(" 720x400 "), std::string::npos);
    EXPECT_FALSE(ReadPngRgb(dir.path() / "frame-000020.png", size).empty());
    EXPECT_EQ(size, host::kFourByThree);
}

TEST(CaptureRun, LosslessVideoAt4x3DecodesBackToTheFrameLog) {
    VORTANE_NEEDS(HaveFfmpeg(), "ffmpeg");
    TempDir dir;
    const CaptureRun r = Capture({"--out", dir.path().string(), "--quiet", "--clean-env",
                                  "--frames-log", "f.log", "--video", "v.mkv", "--video-codec",
                                  "ffv1", "--video-size", "4:3", "--max-frames", "160", "intro"});
    ASSERT_EQ(r.code, host::kStoppedExitCode) << r.err;
    EXPECT_FALSE(fs::exists(dir.path() / "v.mkv.video.mkv"));
    const auto log = Lines(ReadAll(dir.path() / "f.log"));
    ASSERT_EQ(log.size(), 160u);
    size_t graphics = 0;
    const size_t frames =
        DecodeVideo(dir.path() / "v.mkv", host::kFourByThree,
                    [&](size_t i, const std::vector<uint8_t>& picture) {
                        if (i >= log.size() || log[i].find(" 320x200 ") == std::string::npos) {
                            return;
                        }
                        pc::Frame f;
                        ASSERT_TRUE(FromBlocks(picture, host::kFourByThree, 5, 6, f)) << i + 1;
                        EXPECT_EQ(LogLine(i + 1, f), log[i]);
                        ++graphics;
                    });
    EXPECT_EQ(frames, 160u);
    EXPECT_GT(graphics, 90u);
    // Matroska, with the sound as FLAC, at the VGA's rate.
    const std::string probe =
        "ffprobe -v error -show_entries stream=codec_name,r_frame_rate "
        "-show_entries format=format_name -of compact=p=0 '" +
        (dir.path() / "v.mkv").string() + "' > '" + (dir.path() / "probe.txt").string() + "'";
    ASSERT_EQ(std::system(probe.c_str()), 0);
    const std::string info = ReadAll(dir.path() / "probe.txt");
    EXPECT_NE(info.find("codec_name=ffv1"), std::string::npos) << info;
    EXPECT_NE(info.find("codec_name=flac"), std::string::npos) << info;
    EXPECT_NE(info.find("matroska"), std::string::npos) << info;
}

// The mode's own PNGs: mode 13h indexed by the DAC with all its 256 colours, the text mode with
// the few it shows, each with its pixel's shape on a 4:3 monitor and each decoding to the frame
// the log has.
TEST(CaptureRun, OwnSizePngsArePalettedWithThePixelShape) {
    TempDir dir;
    const CaptureRun r =
        Capture({"--out", dir.path().string(), "--quiet", "--clean-env", "--frames-log", "f.log",
                 "--png", "20,150", "--max-frames", "150", "intro"});
    ASSERT_EQ(r.code, host::kStoppedExitCode) << r.err;
    const auto log = Lines(ReadAll(dir.path() / "f.log"));
    ASSERT_EQ(log.size(), 150u);
    const struct {
        uint64_t frame;
        const char* mode;
        int depth, entries;
        png_uint_32 xPerUnit, yPerUnit;
    } cases[] = {
        {150, " 320x200 ", 8, 256, 6, 5},
        {20, " 720x400 ", 4, -1, 27, 20},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.frame);
        ASSERT_NE(log[c.frame - 1].find(c.mode), std::string::npos);
        char name[32];
        std::snprintf(name, sizeof name, "frame-%06llu.png",
                      static_cast<unsigned long long>(c.frame));
        const PngHeader header = ReadPngHeader(dir.path() / name);
        EXPECT_EQ(header.colourType, PNG_COLOR_TYPE_PALETTE);
        EXPECT_LE(header.depth, c.depth);
        if (c.entries > 0) {
            EXPECT_EQ(header.paletteEntries, c.entries);
        }
        EXPECT_EQ(header.xPerUnit, c.xPerUnit);
        EXPECT_EQ(header.yPerUnit, c.yPerUnit);
        pc::Frame f;
        f.rgb = testing_support::ReadPngRgb(dir.path() / name, f.width, f.height);
        EXPECT_EQ(LogLine(c.frame, f), log[c.frame - 1]);
    }
}

// Where the picture's size is not a whole multiple of the mode along an axis, it is our
// scaler's, byte for byte, whichever part of the work ffmpeg's filters do: a text frame and a
// mode 13h frame at sizes whole along one axis, the other, or neither; in a frame of another
// shape, the 4:3 picture centred on black unless stretched. The video holds only the four frames
// where the intro leaves its text screen for its first title card (58 to 61).
TEST(CaptureRun, LosslessVideoFramesAreTheScalersPictures) {
    VORTANE_NEEDS(HaveFfmpeg(), "ffmpeg");
    const struct {
        host::Size video;
        const char* aspect;
        host::Rect picture;
    } cases[] = {
        {{960, 720}, "4:3", {0, 0, 960, 720}},
        {host::kFourByThree, "4:3", {0, 0, 1600, 1200}},
        {{800, 600}, "4:3", {0, 0, 800, 600}},
        {{960, 600}, "4:3", {80, 0, 800, 600}},  // wider: black left and right
        {{640, 600}, "4:3", {0, 60, 640, 480}},  // taller: black above and below
        {{960, 600}, "stretch", {0, 0, 960, 600}},
    };
    // The last frame of the text screen and the title card, and where they are in the video.
    const struct {
        const char* png;
        host::Size own;
        size_t index;
    } shown[] = {{"frame-000058.png", {720, 400}, 0}, {"frame-000061.png", {320, 200}, 3}};
    for (const auto& c : cases) {
        const std::string size =
            std::to_string(c.video.width) + "x" + std::to_string(c.video.height);
        SCOPED_TRACE(size + " " + c.aspect);
        TempDir dir;
        const CaptureRun r =
            Capture({"--out", dir.path().string(), "--quiet", "--clean-env", "--png", "58,61",
                     "--video", "v.mkv", "--video-codec", "ffv1", "--video-size", size,
                     "--video-aspect", c.aspect, "--from", "58", "--to", "61", "intro"});
        ASSERT_EQ(r.code, 0) << r.err;
        std::vector<uint8_t> expected[2];
        for (int i = 0; i < 2; ++i) {
            host::Size own;
            const auto rgb = ReadPngRgb(dir.path() / shown[i].png, own);
            ASSERT_EQ(own, shown[i].own);
            std::vector<uint8_t> picture;
            host::Scaler().Scale(rgb.data(), own, {c.picture.w, c.picture.h}, picture);
            expected[i].assign(static_cast<size_t>(c.video.width) * c.video.height * 3, 0);
            for (int y = 0; y < c.picture.h; ++y) {
                const size_t at =
                    static_cast<size_t>(c.picture.y + y) * c.video.width + c.picture.x;
                const size_t row = static_cast<size_t>(c.picture.w) * 3;
                std::memcpy(&expected[i][at * 3], &picture[y * row], row);
            }
        }
        size_t checked = 0;
        const size_t frames = DecodeVideo(
            dir.path() / "v.mkv", c.video, [&](size_t i, const std::vector<uint8_t>& p) {
                for (int k = 0; k < 2; ++k) {
                    if (i != shown[k].index) continue;
                    EXPECT_TRUE(p == expected[k]) << "frame " << 58 + i;
                    ++checked;
                }
            });
        EXPECT_EQ(frames, 4u);
        EXPECT_EQ(checked, 2u);
    }
}

TEST(CaptureRun, SixtyFramesASecondAreWhatA60HzDisplayShows) {
    VORTANE_NEEDS(HaveFfmpeg(), "ffmpeg");
    TempDir dir;
    const CaptureRun r = Capture({"--out",          dir.path().string(),
                                  "--quiet",        "--clean-env",
                                  "--env",          "ULTRASND=220,1,1,5,5",
                                  "--frames-log",   "f.log",
                                  "--wav",          "a.wav",
                                  "--video",        "v.mkv",
                                  "--video-codec",  "ffv1",
                                  "--video-size",   "640x400",
                                  "--video-aspect", "stretch",  // mode 13h by 2x2 blocks
                                  "--video-rate",   "60",
                                  "--max-frames",   "200",
                                  "intro"});
    ASSERT_EQ(r.code, host::kStoppedExitCode) << r.err;
    const auto log = Lines(ReadAll(dir.path() / "f.log"));
    ASSERT_EQ(log.size(), 200u);
    size_t checked = 0;
    const size_t frames = DecodeVideo(
        dir.path() / "v.mkv", {640, 400}, [&](size_t j, const std::vector<uint8_t>& picture) {
            // Video frame j, at j / 60 s after the first frame, shows the newest frame whole by
            // then: one in seven of the machine's frames is left out.
            const uint64_t n = j * 25'175'000 / (359'200 * 60) + 1;
            ASSERT_LE(n, log.size());
            if (log[n - 1].find(" 320x200 ") == std::string::npos) return;
            pc::Frame f;
            ASSERT_TRUE(FromBlocks(picture, {640, 400}, 2, 2, f)) << j;
            EXPECT_EQ(LogLine(n, f), log[n - 1]) << "video frame " << j;
            ++checked;
        });
    // 200 frames of 1/70.086 s make 2.85 s: 172 video frames at 60 a second.
    EXPECT_EQ(frames, 172u);
    EXPECT_GT(checked, 100u);
    // The sound is the run's own, sample for sample (FLAC is lossless).
    const std::string decode =
        "ffmpeg -v error -nostdin -y -i '" + (dir.path() / "v.mkv").string() +
        "' -map 0:a -f s16le -ac 2 -ar 44100 '" + (dir.path() / "b.raw").string() + "'";
    ASSERT_EQ(std::system(decode.c_str()), 0);
    const std::string wav = ReadAll(dir.path() / "a.wav");
    ASSERT_GT(wav.size(), 44u + 44100u);
    ASSERT_NE(wav.find_first_not_of('\0', 44), std::string::npos);  // the tune has begun
    EXPECT_TRUE(wav.substr(44) == ReadAll(dir.path() / "b.raw"));
}

}  // namespace
