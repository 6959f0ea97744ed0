// links: host_lib intro_lib reader_lib pc_lib
// capture's segments and chapter table: a run's part named by frames, times or chapters, its
// frames keeping their numbers and its sound the straight run's to the sample.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "host/capture/capture.h"
#include "host/capture/capture_options.h"
#include "host/session/chapters.h"
#include "host/session/programs.h"
#include "host/session/session.h"
#include "tests/support/capture_in_memory.h"
#include "tests/support/lines.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

using testing_support::CaptureRun;

// The fixed options go in front of the caller's, so the program name stays last. They must match
// the settings in IntroOutline, or the frames and times expected there would not be this run's.
CaptureRun Capture(std::vector<std::string> args) {
    args.insert(args.begin(), {"--clean-env", "--env", "ULTRASND=220,1,1,5,5", "--dir",
                               VORTANE_SOURCE_DIR "/intro/music"});
    return testing_support::CaptureInMemory(args);
}

using testing_support::Lines;
using testing_support::ReadAll;

// The intro's outline as capture makes it, for the frames and times the tests expect.
host::RunOutline IntroOutline() {
    host::SessionSettings s;
    s.program = host::FindProgram("intro");
    s.environment = {{"ULTRASND", "220,1,1,5,5"}};
    s.directory = VORTANE_SOURCE_DIR "/intro/music";
    return host::OutlineOf(host::MakeConfig(s, nullptr), s.program->main, {}, 1'000'000);
}

// Byte offset into the sound data, header not counted. Rounding to a whole sample frame comes
// before the multiplication by 4, so an offset never falls inside a stereo 16-bit frame: 45.2 s is
// frame 1,993,320, byte 7,973,280.
size_t WavBytesAt(pc::Time t) {
    return static_cast<size_t>(std::llround(static_cast<double>(t) / pc::kSecond * 44100)) * 4;
}

