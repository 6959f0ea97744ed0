// links: host_lib intro_lib reader_lib pc_lib
// The viewer's controls over a run: where each seek lands, the pause and its steps, the speeds,
// and the overlay drawn over a copy of the picture, never into the frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "host/frames/overlay.h"
#include "host/session/chapters.h"
#include "host/session/viewer.h"
#include "intro/intro.h"
#include "pc/machine.h"

namespace {

using host::Control;
using host::ControlAction;

const host::RunOutline& IntroOutline() {
    static const host::RunOutline outline = [] {
        pc::Config c;
        return host::OutlineOf(c, intro::Main, {}, 1'000'000);
    }();
    return outline;
}

double Seconds(uint64_t frame) {
    return static_cast<double>(IntroOutline().TimeOf(frame)) / pc::kSecond;
}

constexpr double kFrame = 1 / 70.086;

TEST(ViewerSeeks, LandWhereTheControlSays) {
    const host::RunOutline& o = IntroOutline();
    const uint64_t plasma = o.chapters.Find("square plasma")->firstFrame;
    const uint64_t tunnel = o.chapters.Find("dot tunnel")->firstFrame;
    const uint64_t wobble = o.chapters.Find("rainbow")->firstFrame;
    const uint64_t inside = plasma + 400;  // inside the square plasma
    struct Case {
        Control control;
        int value;
        uint64_t from;
        double seconds;  // where it lands, in the run's seconds; < 0: the frame in `frame`
        uint64_t frame;
    };
    const Case cases[] = {
        {Control::Back5Seconds, 0, inside, Seconds(inside) - 5, 0},
        {Control::Forward5Seconds, 0, inside, Seconds(inside) + 5, 0},
        {Control::Back1Minute, 0, inside + 4000, Seconds(inside + 4000) - 60, 0},
        {Control::Forward1Minute, 0, inside, Seconds(inside) + 60, 0},
        {Control::Rewind, 0, inside, Seconds(inside) - 1, 0},
        {Control::ToTenth, 5, inside, Seconds(o.frames) / 2, 0},
        // Kept inside the run: before its start, past its last frame.
        {Control::Back1Minute, 0, inside, -1, 1},
        {Control::Forward1Minute, 0, o.frames - 100, -1, o.frames},
        {Control::ToStart, 0, inside, -1, 1},
        {Control::ToTenth, 0, inside, -1, 1},
        {Control::NextChapter, 0, inside, -1, tunnel},
        // Previous from inside a chapter: its own start; from its start: the one before.
        {Control::PreviousChapter, 0, inside, -1, plasma},
        {Control::PreviousChapter, 0, plasma, -1, wobble},
        {Control::StepBack, 0, inside, -1, inside - 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(static_cast<int>(c.control)) + " from " +
                     std::to_string(c.from));
        host::Viewer v(o, false);
        const auto e = v.Act({c.control, c.value}, c.from, 0);
        ASSERT_TRUE(e.seekTo.has_value());
        if (c.seconds >= 0) {
            EXPECT_NEAR(Seconds(*e.seekTo), c.seconds, kFrame);
        } else {
            EXPECT_EQ(*e.seekTo, c.frame);
        }
    }
    // The last chapter (the farewell) begins past the last frame: next from the credits goes to
    // the last frame there is; from the last frame there is nowhere further.
    host::Viewer v(o, false);
    EXPECT_EQ(v.Act({Control::NextChapter}, o.chapters.Find("again")->firstFrame, 0).seekTo,
              o.frames);
    EXPECT_FALSE(v.Act({Control::NextChapter}, o.frames, 0).seekTo.has_value());
}

TEST(ViewerSeeks, AMoveAndItsOppositeComeBackToTheSameFrame) {
    const host::RunOutline& o = IntroOutline();
    host::Viewer v(o, false);
    for (const uint64_t from : {1800u, 2150u, 3001u, 4500u}) {
        for (const double seconds : {5.0, -5.0, 60.0, -60.0, 1.0, -1.0}) {
            const uint64_t there = v.Moved(from, seconds);
            if (there == 1 || there == o.frames) continue;  // kept inside the run
            EXPECT_EQ(v.Moved(there, -seconds), from) << from << " by " << seconds << " s";
            EXPECT_NEAR(Seconds(there) - Seconds(from), seconds, kFrame / 2 + 1e-9);
        }
    }
}

TEST(ViewerSeeks, WithoutAnOutlineCountTheVgasFrames) {
    host::Viewer v(host::RunOutline{}, true);
    EXPECT_EQ(v.Act({Control::Back5Seconds}, 1000, 0).seekTo, 1000u - 350);
    EXPECT_EQ(v.Act({Control::Forward1Minute}, 1000, 0).seekTo, 1000u + 4205);
    EXPECT_EQ(v.Act({Control::Back5Seconds}, 100, 0).seekTo, 1u);
    EXPECT_FALSE(v.Act({Control::NextChapter}, 100, 0).seekTo.has_value());
    EXPECT_FALSE(v.Act({Control::ToTenth, 5}, 100, 0).seekTo.has_value());
}

TEST(ViewerPlay, PauseStepsAndSpeeds) {
    host::Viewer v(IntroOutline(), false);
    EXPECT_TRUE(v.normalSpeed());
    // A step while playing pauses first; each step after lets one frame through.
    v.Act({Control::StepForward}, 10, 0);
    EXPECT_TRUE(v.paused());
    EXPECT_FALSE(v.TakeStep());
    v.Act({Control::StepForward}, 10, 0);
    v.Act({Control::StepForward}, 10, 0);
    EXPECT_TRUE(v.TakeStep());
    EXPECT_TRUE(v.TakeStep());
    EXPECT_FALSE(v.TakeStep());
    // A step back stays paused.
    v.Act({Control::StepBack}, 10, 0);
    EXPECT_TRUE(v.paused());
    v.Act({Control::PauseResume}, 9, 0);
    EXPECT_FALSE(v.paused());
    // Slow motion goes round 1/2, 1/4, 1/8; fast forward lasts while held.
    std::vector<int> divisors;
    for (int i = 0; i < 4; ++i) {
        v.Act({Control::Slower}, 9, 0);
        divisors.push_back(v.slowDivisor());
    }
    EXPECT_EQ(divisors, (std::vector<int>{2, 4, 8, 2}));
    EXPECT_FALSE(v.normalSpeed());
    v.Act({Control::NormalSpeed}, 9, 0);
    EXPECT_EQ(v.slowDivisor(), 1);
    // Normal speed is the speed a run goes on at: a pause stays.
    v.Act({Control::PauseResume}, 9, 0);
    v.Act({Control::NormalSpeed}, 9, 0);
    EXPECT_TRUE(v.paused());
    v.Act({Control::PauseResume}, 9, 0);
    v.Act({Control::FastForward, 0, true}, 9, 0);
    EXPECT_TRUE(v.fastForward());
    v.Released(Control::FastForward, 5);
    EXPECT_TRUE(v.normalSpeed());
}

TEST(ViewerPlay, TheSoundsLevelGoesBySteps) {
    host::Viewer v(IntroOutline(), false);
    struct Case {
        Control control;
        int volume;
        bool muted;
    };
    const Case cases[] = {
        {Control::Softer, 90, false}, {Control::Mute, 90, true},
        {Control::Mute, 90, false},   {Control::Louder, 100, false},
        {Control::Mute, 100, true},   {Control::Louder, 110, false},  // a step unmutes
    };
    for (const Case& c : cases) {
        v.Act({c.control}, 10, 0);
        EXPECT_EQ(v.volume(), c.volume);
        EXPECT_EQ(v.muted(), c.muted);
    }
    for (int i = 0; i < 30; ++i) v.Act({Control::Louder}, 10, 0);
    EXPECT_EQ(v.volume(), 200);
    for (int i = 0; i < 30; ++i) v.Act({Control::Softer}, 10, 0);
    EXPECT_EQ(v.volume(), 0);
    EXPECT_EQ(v.Overlay(10, 0, 0).volume, 0);
}

TEST(ViewerOverlay, ShowsAMomentAfterAControlAndSaysWhereTheRunIs) {
    const host::RunOutline& o = IntroOutline();
    host::Viewer v(o, false);
    EXPECT_FALSE(v.overlayVisible(0));
    const uint64_t tunnel = o.chapters.Find("tunnel")->firstFrame;
    v.Act({Control::PauseResume}, tunnel + 5, 1000);
    EXPECT_TRUE(v.overlayVisible(1000 + host::OverlayTimer::kShownMs - 1));
    EXPECT_FALSE(v.overlayVisible(1000 + host::OverlayTimer::kShownMs));
    const host::OverlayState s = v.Overlay(tunnel + 5, o.TimeOf(tunnel + 5), 1000);
    EXPECT_EQ(s.chapter, "dot tunnel");
    EXPECT_EQ(s.state, host::PlayState::Paused);
    EXPECT_EQ(s.totalFrames, o.frames);
    EXPECT_EQ(s.chapterFrames.size(), o.chapters.chapters().size());
    EXPECT_NEAR(s.totalSeconds, static_cast<double>(o.end) / pc::kSecond, 1e-9);
    // The help key keeps it up, with the keys.
    v.Act({Control::Help}, tunnel + 5, 1000);
    EXPECT_TRUE(v.overlayVisible(100000));
    const std::vector<host::HelpLine> help = v.Overlay(tunnel, 0, 100000).help;
    ASSERT_FALSE(help.empty());
    // Quitting closes the list, after the digits and the speeds.
    EXPECT_EQ(help.back().what, "quit");
    EXPECT_NE(help.back().keys.find("Esc"), std::string::npos);
    // The beam's pictures after the program's end are the run's last frame.
    EXPECT_EQ(v.Overlay(o.frames + 2, o.end, 0).frame, o.frames);
}

TEST(ViewerOverlay, AProgramWithoutAnOutlineHasABarOfTheSessionSoFar) {
    host::Viewer v(host::RunOutline{}, true);
    v.Reached(700, 10 * pc::kSecond);
    v.Reached(300, 4 * pc::kSecond);  // sought back: the session went further before
    const host::OverlayState s = v.Overlay(300, 4 * pc::kSecond, 0);
    EXPECT_TRUE(s.sessionSoFar);
    EXPECT_EQ(s.totalFrames, 700u);
    EXPECT_NEAR(s.totalSeconds, 10, 1e-9);
    EXPECT_EQ(s.frame, 300u);
}

TEST(ViewerOverlay, IsDrawnOverACopyTwiceTheSizeOfMode13h) {
    std::vector<uint8_t> frame(320 * 200 * 3);
    for (size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<uint8_t>(i * 7);
    const std::vector<uint8_t> before = frame;
    host::OverlayState s;
    s.frame = 3000;
    s.totalFrames = 6000;
    s.chapter = "dot tunnel";
    std::vector<uint8_t> out;
    int w = 0, h = 0;
    host::ComposeOverlay(frame.data(), 320, 200, s, out, w, h);
    EXPECT_EQ(frame, before);
    ASSERT_EQ(w, 640);
    ASSERT_EQ(h, 400);
    // Above the overlay's band the copy is the frame, each pixel a 2x2 block.
    for (int y : {0, 1, 100, 201}) {
        for (int x : {0, 1, 319 * 2, 319 * 2 + 1}) {
            const uint8_t* p = &out[(static_cast<size_t>(y) * 640 + x) * 3];
            const uint8_t* q = &frame[(static_cast<size_t>(y / 2) * 320 + x / 2) * 3];
            EXPECT_TRUE(p[0] == q[0] && p[1] == q[1] && p[2] == q[2]) << x << "," << y;
        }
    }
    // The band at the bottom is the overlay's.
    const uint8_t* bar = &out[(static_cast<size_t>(host::LayoutFor(640, 400).barY) * 640 + 8) * 3];
    EXPECT_EQ(bar[0] << 16 | bar[1] << 8 | bar[2], static_cast<int>(host::kOverlayPlayed));
    // A text mode's screen is full to its last row (the reader's status line, the game's
    // score): the band goes below it, and every row of the picture stays as it was.
    for (const int lines : {400, 350}) {
        std::vector<uint8_t> text(720 * lines * 3);
        for (size_t i = 0; i < text.size(); ++i) text[i] = static_cast<uint8_t>(i * 13 + 1);
        host::ComposeOverlay(text.data(), 720, lines, s, out, w, h);
        EXPECT_EQ(w, 720);
        const host::OverlayLayout l = host::LayoutFor(w, h);
        EXPECT_EQ(l.bandTop, lines);
        ASSERT_GE(out.size(), text.size());
        EXPECT_TRUE(std::equal(text.begin(), text.end(), out.begin())) << lines << " lines";
        // With only the help panel up, nothing is added.
        host::OverlayState help = s;
        help.showBar = false;
        help.showHelp = true;
        help.help = host::HelpLines(true);
        host::ComposeOverlay(text.data(), 720, lines, help, out, w, h);
        EXPECT_EQ(h, lines);
    }
}

// Where a point of the picture a front-end shows falls on the bar: on the overlay's band only,
// in the composed picture's pixels or in the frame's own (before the overlay is up).
TEST(ViewerOverlay, APointOnThePictureFindsItsPlaceOnTheBar) {
    const host::OverlayLayout l = host::LayoutFor(640, 400);
    const int bandY = l.barY;
    struct Case {
        int x, y, width, height, frameWidth, frameHeight;
        double share;  // < 0: not on the bar
    };
    const Case cases[] = {
        {l.barX, bandY, 640, 400, 320, 200, 0.0},
        {l.barX + l.barWidth / 2, bandY, 640, 400, 320, 200, 0.5},
        {l.barX + l.barWidth, bandY, 640, 400, 320, 200, 1.0},
        {0, bandY, 640, 400, 320, 200, 0.0},  // the margin left of the bar: its start
        {320, 100, 640, 400, 320, 200, -1},   // the picture above the band
        // The frame itself, half the composed size: the same place.
        {(l.barX + l.barWidth / 2) / 2, bandY / 2, 320, 200, 320, 200, 0.5},
        // A text mode's band lies below its rows: its own picture has none.
        {360, 399, 720, 400, 720, 400, -1},
        {360, 410, 720, 432, 720, 400, 0.5},
    };
    for (const Case& c : cases) {
        const auto share =
            host::BarShareAt(c.x, c.y, c.width, c.height, c.frameWidth, c.frameHeight);
        SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y) + " on " +
                     std::to_string(c.width) + "x" + std::to_string(c.height));
        if (c.share < 0) {
            EXPECT_FALSE(share.has_value());
        } else {
            ASSERT_TRUE(share.has_value());
            EXPECT_NEAR(*share, c.share, 0.01);
        }
    }
}

}  // namespace
