// links: host_lib intro_lib reader_lib pc_lib
// Places in a run as a user names them (--from, --to): their forms at the edges, one rule for a
// place past the run's end, chapter words that several chapters share, and the outline that
// finds them running only as far as it must.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "host/capture/capture.h"
#include "host/capture/capture_options.h"
#include "host/session/chapters.h"
#include "host/session/position.h"
#include "host/session/programs.h"
#include "host/session/session.h"
#include "reader/screen.h"
#include "tests/support/capture_in_memory.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

TEST(Positions, EachFormAtItsEdges) {
    using Kind = host::RunPosition::Kind;
    const std::string lastFrame = std::to_string(host::kMaxRunFrame);
    const std::string pastFrame = std::to_string(host::kMaxRunFrame + 1);
    const struct {
        std::string text;
        bool ok;
        Kind kind;
        double seconds;  // for a time
    } cases[] = {
        {"1", true, Kind::Frame, 0},
        {"0", false, Kind::Frame, 0},
        {lastFrame, true, Kind::Frame, 0},
        {pastFrame, false, Kind::Frame, 0},
        {"0s", true, Kind::Time, 0},
        {"45.25s", true, Kind::Time, 45.25},
        {"1000000s", true, Kind::Time, 1e6},
        {"1000000.001s", false, Kind::Time, 0},
        {"9300000s", false, Kind::Time, 0},  // past what machine time holds in 64 bits
        {".5s", false, Kind::Time, 0},
        {"1e3s", true, Kind::Chapter, 0},  // a letter in it: a name, of no chapter
        {"5.s", false, Kind::Time, 0},
        {"s", false, Kind::Time, 0},
        {"0:00", true, Kind::Time, 0},
        {"0:59.999", true, Kind::Time, 59.999},
        {"0:60", false, Kind::Time, 0},
        {"0:5", false, Kind::Time, 0},
        {"1:05.3", true, Kind::Time, 65.3},
        {"16666:40", true, Kind::Time, 1e6},
        {"16666:40.1", false, Kind::Time, 0},
        {"153722868:00", false, Kind::Time, 0},
        {"99999999999:00", false, Kind::Time, 0},
        {"99999999999999999999:00", false, Kind::Time, 0},  // past 64 bits
        {"1:02:05.3", true, Kind::Time, 3725.3},            // as the chapter table writes hours
        {"277:46:40", true, Kind::Time, 1e6},
        {"277:46:40.1", false, Kind::Time, 0},
        {"1:60:00", false, Kind::Time, 0},
        {"1:5:00", false, Kind::Time, 0},
        {"1:05:00:00", false, Kind::Time, 0},
        {"tunnel", true, Kind::Chapter, 0},
        {"-3", false, Kind::Chapter, 0},
        {"", false, Kind::Chapter, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        host::RunPosition p;
        std::string error;
        ASSERT_EQ(host::ParsePosition(c.text, p, &error), c.ok) << error;
        if (!c.ok) {
            EXPECT_FALSE(error.empty());
            continue;
        }
        EXPECT_EQ(p.kind, c.kind);
        if (c.kind == Kind::Time) {
            EXPECT_NEAR(p.seconds, c.seconds, 1e-9);
        }
    }
}

// Ten frames a second apart, the run ending half a second into the last, with chapters two of
// which share a word.
host::RunOutline HandOutline(bool cutShort) {
    host::RunOutline o;
    for (int i = 0; i < 10; ++i) o.frameStarts.push_back(i * pc::kSecond);
    o.frames = 10;
    o.end = 9 * pc::kSecond + pc::kSecond / 2;
    o.cutShort = cutShort;
    o.chapters.Add({"start", 1, 0});
    o.chapters.Add({"square plasma", 3, 0});
    o.chapters.Add({"tiled plasma", 6, 0});
    o.chapters.Add({"farewell", 10, 0});
    return o;
}

TEST(Positions, OneRuleForAPlacePastTheRunsEnd) {
    const struct {
        const char* text;
        bool cutShort;
        bool ok;
        uint64_t frame;      // the segment's first frame
        const char* reason;  // part of the message
    } cases[] = {
        {"10", false, true, 10, ""},
        {"11", false, false, 0, "11 is past the run's end (10 frames, 0:09.5)"},
        {"11", true, true, 11, ""},  // the outline stopped short of the end: not known to be past
        {"9.5s", false, true, 10, ""},  // the last frame is on screen up to the end
        {"9.500000001s", false, false, 0, "past the run's end"},
        {"0:09.0", false, true, 10, ""},
        {"0:08.999", false, true, 9, ""},
        {"square", false, true, 3, ""},
        {"farewell", false, true, 10, ""},
        {"plasma", false, false, 0,
         "\"plasma\" is a word of 2 chapters, square plasma and tiled plasma: name one whole"},
        {"nowhere", false, false, 0, "no chapter \"nowhere\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        host::RunPosition p;
        ASSERT_TRUE(host::ParsePosition(c.text, p, nullptr));
        uint64_t frame = 0;
        std::string error;
        EXPECT_EQ(host::StartFrame(p, HandOutline(c.cutShort), frame, &error), c.ok) << error;
        if (c.ok) {
            EXPECT_EQ(frame, c.frame);
        } else {
            EXPECT_NE(error.find(c.reason), std::string::npos) << error;
        }
    }
    // A run with no frames at all has no time in it either.
    host::RunOutline empty;
    host::RunPosition zero;
    ASSERT_TRUE(host::ParsePosition("0s", zero, nullptr));
    uint64_t frame = 0;
    EXPECT_FALSE(host::StartFrame(zero, empty, frame, nullptr));
}

TEST(Positions, AnEndBeforeTheFirstFrameIsRefused) {
    const struct {
        const char* text;
        bool ok;
        uint64_t frame;
    } cases[] = {
        {"0s", false, 0},  // frame 1 begins at 0: nothing comes before
        {"0.000000000001s", true, 1},
        {"1s", true, 1},
        {"1.000000000001s", true, 2},
        {"square", true, 2},
        {"start", false, 0},
        {"1000s", true, 10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        host::RunPosition p;
        ASSERT_TRUE(host::ParsePosition(c.text, p, nullptr));
        uint64_t frame = 0;
        std::string error;
        EXPECT_EQ(host::EndFrame(p, HandOutline(false), frame, &error), c.ok) << error;
        if (c.ok) {
            EXPECT_EQ(frame, c.frame);
        }
    }
}

// The reader waits for keys without end: its outline stops as soon as it knows enough.
TEST(RunOutlineStops, AtTheFrameOrTimeAskedAndAtTheLimits) {
    pc::Config c;
    host::OutlineStops frames;
    frames.enough = [](const host::RunOutline& o, pc::Time) { return o.frames >= 100; };
    const host::RunOutline atFrame = host::OutlineOf(c, reader::Main, {}, frames);
    EXPECT_TRUE(atFrame.cutShort);
    EXPECT_FALSE(atFrame.stopped);
    EXPECT_EQ(atFrame.frames, 100u);
    EXPECT_EQ(atFrame.frameStarts.size(), 100u);

    host::OutlineStops time;
    time.enough = [](const host::RunOutline&, pc::Time now) { return now > 2 * pc::kSecond; };
    const host::RunOutline atTime = host::OutlineOf(c, reader::Main, {}, time);
    EXPECT_TRUE(atTime.cutShort);
    ASSERT_FALSE(atTime.frameStarts.empty());
    EXPECT_LE(atTime.frameStarts.back(), 2 * pc::kSecond);
    EXPECT_GT(atTime.end, 2 * pc::kSecond);
    EXPECT_EQ(atTime.frames, atTime.frameStarts.size());

    // --seconds ends the run with the first frame done at that time, as capture's run does.
    host::OutlineStops limit;
    limit.maxTime = pc::kSecond;
    limit.maxFrames = 500;  // a backstop, far past the second
    const host::RunOutline atLimit = host::OutlineOf(c, reader::Main, {}, limit);
    EXPECT_TRUE(atLimit.stopped);
    EXPECT_LT(atLimit.frames, 80u);
    EXPECT_FALSE(atLimit.cutShort);
    EXPECT_GE(atLimit.end, pc::kSecond);
    EXPECT_LT(atLimit.end - pc::kSecond, pc::kSecond / 70);
}

using testing_support::CaptureRun;

CaptureRun Capture(std::vector<std::string> args) {
    args.insert(args.begin(), {"--quiet", "--clean-env", "--env", "ULTRASND=220,1,1,5,5", "--dir",
                               VORTANE_SOURCE_DIR "/intro/music"});
    return testing_support::CaptureInMemory(args);
}

size_t LinesOf(const fs::path& p) {
    const std::string text = testing_support::ReadAll(p);
    return static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
}

TEST(CapturePlaces, RefusedBeforeAnythingIsWritten) {
    testing_support::TempDir dir;
    const std::string out = dir.path().string();
    const struct {
        std::vector<std::string> args;
        const char* says;
    } cases[] = {
        {{"--from", "7000", "intro"}, "--from 7000 is past the run's end (6283 frames, 1:29.6)"},
        {{"--from", "2:00.0", "intro"}, "--from 2:00.0 is past the run's end"},
        {{"--from", "9999:00.0", "intro"}, "--from 9999:00.0 is past the run's end"},
        {{"--max-frames", "100", "--from", "101", "intro"}, "--from 101 is past the run's end"},
        {{"--keys", "20:Esc", "--from", "300", "reader"}, "--from 300 is past the run's end"},
        {{"--from", "tunnel", "reader"}, "--from tunnel: the reader has no chapters"},
        {{"--to", "fan", "reader"}, "--to fan: the reader has no chapters"},
        {{"--chapters", "reader"}, "the reader has no chapters"},
        {{"--from", "plasma", "intro"}, "2 chapters, square plasma and tiled plasma"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.says);
        std::vector<std::string> args = {"--out", out, "--frames-log", "f.log", "--wav", "w.wav"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const CaptureRun r = Capture(args);
        EXPECT_EQ(r.code, 2);
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "") << "the program ran";
        EXPECT_FALSE(fs::exists(dir.path() / "f.log"));
        EXPECT_FALSE(fs::exists(dir.path() / "w.wav"));
    }
}

// The frames of the reader's run from the one on screen at `from` seconds to the last one begun
// before `to`.
size_t ReaderFramesBetween(int from, int to) {
    const host::RunOutline o = host::OutlineOf(pc::Config{}, reader::Main, {}, 300);
    const uint64_t first = o.FrameAt(from * pc::kSecond);
    const auto last = static_cast<uint64_t>(
        std::lower_bound(o.frameStarts.begin(), o.frameStarts.end(), to * pc::kSecond) -
        o.frameStarts.begin());
    return static_cast<size_t>(last - first + 1);
}

TEST(CapturePlaces, AtTheRunsLastFrameAndOnTheReaderWithoutEnd) {
    testing_support::TempDir dir;
    const fs::path log = dir.path() / "f.log";
    const struct {
        std::vector<std::string> args;
        size_t lines;
    } cases[] = {
        {{"--from", "6283", "intro"}, 1},
        {{"--from", "farewell", "intro"}, 1},  // the last frame, the text screen
        {{"--max-frames", "100", "--from", "100", "intro"}, 1},
        {{"--from", "50", "--max-frames", "60", "reader"}, 11},
        {{"--from", "0:01.0", "--to", "0:02.0", "reader"}, ReaderFramesBetween(1, 2)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[1]);
        std::vector<std::string> args = {"--frames-log", log.string()};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const CaptureRun r = Capture(args);
        EXPECT_TRUE(r.code == 0 || r.code == 124) << r.code << r.err;
        EXPECT_EQ(LinesOf(log), c.lines);
    }
}

TEST(CapturePlaces, TheIntrosLastFrameIsInItsFarewellChapter) {
    host::SessionSettings s;
    s.program = host::FindProgram("intro");
    const host::RunOutline outline =
        host::OutlineOf(host::MakeConfig(s, nullptr), s.program->main, {}, 1'000'000);
    ASSERT_NE(outline.chapters.At(outline.frames), nullptr);
    EXPECT_EQ(outline.chapters.At(outline.frames)->name, "farewell");
    EXPECT_EQ(outline.chapters.At(outline.frames - 1)->name, "title cards again");
}

}  // namespace