TEST(CaptureSegments, FramesAndSoundAreTheStraightRunsOwn) {
    testing_support::TempDir dir;
    const std::string out = dir.path().string();
    ASSERT_EQ(
        Capture({"--quiet", "--out", out, "--frames-log", "all.log", "--wav", "all.wav", "intro"})
            .code,
        0);
    // Line i holds frame i + 1, hence the c.first - 1 used as an index below.
    const auto all = Lines(ReadAll(dir.path() / "all.log"));
    // Dropping the 44-byte header lets offsets from WavBytesAt index the sound directly.
    const std::string allSound = ReadAll(dir.path() / "all.wav").substr(44);
    const host::RunOutline outline = IntroOutline();
    // Ties the outline to the real run, since every expected frame and offset below comes from the
    // outline.
    ASSERT_EQ(all.size(), outline.frames);
    const uint64_t tunnel = outline.chapters.Find("tunnel")->firstFrame;
    const uint64_t fan = outline.chapters.Find("fan")->firstFrame;
    struct Case {
        const char* from;
        const char* to;  // "" for the run's end
        uint64_t first, last;
    };
    // A frame number given to --to is included, but a chapter or time is where the segment stops.
    // So "fan" ends at fan - 1, and 1:00 is looked up one tick earlier, leaving out a frame that
    // starts exactly there.
    const Case cases[] = {
        {"tunnel", "fan", tunnel, fan - 1},
        {"1000", "1:00", 1000, outline.FrameAt(60 * pc::kSecond - 1)},
        {"45.2s", "", outline.FrameAt(45'200 * pc::kMillisecond), outline.frames},
        {"2", "2", 2, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.from) + " to " + c.to);
        // Each case writes the same part.log and part.wav, so both must be read before the next
        // case runs.
        std::vector<std::string> args = {"--quiet",      "--out",    out,
                                         "--frames-log", "part.log", "--wav",
                                         "part.wav",     "--png",    std::to_string(c.first),
                                         "--from",       c.from};
        if (*c.to) args.insert(args.end(), {"--to", c.to});
        args.push_back("intro");
        const CaptureRun r = Capture(args);
        ASSERT_EQ(r.code, 0) << r.err;
        const auto part = Lines(ReadAll(dir.path() / "part.log"));
        // Both ends count, so 2 to 2 is one frame. Asserting this first also keeps the index into
        // all within range below.
        ASSERT_EQ(part.size(), c.last - c.first + 1);
        // A log line begins with its frame number, so equal lines also show that the segment did
        // not renumber from 1.
        for (size_t i = 0; i < part.size(); ++i) ASSERT_EQ(part[i], all[c.first - 1 + i]);
        // The number is padded to six digits, as in frame-001000.png; the padding sum holds only
        // up to six digits.
        EXPECT_TRUE(fs::exists(dir.path() /
                               ("frame-" + std::string(6 - std::to_string(c.first).size(), '0') +
                                std::to_string(c.first) + ".png")));
        // The sound from the first frame's start up to the end's.
        const size_t begin = WavBytesAt(outline.TimeOf(c.first));
        // The sound stops where the next frame starts. The last frame has no successor, so there
        // the file's own end is taken.
        const size_t end =
            c.last == outline.frames ? allSound.size() : WavBytesAt(outline.TimeOf(c.last + 1));
        const std::string sound = ReadAll(dir.path() / "part.wav").substr(44);
        ASSERT_EQ(sound.size(), end - begin);
        EXPECT_TRUE(sound == allSound.substr(begin, end - begin));
    }
}

TEST(CaptureSegments, ChapterTableIsTheRunsOwn) {
    const CaptureRun r = Capture({"--chapters", "--vram-mbps", "4", "intro"});
    ASSERT_EQ(r.code, 0) << r.err;
    const auto lines = Lines(r.out);
    host::SessionSettings s;
    s.program = host::FindProgram("intro");
    // Must equal --vram-mbps 4, as the video memory speed changes which frames come out.
    s.vramBytesPerSecond = 4'000'000;
    const auto outline =
        host::OutlineOf(host::MakeConfig(s, nullptr), s.program->main, {}, 1'000'000);
    const auto& chapters = outline.chapters.chapters();
    // One heading, one line per chapter and the closing line.
    ASSERT_EQ(lines.size(), chapters.size() + 2) << r.out;
    EXPECT_EQ(lines[0], "   frame       time  chapter");
    // A literal row pins the layout: frame 3873 starts after 3872 frames of 359200/25175000 s,
    // about 55.25 s.
    EXPECT_EQ(lines[5], "    3873     0:55.2  dot tunnel");
    for (size_t i = 0; i < chapters.size(); ++i) {
        std::istringstream line(lines[i + 1]);
        uint64_t frame = 0;
        std::string time, name;
        // Skipping the blanks here lets getline take a whole name with spaces, such as "dot
        // tunnel".
        line >> frame >> time >> std::ws;
        std::getline(line, name);
        EXPECT_EQ(frame, chapters[i].firstFrame);
        EXPECT_EQ(name, chapters[i].name);
    }
    EXPECT_NE(lines.back().find("(the end)"), std::string::npos);
}

TEST(CaptureSegments, PlacesThatAreNotInTheRunEndWithCode2) {
    // A name may match part of a chapter's title, so "title" is refused as ambiguous.
    const struct {
        std::vector<std::string> args;
        const char* says;
    } cases[] = {
        {{"--from", "nowhere"}, "no chapter \"nowhere\""},
        {{"--from", "title"}, "2 chapters, title cards and title cards again"},
        {{"--from", "fan", "--to", "tunnel"}, "comes before --from fan"},
        {{"--from", "300", "--to", "200"}, "--to 200 comes before --from 300"},
        {{"--from", "999999"}, "past the run's end"},
        {{"--from", "0"}, "frames count from 1"},
        {{"--to", "1:75"}, "bad --to \"1:75\""},
        {{"--from", "-3"}, "bad --from \"-3\""},
        {{"--from", "100", "--stems", "voices"}, "not with --from"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[1]);
        std::vector<std::string> args = c.args;
        // The message is expected even under --quiet.
        args.insert(args.begin(), "--quiet");
        args.push_back("intro");
        const CaptureRun r = Capture(args);
        EXPECT_EQ(r.code, 2);
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    }
}

}  // namespace
