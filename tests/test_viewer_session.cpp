// links: host_lib intro_lib reader_lib pc_lib
// The viewer's session as each front-end drives it: the live window without vertical sync has
// every frame presented as it comes, the page (and the window following the display) takes its
// pictures from the session's queue at its refreshes. One script of controls, run both ways on a
// clock of the test's own, must give the same states and the same pictures frame by frame, and
// every picture must be the straight run's frame of that number.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "host/frames/frame_crc.h"
#include "host/keys/pc_keys.h"
#include "host/session/chapters.h"
#include "host/session/pace_clock.h"
#include "host/session/programs.h"
#include "host/session/session.h"
#include "host/session/viewer_session.h"
#include "tests/support/intro_program.h"

namespace {

using host::Control;

using testing_support::Intro;
using testing_support::IntroConfig;

const host::RunOutline& Outline() {
    static const host::RunOutline outline =
        host::OutlineOf(IntroConfig(), Intro().main, {}, 1'000'000);
    return outline;
}

// The CRC of every frame of the straight run, frame 1 first, up to `frames`.
class StraightCrcs : public pc::Host {
  public:
    explicit StraightCrcs(uint64_t frames) : frames_(frames) {}
    void FrameDone(const pc::Frame& f) override {
        crcs.push_back(host::WholeFrameCrc(f));
        if (f.number >= frames_ && machine) machine->RequestQuit();
    }
    pc::Machine* machine = nullptr;
    std::vector<uint32_t> crcs;

  private:
    uint64_t frames_;
};

const std::vector<uint32_t>& Straight() {
    static const std::vector<uint32_t> crcs = [] {
        StraightCrcs host(3200);
        host::Session run(Intro(), IntroConfig(), &host);
        host.machine = &run.machine();
        run.Run();
        return host.crcs;
    }();
    return crcs;
}

// One step of the script: a control pressed or let go, a click on the bar, quitting, or letting
// the session go on for `polls` of its frame ends and held moments.
struct Step {
    enum Kind { Press, Release, Bar, Quit, Wait, Repeat, WaitMs, Key } kind;
    host::ControlAction action{Control::Help};
    uint64_t value = 0;     // the bar's frame, the polls to wait, the milliseconds to wait
    bool withNext = false;  // the next step comes at the same moment
    // A key: its USB usage, the modifiers down and whether it goes down or up.
    int usage = 0;
    unsigned modifiers = 0;
    bool down = false;
};

Step Press(Control c, int value = 0) {
    return {Step::Press, {c, value, c == Control::FastForward}};
}
Step Release(Control c) {
    return {Step::Release, {c, 0, true}};
}
Step Wait(uint64_t polls) {
    return {Step::Wait, {}, polls};
}
// Polls until the front-end's clock has gone on `ms` milliseconds.
Step WaitMs(uint64_t ms) {
    return {Step::WaitMs, {}, ms};
}
Step Bar(uint64_t frame) {
    return {Step::Bar, {}, frame};
}

// What the viewer showed at one of its polls.
struct Seen {
    uint64_t onScreen;
    bool paused;
    bool fast;
    int slow;
    uint64_t picture;  // the number of the frame on screen
    uint32_t crc;      // and its CRC
    bool operator==(const Seen&) const = default;
};

std::string Describe(const Seen& s) {
    return "frame " + std::to_string(s.onScreen) + (s.paused ? " paused" : "") +
           (s.fast ? " fast" : "") + " 1/" + std::to_string(s.slow) + ", picture " +
           std::to_string(s.picture);
}

// A front-end whose clock moves only when the session waits or a frame is handed on, which plays
// the script at the session's polls and notes what is on screen at each.
class ScriptedFrontEnd : public host::ViewerFrontEnd {
  public:
    ScriptedFrontEnd(std::vector<Step> script, bool queued)
        : script_(std::move(script)), queued_(queued) {}
    host::ViewerSession* session = nullptr;
    std::vector<Seen> seen;
    std::vector<int64_t> times;    // the front-end's clock at each poll
    std::vector<size_t> releases;  // the polls at which a control was let go

