// links: host_lib intro_lib reader_lib pc_lib
// The run's chapters in the exported video (MP4 and Matroska, as a player's chapter menu lists
// them) and as the plain "0:00 name" list of --chapter-list.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "host/capture/capture.h"
#include "tests/support/capture_in_memory.h"
#include "tests/support/needs.h"
#include "tests/support/temp_dir.h"
#include "tests/support/video_decode.h"

namespace {

namespace fs = std::filesystem;
using testing_support::HaveFfmpeg;
using testing_support::Probe;
using testing_support::ReadAll;
using testing_support::TempDir;

using Outcome = testing_support::CaptureRun;
using testing_support::CaptureInMemory;

struct Mark {
    double start;
    std::string title;
};

// The chapters ffprobe reads from a file.
std::vector<Mark> ChaptersOf(const fs::path& video, const fs::path& scratch) {
    std::vector<Mark> marks;
    std::istringstream lines(
        Probe(video, "-show_entries chapter=start_time:chapter_tags=title -of csv=p=0", scratch));
    for (std::string line; std::getline(lines, line);) {
        const size_t comma = line.find(',');
        if (comma == std::string::npos) continue;
        marks.push_back({std::atof(line.c_str()), line.substr(comma + 1)});
    }
    return marks;
}

TEST(VideoChapters, BothContainersListTheRunsChaptersFromTheVideosStart) {
    VORTANE_NEEDS(HaveFfmpeg(), "ffmpeg");
    struct Case {
        std::vector<std::string> args;
        const char* file;
        std::vector<std::string> titles;
        double lastStart;  // seconds into the video
    };
    const Case cases[] = {
        {{"--max-frames", "500"}, "v.mp4", {"start", "title cards", "rainbow row wobble"}, 6.677},
        {{"--max-frames", "500", "--video-codec", "ffv1", "--video-size", "native"},
         "v.mkv",
         {"start", "title cards", "rainbow row wobble"},
         6.677},
        // A segment, up to the frames before the tiled plasma: its first chapter starts it.
        {{"--from", "tunnel", "--to", "tiled plasma"},
         "v.mp4",
         {"dot tunnel", "mirrored fan"},
         9.174},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file + std::string(" ") + c.args.front());
        TempDir dir;
        std::vector<std::string> args = {"--out",       dir.path().string(), "--quiet",
                                         "--clean-env", "--video",           c.file};
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.push_back("intro");
        const Outcome r = CaptureInMemory(args);
        ASSERT_TRUE(r.code == 0 || r.code == host::kStoppedExitCode) << r.err;
        const auto marks = ChaptersOf(dir.path() / c.file, dir.path() / "chapters.txt");
        ASSERT_EQ(marks.size(), c.titles.size());
        for (size_t i = 0; i < marks.size(); ++i) {
            EXPECT_EQ(marks[i].title, c.titles[i]) << i;
            if (i > 0) {
                EXPECT_GT(marks[i].start, marks[i - 1].start) << i;
            }
        }
        EXPECT_EQ(marks.front().start, 0);
        EXPECT_NEAR(marks.back().start, c.lastStart, 0.02);
    }
}

TEST(VideoChapters, ThePlainListIsOneChapterALineFromZero) {
    struct Case {
        std::vector<std::string> args;
        const char* list;
        int code;
    };
    const Case cases[] = {
        // The text screen before the first picture lasts under a second: at 0:00 the title
        // cards stand for it.
        {{"intro"},
         "0:00 title cards\n0:06 rainbow row wobble\n0:16 square plasma\n0:35 dot tunnel\n"
         "0:45 mirrored fan\n0:51 tiled plasma\n0:58 sliding credits\n1:23 title cards again\n",
         0},
        {{"--from", "tunnel", "--to", "tiled plasma", "intro"},
         "0:00 dot tunnel\n0:09 mirrored fan\n",
         0},
        // The reader has none, and waits for keys: said, and it ends.
        {{"reader"}, "", 1},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"--clean-env", "--chapter-list"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const Outcome r = CaptureInMemory(args);
        EXPECT_EQ(r.code, c.code) << c.args.front() << r.err;
        EXPECT_EQ(r.out, c.list) << c.args.front();
        if (c.code != 0) {
            EXPECT_NE(r.err.find("has no chapters"), std::string::npos) << r.err;
        }
    }
}

}  // namespace
