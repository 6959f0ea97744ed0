// Chapters: where the intro's parts begin, as the run itself reports them, and finding them.
// links: host_lib intro_lib reader_lib pc_lib
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "host/session/chapters.h"
#include "intro/intro.h"
#include "pc/machine.h"
#include "reader/screen.h"

namespace {

// Keeps the chapters, with what had reached the host when each was reported, and every frame's
// mode.
class ChapterHost : public pc::Host {
  public:
    void FrameBegins(pc::Machine& m, uint64_t number) override { beganAt.push_back(m.Now()); }
    void FrameDone(const pc::Frame& f) override {
        graphics.push_back(f.graphics);
        lastDone = f.number;
    }
    void ChapterBegins(pc::Machine& m, std::string_view name) override {
        table.Note(m, name);
        doneBefore.push_back(lastDone);
    }
    host::ChapterTable table;
    std::vector<uint64_t> doneBefore;  // the last frame handed on before each chapter began
    std::vector<pc::Time> beganAt;     // when the host heard each frame begin (frame 1 first)
    std::vector<bool> graphics;        // by frame number - 1
    uint64_t lastDone = 0;
};

struct IntroChapters {
    explicit IntroChapters(double mbps) {
        pc::Config c;
        c.costs.vramBytesPerSecond = static_cast<int64_t>(mbps * 1e6);
        c.pictures = false;
        // Without the module: silent, with the same timing, and quicker.
        c.directory = std::filesystem::temp_directory_path() / "vortane-chapters-no-module";
        std::filesystem::create_directories(c.directory);
        c.stdoutToScreen = true;
        pc::Machine m(c);
        m.SetHost(&host);
        m.Run(intro::Main);
    }
    const host::Chapter& Named(const std::string& name) const {
        const host::Chapter* c = host.table.Find(name);
        EXPECT_NE(c, nullptr) << name;
        return *c;
    }
    uint64_t Length(const std::string& name, const std::string& next) const {
        return Named(next).firstFrame - Named(name).firstFrame;
    }
    ChapterHost host;
};

const std::vector<std::string> kIntroChapters = {
    "start",        "title cards",  "rainbow row wobble", "square plasma",     "dot tunnel",
    "mirrored fan", "tiled plasma", "sliding credits",    "title cards again", "farewell",
};

class IntroChaptersAtSpeed : public ::testing::TestWithParam<double> {};

TEST_P(IntroChaptersAtSpeed, FallWhereTheRunShowsThem) {
    IntroChapters run(GetParam());
    const auto& chapters = run.host.table.chapters();
    std::vector<std::string> names;
    for (const host::Chapter& c : chapters) names.push_back(c.name);
    ASSERT_EQ(names, kIntroChapters);
    for (size_t i = 0; i < chapters.size(); ++i) {
        const host::Chapter& c = chapters[i];
        SCOPED_TRACE(c.name);
        // The chapter's first frame is the first one not yet handed on when it began.
        EXPECT_EQ(c.firstFrame, run.host.doneBefore[i] + 1);
        if (i > 0) {
            EXPECT_GT(c.firstFrame, chapters[i - 1].firstFrame);
        }
        // The farewell's frame is cut short by the program's exit: it is the one after the last.
        if (c.name == "farewell") {
            EXPECT_EQ(c.firstFrame, run.host.lastDone + 1);
            continue;
        }
        // That frame begins within a frame's time of the chapter (before it when the chapter
        // began while its picture was being drawn; after, or at a mode set, otherwise).
        ASSERT_LE(c.firstFrame, run.host.beganAt.size());
        const pc::Time heard = run.host.beganAt[c.firstFrame - 1];
        EXPECT_LT(std::abs(heard - c.start), 15 * pc::kMillisecond);
    }
    // The mode sets bracket the pictures: the title cards begin at most a frame after the mode
    // set's cleared screen (the set and the music's start take their time), and the farewell
    // after the one frame of cleared text screen the mode set waits through.
    const auto& graphics = run.host.graphics;
    const uint64_t titles = run.Named("title cards").firstFrame;
    const uint64_t farewell = run.Named("farewell").firstFrame;
    uint64_t firstGraphics = 1;
    while (firstGraphics <= graphics.size() && !graphics[firstGraphics - 1]) ++firstGraphics;
    EXPECT_EQ(run.Named("start").firstFrame, 1u);
    EXPECT_GE(titles, firstGraphics);
    EXPECT_LE(titles, firstGraphics + 2);
    ASSERT_GE(farewell, 3u);
    EXPECT_TRUE(graphics[farewell - 3]);
    EXPECT_FALSE(graphics[farewell - 2]);
    // The paced effects keep their own frame counts, with the steps between effects after them.
    // (a retrace or two, one more where a copy of the letterbox outlasts a frame).
    EXPECT_GE(run.Length("dot tunnel", "mirrored fan"), 640u);
    EXPECT_LE(run.Length("dot tunnel", "mirrored fan"), 645u);
    EXPECT_GE(run.Length("tiled plasma", "sliding credits"), 512u);
    EXPECT_LE(run.Length("tiled plasma", "sliding credits"), 516u);
}

INSTANTIATE_TEST_SUITE_P(VramSpeeds, IntroChaptersAtSpeed, ::testing::Values(4.0, 8.0, 16.0));

TEST(IntroChapters, MoveWithTheVideoMemorySpeed) {
    const IntroChapters slow(4), normal(8), fast(16);
    // The unpaced effects last as long as their drawing takes: half the speed, twice the frames.
    for (const auto& [name, next] :
         {std::pair<std::string, std::string>{"square plasma", "dot tunnel"},
          {"mirrored fan", "tiled plasma"}}) {
        SCOPED_TRACE(name);
        const double n = static_cast<double>(normal.Length(name, next));
        EXPECT_NEAR(slow.Length(name, next) / n, 2.0, 0.03);
        EXPECT_NEAR(fast.Length(name, next) / n, 0.5, 0.03);
    }
    // The paced ones do not move (but for a frame where the timer's phase against the beam
    // differs), so everything after the fan starts that much earlier or later.
    for (const auto& [name, next] :
         {std::pair<std::string, std::string>{"dot tunnel", "mirrored fan"},
          {"sliding credits", "title cards again"}}) {
        SCOPED_TRACE(name);
        EXPECT_NEAR(static_cast<double>(slow.Length(name, next)), fast.Length(name, next), 1.0);
    }
    EXPECT_GT(slow.Named("farewell").firstFrame, normal.Named("farewell").firstFrame);
    EXPECT_LT(fast.Named("farewell").firstFrame, normal.Named("farewell").firstFrame);
}

// The quick run a viewer makes to know the run's length and chapters ahead gives those of the run
// itself, with its pictures and its tune.
TEST(RunOutline, TheQuickRunHasTheFullRunsChaptersAndLength) {
    pc::Config c;
    c.directory = VORTANE_SOURCE_DIR "/intro/music";  // with VORTANE.MOD: the card plays
    c.stdoutToHost = true;
    ChapterHost full;
    pc::Time fullEnd = 0;
    {
        pc::Machine m(c);
        m.SetHost(&full);
        m.Run(intro::Main);
        fullEnd = m.Now();
    }
    const host::RunOutline outline = host::OutlineOf(c, intro::Main, {}, 100000);
    EXPECT_FALSE(outline.stopped);
    EXPECT_EQ(outline.frames, full.lastDone);
    EXPECT_EQ(outline.end, fullEnd);
    const auto& quick = outline.chapters.chapters();
    ASSERT_EQ(quick.size(), full.table.chapters().size());
    for (size_t i = 0; i < quick.size(); ++i) {
        EXPECT_EQ(quick[i].name, full.table.chapters()[i].name);
        // The farewell, begun as the run's last frame was handed on, starts on that frame.
        EXPECT_EQ(quick[i].firstFrame, std::min(full.table.chapters()[i].firstFrame, full.lastDone))
            << quick[i].name;
        EXPECT_EQ(quick[i].start, full.table.chapters()[i].start) << quick[i].name;
    }
}

TEST(RunOutline, KeysEndTheReaderAndWithoutThemTheLimitStopsIt) {
    pc::Config c;
    for (const char* script : {"60:Esc", "60r:Esc"}) {
        SCOPED_TRACE(script);
        std::vector<host::ScriptedKey> esc;
        std::string error;
        ASSERT_TRUE(host::ParseKeyScript(script, esc, &error)) << error;
        const host::RunOutline left = host::OutlineOf(c, reader::Main, esc, 2000);
        EXPECT_FALSE(left.stopped);
        EXPECT_GT(left.frames, 60u);
        EXPECT_LT(left.frames, 2000u);
        EXPECT_TRUE(left.chapters.empty());  // the reader names no parts
    }
    const host::RunOutline waiting = host::OutlineOf(c, reader::Main, {}, 300);
    EXPECT_TRUE(waiting.stopped);
    EXPECT_EQ(waiting.frames, 300u);
}

// A small table by hand: finding a chapter, and where next and previous go.
host::ChapterTable Table() {
    host::ChapterTable t;
    t.Add({"start", 1, 0});
    t.Add({"dot tunnel", 100, 0});
    t.Add({"mirrored fan", 200, 0});
    t.Add({"title cards", 300, 0});
    t.Add({"title cards again", 400, 0});
    return t;
}

TEST(ChapterTable, FindsByWholeNameOrAWordOnlyOneHas) {
    const host::ChapterTable t = Table();
    const struct {
        const char* asked;
        const char* found;  // nullptr: none
    } cases[] = {
        {"dot tunnel", "dot tunnel"},
        {"Dot Tunnel", "dot tunnel"},
        {"tunnel", "dot tunnel"},
        {"FAN", "mirrored fan"},
        {"title cards", "title cards"},  // a whole name wins over the longer one sharing it
        {"again", "title cards again"},
        {"cards", nullptr},  // two chapters have it
        {"tun", nullptr},
        {"", nullptr},
        {"dot  tunnel", nullptr},
    };
    for (const auto& c : cases) {
        const host::Chapter* found = t.Find(c.asked);
        if (!c.found) {
            EXPECT_EQ(found, nullptr) << c.asked;
        } else {
            ASSERT_NE(found, nullptr) << c.asked;
            EXPECT_EQ(found->name, c.found) << c.asked;
        }
    }
}

TEST(ChapterTable, NextAndPreviousGoAsATrackPlayersDo) {
    const host::ChapterTable t = Table();
    const struct {
        uint64_t frame;
        const char* at;
        const char* next;
        const char* previous;
    } cases[] = {
        {1, "start", "dot tunnel", nullptr},
        {99, "start", "dot tunnel", "start"},
        {100, "dot tunnel", "mirrored fan", "start"},       // at a start: the one before
        {150, "dot tunnel", "mirrored fan", "dot tunnel"},  // inside: back to its own start
        {400, "title cards again", nullptr, "title cards"},
        {9999, "title cards again", nullptr, "title cards again"},
    };
    auto name = [](const host::Chapter* c) { return c ? c->name : std::string("(none)"); };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.frame);
        EXPECT_EQ(name(t.At(c.frame)), c.at);
        EXPECT_EQ(name(t.Next(c.frame)), c.next ? c.next : "(none)");
        EXPECT_EQ(name(t.Previous(c.frame)), c.previous ? c.previous : "(none)");
    }
    EXPECT_EQ(t.At(0), nullptr);
    EXPECT_EQ(host::ChapterTable().Next(1), nullptr);
}

}  // namespace