    int64_t NowNs() override { return nowNs_; }
    void Sleep(int64_t ns) override { nowNs_ += std::max<int64_t>(ns, 1000); }
    // Each frame takes the host some time of its own.
    void HandedOn(uint64_t) override { nowNs_ += 4'000'000; }
    void Output(std::string_view text) override { output.append(text); }
    std::string output;
    void Sound(const float* stereo, size_t frames, uint32_t) override {
        for (size_t i = 0; i < frames * 2; ++i) soundLevel += std::abs(stereo[i]);
    }
    double soundLevel = 0;
    void Present(const pc::Frame& frame, const pc::Frame&) override {
        shownNumber_ = frame.number;
        shownCrc_ = host::WholeFrameCrc(frame);
    }
    void Poll() override {
        if (queued_) {
            // A refresh now, as the page's animation frame asks for one.
            bool changed = false;
            if (session->Refresh(session->PictureAt(nowNs_), frame_, picture_, &changed) &&
                changed) {
                shownNumber_ = frame_.number;
                shownCrc_ = host::WholeFrameCrc(frame_);
            }
        }
        host::Viewer& v = session->viewer();
        seen.push_back({session->onScreen(), v.paused(), v.fastForward(), v.slowDivisor(),
                        shownNumber_, shownCrc_});
        times.push_back(nowNs_);
        if (waiting_ > 0) {
            --waiting_;
            return;
        }
        if (nowNs_ < waitUntilNs_) return;
        for (bool more = true; more && next_ < script_.size();) {
            const Step& s = script_[next_++];
            more = s.withNext;
            Dispatch(s);
        }
    }

  private:
    void Dispatch(const Step& s) {
        switch (s.kind) {
            case Step::Press:
                session->Control(s.action, false);
                break;
            case Step::Repeat:
                session->Control(s.action, false, true);
                break;
            case Step::Release:
                releases.push_back(seen.size() - 1);
                session->Control(s.action, true);
                break;
            case Step::Bar:
                session->Seek(s.value);
                break;
            case Step::Quit:
                session->Quit();
                break;
            case Step::Wait:
                waiting_ = s.value;
                break;
            case Step::Key:
                session->Key(s.usage, s.modifiers, s.down, false);
                break;
            case Step::WaitMs:
                waitUntilNs_ = nowNs_ + static_cast<int64_t>(s.value) * 1'000'000;
                break;
        }
    }

