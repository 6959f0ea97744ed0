// links: host_lib intro_lib reader_lib pc_lib
// Where capture's outputs go: one path for one output, the folders it makes, and the video's
// temporary files kept away from the user's.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "host/capture/capture.h"
#include "tests/support/capture_in_memory.h"
#include "tests/support/needs.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using testing_support::TempDir;

using testing_support::ReadAll;

using Outcome = testing_support::CaptureRun;
using testing_support::CaptureInMemory;

TEST(CaptureOutputs, OnePathForTwoOutputsIsRefusedBeforeTheRun) {
    TempDir dir;
    const std::string out = dir.path().string();
    struct Case {
        std::vector<std::string> args;
        const char* refusal;  // a part of the message; null: accepted
    };
    const Case cases[] = {
        {{"--wav", "x", "--frames-log", "x"}, "--frames-log and --wav both name"},
        {{"--wav", "x", "--video", "x"}, "--wav and --video both name"},
        {{"--text-dump", "x", "--frames-log", "x"}, "--frames-log and --text-dump both name"},
        // The same file by other names: through a folder and back, absolute and relative.
        {{"--wav", "sub/../x", "--frames-log", "x"}, "both name"},
        {{"--wav", out + "/x", "--text-dump", "x"}, "both name"},
        {{"--stems", "s", "--wav", "s"}, "--stems and --wav both name"},
        {{"--stems", "s", "--wav", "s/voice-03.wav"}, "one of the stems"},
        {{"--png", "5", "--frames-log", "frame-000005.png"}, "one of the PNGs"},
        {{"--wav", "x", "--frames-log", "y"}, nullptr},
        {{"--stems", "s", "--wav", "s/mix.wav"}, nullptr},
        {{"--png", "5", "--frames-log", "frame-000006.png"}, nullptr},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"--out", out, "--quiet", "--max-frames", "2"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.push_back("intro");
        const Outcome r = CaptureInMemory(args);
        std::string line;
        for (const auto& a : c.args) line += a + " ";
        if (c.refusal) {
            EXPECT_EQ(r.code, 2) << line;
            EXPECT_NE(r.err.find(c.refusal), std::string::npos) << line << ": " << r.err;
        } else {
            EXPECT_EQ(r.code, host::kStoppedExitCode) << line << ": " << r.err;
        }
    }
    // Nothing ran for the refused lines: only the accepted ones left files.
    EXPECT_FALSE(fs::exists(dir.path() / "frame-000005.png"));
}

TEST(CaptureOutputs, OutAndStemsMakeOnlyTheirLastFolder) {
    TempDir dir;
    const fs::path missing = dir.path() / "missing";
    struct Case {
        const char* option;
        fs::path folder;
        bool made;
    };
    const Case cases[] = {
        {"--out", missing / "out", false},
        {"--stems", missing / "stems", false},
        {"--out", dir.path() / "out", true},
        {"--stems", dir.path() / "stems", true},
    };
    for (const Case& c : cases) {
        const Outcome r =
            CaptureInMemory({c.option, c.folder.string(), "--quiet", "--max-frames", "2", "intro"});
        if (c.made) {
            EXPECT_EQ(r.code, host::kStoppedExitCode) << c.folder << ": " << r.err;
            EXPECT_TRUE(fs::is_directory(c.folder)) << c.folder;
        } else {
            EXPECT_EQ(r.code, 1) << c.folder;
            EXPECT_NE(r.err.find("its parent " + missing.string() + " does not exist"),
                      std::string::npos)
                << r.err;
        }
    }
    EXPECT_FALSE(fs::exists(missing));
}

TEST(CaptureOutputs, VideoTemporariesStayOutOfTheTargetsFolder) {
    VORTANE_NEEDS(std::system("command -v ffmpeg >/dev/null 2>&1") == 0, "ffmpeg");
    TempDir dir, temp;
    const fs::path out = dir.path() / "out";
    fs::create_directory(out);
    // Files of the user's that happen to have the names a temporary file might take.
    for (const char* name : {"v.mp4.audio.wav", "v.mp4.video.mp4", "audio.wav", "video.mp4"}) {
        std::ofstream(out / name) << "mine";
    }
    const char* saved = std::getenv("TMPDIR");
    const std::string before = saved ? saved : "";
    setenv("TMPDIR", temp.path().c_str(), 1);
    const Outcome r = CaptureInMemory(
        {"--out", out.string(), "--video", "v.mp4", "--quiet", "--max-frames", "20", "intro"});
    if (saved) {
        setenv("TMPDIR", before.c_str(), 1);
    } else {
        unsetenv("TMPDIR");
    }
    ASSERT_EQ(r.code, host::kStoppedExitCode) << r.err;
    EXPECT_GT(fs::file_size(out / "v.mp4"), 1000u);
    size_t entries = 0;
    for (const auto& e : fs::directory_iterator(out)) {
        ++entries;
        if (e.path().filename() != "v.mp4") {
            EXPECT_EQ(ReadAll(e.path()), "mine") << e.path();
        }
    }
    EXPECT_EQ(entries, 5u);
    EXPECT_TRUE(fs::is_empty(temp.path())) << "the temporary folder is removed after the run";
}

}  // namespace

namespace {

// The whole intro as make run records it: every frame in the video, and with --quiet nothing on
// standard error, ffmpeg's own complaints included (a PPM header split across two of the blocks
// ffmpeg reads the pipe in was one, some thousands of frames in).
TEST(CaptureVideoLong, TheWholeIntroIsEveryFrameAndNothingSaid) {
    VORTANE_NEEDS(
        std::system("command -v ffmpeg >/dev/null 2>&1 && command -v ffprobe >/dev/null 2>&1") == 0,
        "ffmpeg");
    TempDir dir;
    // ffmpeg writes to capture's own standard error: the executable, with it in a file.
    const std::string run = "ASAN_OPTIONS=detect_leaks=0 " VORTANE_BINARY_DIR "/capture --out '" +
                            dir.path().string() +
                            "' --video intro.mp4 --quiet --clean-env intro >/dev/null 2>'" +
                            (dir.path() / "err.txt").string() + "'";
    ASSERT_EQ(std::system(run.c_str()), 0) << ReadAll(dir.path() / "err.txt");
    EXPECT_EQ(ReadAll(dir.path() / "err.txt"), "");
    const std::string probe =
        "ffprobe -v error -count_frames -select_streams v:0 -show_entries "
        "stream=nb_read_frames -of csv=p=0 " +
        (dir.path() / "intro.mp4").string() + " > " + (dir.path() / "frames.txt").string();
    ASSERT_EQ(std::system(probe.c_str()), 0);
    EXPECT_EQ(ReadAll(dir.path() / "frames.txt"), "6283\n");
}

}  // namespace