    std::vector<Step> script_;
    bool queued_;
    size_t next_ = 0;
    uint64_t waiting_ = 0;
    int64_t waitUntilNs_ = 0;
    int64_t nowNs_ = 1'000'000'000;
    pc::Frame frame_, picture_;
    uint64_t shownNumber_ = 0;
    uint32_t shownCrc_ = 0;
};

struct Driven {
    uint64_t runs = 0;
    std::vector<Seen> seen;
    std::vector<int64_t> times;
    std::vector<size_t> releases;
    std::string output;
    double soundLevel = 0;
    host::ViewerStats stats;
    int exitCode = -1;
};

Driven DriveAll(const std::vector<Step>& script, bool queued) {
    ScriptedFrontEnd front(script, queued);
    host::WallClock clock;
    host::ViewerOptions options;
    options.queued = queued;
    host::ViewerSession session(Intro(), front, clock, options);
    session.viewer().SetOutline(Outline());
    front.session = &session;
    Driven d;
    d.exitCode = session.Play(IntroConfig(), 1);
    d.seen = front.seen;
    d.times = front.times;
    d.releases = front.releases;
    d.runs = session.runs();
    d.output = front.output;
    d.soundLevel = front.soundLevel;
    d.stats = session.stats();
    return d;
}

std::vector<Seen> Drive(const std::vector<Step>& script, bool queued) {
    return DriveAll(script, queued).seen;
}

TEST(ViewerSession, TheWindowAndThePageShowTheSameRunForOneScriptOfControls) {
    const std::vector<Step> script = {
        Wait(100),
        Press(Control::PauseResume),
        Wait(3),
        Press(Control::StepForward),
        Wait(2),
        Press(Control::StepForward),
        Wait(2),
        Press(Control::StepBack),
        Wait(3),
        Press(Control::Forward5Seconds),  // sought while paused: the sought frame shows
        Wait(3),
        Bar(900),  // a click on the bar while paused
        Wait(3),
        Press(Control::PauseResume),
        Wait(40),
        Press(Control::NextChapter),
        Wait(40),
        Bar(2000),
        Wait(30),
        Press(Control::Slower),
        Wait(20),
        Press(Control::Slower),
        Wait(10),
        Press(Control::NormalSpeed),
        Wait(20),
        Press(Control::FastForward),
        Wait(40),
        Release(Control::FastForward),
        Wait(20),
        Press(Control::Rewind),
        Wait(20),
        Press(Control::PreviousChapter),
        Wait(20),
        Press(Control::Back5Seconds),
        Wait(20),
        Press(Control::ToTenth, 3),
        Wait(10),
        {Step::Quit},
    };
    const std::vector<Seen> window = Drive(script, false);
    const std::vector<Seen> page = Drive(script, true);
    ASSERT_GT(window.size(), 400u);
    ASSERT_EQ(window.size(), page.size());
    const std::vector<uint32_t>& straight = Straight();
    for (size_t i = 0; i < window.size(); ++i) {
        SCOPED_TRACE("poll " + std::to_string(i) + ": window " + Describe(window[i]) + ", page " +
                     Describe(page[i]));
        const Seen& w = window[i];
        const Seen& p = page[i];
        EXPECT_EQ(w.onScreen, p.onScreen);
        EXPECT_EQ(w.paused, p.paused);
        EXPECT_EQ(w.fast, p.fast);
        EXPECT_EQ(w.slow, p.slow);
        // Fast forward presents in the window only once a display refresh; elsewhere the window
        // presents every frame handed on. The page's refresh shows the frame whose time has
        // come, two or three behind the newest with the clock's lead, and the frame itself
        // while paused (the frame a step or a seek went to) or slowed down.
        if (w.fast || p.fast) continue;
        EXPECT_EQ(w.picture, w.onScreen);
        if (p.paused || p.slow > 1) {
            EXPECT_EQ(p.picture, p.onScreen);
        } else if (i > 0 &&
                   (page[i - 1].onScreen == p.onScreen || page[i - 1].onScreen + 1 == p.onScreen)) {
            // (The first frame of a run at normal speed comes before its clock is set: its
            // picture is the next refresh's.)
            EXPECT_LE(p.picture, p.onScreen);
            EXPECT_GE(p.picture + 3, p.onScreen);
        }
        ASSERT_LE(p.picture, straight.size());
        if (p.picture > 0) {
            EXPECT_EQ(p.crc, straight[p.picture - 1]);
        }
        EXPECT_EQ(w.crc, straight[w.picture - 1]);
        if (testing::Test::HasFailure()) break;
    }
    // The script went where it says: paused after the bar's click at 900, and back to normal
    // speed by its end.
    EXPECT_TRUE(std::any_of(page.begin(), page.end(),
                            [](const Seen& s) { return s.onScreen == 900 && s.paused; }));
    EXPECT_FALSE(page.back().fast);
    EXPECT_EQ(page.back().slow, 1);
}

// Fast forward that reaches the run's last frame stops there, paused, with the picture up, and a
// step there goes nowhere; playing on ends the run as the program ends it (its farewell line).
TEST(ViewerSession, TheRunsLastFrameHoldsFastForwardAndSteps) {
    const uint64_t last = Outline().frames;
    for (const Step& arrive : {Press(Control::FastForward), Press(Control::StepForward)}) {
        std::vector<Step> script = {Bar(last - 30), Wait(2), arrive};
        if (arrive.action.control == Control::StepForward) {
            // Paused, then one step after another to the end and past it.
            for (int i = 0; i < 40; ++i) script.push_back(Press(Control::StepForward));
        }
        script.insert(script.end(), {Wait(60), Press(Control::PauseResume), Wait(5)});
        const Driven d = DriveAll(script, true);
        SCOPED_TRACE(arrive.action.control == Control::FastForward ? "fast forward" : "steps");
        ASSERT_FALSE(d.seen.empty());
        size_t held = 0;
        for (const Seen& s : d.seen) {
            EXPECT_LE(s.onScreen, last);
            if (s.onScreen == last && s.paused && !s.fast) ++held;
        }
        EXPECT_GE(held, 20u) << "the last frame was not held";
        EXPECT_EQ(d.seen.back().picture, last);
        EXPECT_EQ(d.exitCode, 0);
        EXPECT_NE(d.output.find("Vortane, Tyndrel"), std::string::npos) << d.output;
    }
}

// Each run after a seek goes through what the session already printed: the program's lines are
// printed once, however often the run starts again.
TEST(ViewerSession, TheProgramsLinesArePrintedOnceWhateverTheSeeks) {
    const Driven d = DriveAll({Wait(20),
                               Press(Control::ToStart),
                               Wait(20),
                               Press(Control::ToStart),
                               Wait(20),
                               Press(Control::ToStart),
                               Wait(5),
                               {Step::Quit}},
                              true);
    const std::string line = "Ultrasound";
    size_t count = 0;
    for (size_t at = d.output.find(line); at != std::string::npos;
         at = d.output.find(line, at + 1)) {
        ++count;
    }
    EXPECT_EQ(count, 1u) << d.output;
}

// The recent past is kept: paused, steps back and a rewind within it take its pictures out again,
// the straight run's frames, with no run from the start; playing on from there runs again to that
// frame, and the run goes on from it.
TEST(ViewerSession, StepsBackAndRewindsWithinTheRecentPastRunNothingAgain) {
    const std::vector<uint32_t>& straight = Straight();
    struct Case {
        const char* what;
        std::vector<Step> moves;
        uint64_t runs;  // runs in all, the first included
    };
    std::vector<Step> back30;
    for (int i = 0; i < 30; ++i) back30.push_back(Press(Control::StepBack));
    const std::vector<Step> rewind = {Press(Control::Rewind), WaitMs(600)};
    const Case cases[] = {
        {"thirty steps back, paused", back30, 1},
        {"a held rewind, playing", rewind, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<Step> script = {Wait(400)};
        if (c.moves[0].action.control == Control::StepBack) {
            script.push_back(Press(Control::PauseResume));
        }
        script.insert(script.end(), c.moves.begin(), c.moves.end());
        script.insert(script.end(), {Wait(3), {Step::Quit}});
        const Driven d = DriveAll(script, false);
        EXPECT_EQ(d.runs, c.runs);
        // Every picture on the way back is the straight run's frame of its number.
        uint64_t lowest = UINT64_MAX;
        for (const Seen& s : d.seen) {
            ASSERT_GT(s.picture, 0u);
            EXPECT_EQ(s.crc, straight[s.picture - 1]) << s.picture;
            lowest = std::min(lowest, s.onScreen);
        }
        EXPECT_LT(lowest, 400u - 25);
    }
    // A tap goes a second back; let go, the rewind plays on from where it went: a run again to
    // that frame, then onwards.
    const std::vector<Step> script = {Wait(400), Press(Control::Rewind),
                                      Wait(2),   Release(Control::Rewind),
                                      Wait(20),  {Step::Quit}};
    const Driven d = DriveAll(script, false);
    EXPECT_EQ(d.runs, 2u);
    const uint64_t back = Outline().FrameAt(Outline().TimeOf(401) - pc::kSecond);
    EXPECT_NEAR(static_cast<double>(d.seen.back().onScreen), static_cast<double>(back + 20), 3);
    EXPECT_FALSE(d.seen.back().paused);
}

// A step or a rewind whose key is down goes on by itself, whatever the key's repeat: a step a
// display refresh once held a moment, a rewind backwards at twice real time through the kept
// pictures and, beyond them, by runs from the start. Each stops at the poll that takes its
// release, and the window and the page go the same way.
TEST(ViewerSession, HeldStepsAndRewindsGoOnUntilTheKeyIsLetGo) {
    const std::vector<uint32_t>& straight = Straight();
    struct Case {
        const char* what;
        Control control;
        uint64_t holdMs;
        double leastPerSecond;  // frames a second while held, at the least
        uint64_t largestMove;   // frames between two polls, at the most
        uint64_t leastRuns, mostRuns;
    };
    const double realTime = 70.086;
    const Case cases[] = {
        {"held step back", Control::StepBack, 1000, 25, 1, 1, 1},
        {"held step on", Control::StepForward, 1000, 25, 1, 1, 1},
        {"held rewind in the kept pictures", Control::Rewind, 1500, realTime, 3, 1, 1},
        // Eight seconds back from frame 700: beyond the five kept, runs from the start go on.
        {"held rewind beyond them", Control::Rewind, 4000, realTime, 3, 2, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<Step> script = {
            Wait(700),        Press(Control::PauseResume), Wait(3),  Press(c.control),
            WaitMs(c.holdMs), Release(c.control),          Wait(40), {Step::Quit}};
        const Driven d = DriveAll(script, false);
        ASSERT_GE(d.seen.size(), 50u);
        EXPECT_GE(d.runs, c.leastRuns);
        EXPECT_LE(d.runs, c.mostRuns);
        // The poll that pressed the key and the one that let it go: the script's own order.
        size_t pressed = 0;
        while (pressed < d.seen.size() && !d.seen[pressed].paused) ++pressed;
        pressed += 4;
        // The poll at which the key was let go: the picture it saw is the release's.
        ASSERT_EQ(d.releases.size(), 1u);
        const size_t released = d.releases[0];
        ASSERT_GE(d.times[released], d.times[pressed] + static_cast<int64_t>(c.holdMs) * 1'000'000);
        ASSERT_LT(released + 40, d.seen.size());
        const uint64_t start = d.seen[pressed - 1].onScreen;
        const uint64_t atRelease = d.seen[released].onScreen;
        const uint64_t moved = start > atRelease ? start - atRelease : atRelease - start;
        const double seconds = static_cast<double>(c.holdMs) / 1000;
        EXPECT_GE(static_cast<double>(moved), c.leastPerSecond * seconds * 0.9)
            << "from " << start << " to " << atRelease;
        // Smoothly, a picture after another, and every picture the straight run's frame.
        for (size_t i = pressed; i <= released; ++i) {
            const uint64_t a = d.seen[i - 1].onScreen, b = d.seen[i].onScreen;
            EXPECT_LE(a > b ? a - b : b - a, c.largestMove) << "poll " << i;
            ASSERT_GT(d.seen[i].picture, 0u);
            EXPECT_EQ(d.seen[i].crc, straight[d.seen[i].picture - 1]) << d.seen[i].picture;
        }
        // Let go, it stops: the picture of the release stays, the run paused.
        for (size_t i = released + 1; i < released + 40; ++i) {
            EXPECT_EQ(d.seen[i].onScreen, d.seen[released + 1].onScreen) << "poll " << i;
            EXPECT_TRUE(d.seen[i].paused);
        }
        const uint64_t after = d.seen[released + 1].onScreen;
        EXPECT_LE(after > atRelease ? after - atRelease : atRelease - after, 1u);
        // The page goes the same way.
        const Driven page = DriveAll(script, true);
        ASSERT_EQ(page.seen.size(), d.seen.size());
        for (size_t i = 0; i < d.seen.size(); ++i)
            ASSERT_EQ(page.seen[i].onScreen, d.seen[i].onScreen) << "poll " << i;
    }
}

// A key let go ends what it began, whatever modifiers are down by then: Shift let go before F4
// ends the held step back Shift+F4 began, rather than ending a step on that never began.
TEST(ViewerSession, AKeyLetGoEndsWhatItBeganWhateverTheModifiers) {
    auto key = [](unsigned modifiers, bool down) {
        Step s{Step::Key};
        s.usage = host::usb::kF4;
        s.modifiers = modifiers;
        s.down = down;
        return s;
    };
    const Driven d = DriveAll({Wait(700),
                               Press(Control::PauseResume),
                               Wait(3),
                               key(host::mod::kShift, true),
                               WaitMs(600),
                               key(0, false),
                               Wait(40),
                               {Step::Quit}},
                              false);
    ASSERT_GT(d.seen.size(), 41u);
    const uint64_t end = d.seen.back().onScreen;
    EXPECT_LT(end, 700u - 10) << "the step back did not go on while held";
    for (size_t i = d.seen.size() - 38; i < d.seen.size(); ++i)
        EXPECT_EQ(d.seen[i].onScreen, end) << "poll " << i << ": the step back went on";
}

// A held key's repeats that piled up while its seek ran, with the key let go after them, go no
// further: held Right for one seek and let go is one 5 s step, not two.
TEST(ViewerSession, RepeatsLetGoWhileASeekRanGoNoFurther) {
    auto after = [](bool released) {
        const host::ControlAction on{Control::Forward5Seconds};
        std::vector<Step> script = {Wait(100), Press(Control::PauseResume), Wait(2),
                                    Press(Control::Forward5Seconds)};
        // The first moment of the run the seek made: the repeats that came meanwhile.
        script.push_back({Step::Repeat, on, 0, true});
        script.push_back({Step::Repeat, on, 0, released});
        if (released) script.push_back({Step::Release, on});
        script.insert(script.end(), {Wait(5), {Step::Quit}});
        return DriveAll(script, true).seen.back().onScreen;
    };
    const uint64_t one = Outline().FrameAt(Outline().TimeOf(101) + 5 * pc::kSecond);
    EXPECT_NEAR(static_cast<double>(after(true)), static_cast<double>(one), 1);
    // Still held, the repeat goes on as a repeat does.
    EXPECT_GT(after(false), one + 300);
}

// The sound reaches the device at the viewer's level: half after five steps down, silence (but
// still samples) when muted.
TEST(ViewerSession, TheSoundGoesOutAtTheViewersLevel) {
    auto level = [&](std::vector<Step> presses) {
        presses.insert(presses.end(), {Wait(300), {Step::Quit}});
        return DriveAll(presses, false).soundLevel;
    };
    const double full = level({Wait(200)});
    ASSERT_GT(full, 0);
    const double half =
        level({Press(Control::Softer), Press(Control::Softer), Press(Control::Softer),
               Press(Control::Softer), Press(Control::Softer), Wait(200)});
    // The presses come in the first five frames, before the tune starts.
    EXPECT_NEAR(half / full, 0.5, 0.01);
    EXPECT_EQ(level({Press(Control::Mute), Wait(200)}), 0);
}

// The statistics' lag is the machine behind the clock at normal speed: slow motion holds the
// machine back on purpose and is none.
TEST(ViewerSession, SlowMotionIsNoLag) {
    const Driven d = DriveAll({Wait(20),
                               Press(Control::Slower),
                               Press(Control::Slower),
                               Press(Control::Slower),
                               Wait(60),
                               Press(Control::NormalSpeed),
                               Wait(20),
                               {Step::Quit}},
                              false);
    EXPECT_LT(d.stats.largestLagPs, 20 * pc::kMillisecond);
    EXPECT_GT(d.stats.emulated, 90u);
}

}  // namespace
