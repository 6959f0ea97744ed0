// links: host_lib intro_lib reader_lib pc_lib
// What the viewer's session tells a front-end's sound device: the machine time each stretch of
// sound starts at, and where it stops (a pause plays out, a seek cuts). A device clock reads the
// picture's time from these, so a stretch that starts at the wrong time, or sound lost or doubled
// across a pause, puts picture and sound apart.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <vector>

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

struct SoundEvent {
    enum Kind { From, Chunk, Stop, Cut } kind;
    pc::Time time = 0;  // From: where the stretch starts; Stop, Cut: the machine's time
    int64_t frames = 0;
    uint32_t rate = 0;
    uint64_t poll = 0;  // the session's poll it came after
};

// Plays a script of controls at given polls, the clock moving only when the session waits, and
// notes the sound's calls.
class SoundFrontEnd : public host::ViewerFrontEnd {
  public:
    struct At {
        uint64_t poll;
        enum { Pause, Seek, Quit } what;
        uint64_t frame = 0;
    };
    explicit SoundFrontEnd(std::vector<At> script) : script_(std::move(script)) {}
    host::ViewerSession* session = nullptr;
    std::vector<SoundEvent> events;
    std::vector<uint64_t> pausedPolls;  // polls at which the viewer was paused

    int64_t NowNs() override { return nowNs_; }
    void Sleep(int64_t ns) override { nowNs_ += std::max<int64_t>(ns, 1000); }
    void HandedOn(uint64_t) override { nowNs_ += 4'000'000; }
    void Sound(const float*, size_t frames, uint32_t rate) override {
        events.push_back({SoundEvent::Chunk, 0, static_cast<int64_t>(frames), rate, polls_});
    }
    void SoundFrom(pc::Time t) override { events.push_back({SoundEvent::From, t, 0, 0, polls_}); }
    void SoundStops(bool cut) override {
        // Time: where the machine stands as the sound stops.
        events.push_back(
            {cut ? SoundEvent::Cut : SoundEvent::Stop, session->machineNow(), 0, 0, polls_});
    }
    void Poll() override {
        ++polls_;
        if (session->viewer().paused()) pausedPolls.push_back(polls_);
        while (next_ < script_.size() && script_[next_].poll <= polls_) {
            const At& a = script_[next_++];
            if (a.what == At::Pause) session->Control({Control::PauseResume, 0, false}, false);
            if (a.what == At::Seek) session->Seek(a.frame);
            if (a.what == At::Quit) session->Quit();
        }
    }

  private:
    std::vector<At> script_;
    size_t next_ = 0;
    uint64_t polls_ = 0;
    int64_t nowNs_ = 1'000'000'000;
};

// The machine time after `frames` samples at `rate` from `t`, to within a sample.
pc::Time After(pc::Time t, int64_t frames, uint32_t rate) {
    return t + frames * pc::kSecond / rate;
}

TEST(ViewerSound, EachStretchStartsWhereItsSoundIsAndStopsAtAPauseOrASeek) {
    using At = SoundFrontEnd::At;
    // Paused at poll 150 for a while, played on, then sent to frame 2000 and quit there.
    SoundFrontEnd front(
        {{150, At::Pause}, {400, At::Pause}, {500, At::Seek, 2000}, {3000, At::Quit}});
    host::WallClock clock;
    host::ViewerSession session(Intro(), front, clock, host::ViewerOptions{});
    front.session = &session;
    session.Play(IntroConfig(), 1);

    const std::vector<SoundEvent>& ev = front.events;
    ASSERT_FALSE(ev.empty());
    ASSERT_EQ(ev.front().kind, SoundEvent::From);
    // The run's sound starts at its own beginning.
    EXPECT_EQ(ev.front().time, 0);

    // Walk the stretches: each From's time follows on from the sound before it, except after a
    // cut, where the new place's sound starts near the frame sought.
    pc::Time expected = 0;
    bool open = false, cutSeen = false, stopSeen = false;
    pc::Time afterCut = -1;
    for (const SoundEvent& e : ev) {
        switch (e.kind) {
            case SoundEvent::From:
                ASSERT_FALSE(open) << "a stretch starts while one plays";
                if (cutSeen && afterCut < 0) {
                    afterCut = e.time;
                } else {
                    // Nothing lost or played twice over a pause: within a sample of where the
                    // sound stopped.
                    EXPECT_LE(std::llabs(e.time - expected), pc::kSecond / 8000)
                        << "stretch at " << e.time << " after sound up to " << expected;
                }
                expected = e.time;
                open = true;
                break;
            case SoundEvent::Chunk:
                ASSERT_TRUE(open) << "sound with no start time";
                expected = After(expected, e.frames, e.rate);
                break;
            case SoundEvent::Stop:
                // The sound up to the moment it stops is handed on before, not held back in the
                // card until the run goes on.
                EXPECT_GE(expected, e.time - pc::kSecond / 1000)
                    << "sound up to " << expected << " of " << e.time << " when it stopped";
                stopSeen = true;
                open = false;
                break;
            case SoundEvent::Cut:
                cutSeen = true;
                open = false;
                break;
        }
    }
    EXPECT_TRUE(stopSeen);
    EXPECT_TRUE(cutSeen);
    // Frame 2000 is some 28 s in: the new place's sound starts there, not at the run's start.
    const pc::Time seekTime = 2000 * pc::kSecond / 70;
    EXPECT_GT(afterCut, seekTime - 2 * pc::kSecond);
    EXPECT_LT(afterCut, seekTime + 2 * pc::kSecond);

    // No sound while paused: the stop comes before the pause's polls, and nothing after it until
    // play goes on.
    ASSERT_FALSE(front.pausedPolls.empty());
    const uint64_t firstPaused = front.pausedPolls.front(), lastPaused = front.pausedPolls.back();
    for (const SoundEvent& e : ev) {
        if (e.kind == SoundEvent::Chunk) {
            EXPECT_FALSE(e.poll > firstPaused && e.poll < lastPaused)
                << "sound at poll " << e.poll << " while paused";
        }
    }
}

// A clock that follows a sound lagging the machine by `lag`: the picture stands that far behind
// the machine's time at the last wait, and moves on with the wall clock from there (the sound
// playing out while the run is held).
class LaggingSoundClock : public host::PaceClock {
  public:
    explicit LaggingSoundClock(pc::Time lag) : lag_(lag) {}
    int64_t Wait(pc::Time t, int64_t wallNs) override {
        t_ = t;
        wallNs_ = wallNs;
        return 0;
    }
    std::optional<pc::Time> PictureAt(int64_t wallNs) const override {
        if (wallNs_ < 0) return std::nullopt;
        return t_ - lag_ + (wallNs - wallNs_) * pc::kNanosecond;
    }
    void Restart() override {}
    bool bySound() const override { return true; }

  private:
    pc::Time lag_;
    pc::Time t_ = 0;
    int64_t wallNs_ = -1;
};

// A front-end showing the queued frames at each poll, as the page's refreshes do, which pauses at
// a given poll.
class RefreshingFrontEnd : public host::ViewerFrontEnd {
  public:
    host::ViewerSession* session = nullptr;
    uint64_t pauseAt = 0, quitAt = 0;
    struct Seen {
        uint64_t picture, onScreen;
        bool paused;
        int64_t nowNs;
    };
    std::vector<Seen> seen;

    int64_t NowNs() override { return nowNs_; }
    void Sleep(int64_t ns) override { nowNs_ += std::max<int64_t>(ns, 1000); }
    void HandedOn(uint64_t) override { nowNs_ += 14'000'000; }
    void Poll() override {
        ++polls_;
        if (polls_ == pauseAt) session->Control({Control::PauseResume, 0, false}, false);
        if (polls_ == quitAt) session->Quit();
        bool changed = false;
        if (session->Refresh(session->PictureAt(nowNs_), frame_, picture_, &changed)) {
            seen.push_back(
                {frame_.number, session->onScreen(), session->viewer().paused(), nowNs_});
        }
    }

  private:
    uint64_t polls_ = 0;
    int64_t nowNs_ = 1'000'000'000;
    pc::Frame frame_, picture_;
};

TEST(ViewerSound, APauseFollowingTheSoundShowsItsLastFramesAsTheirSoundPlaysOut) {
    RefreshingFrontEnd front;
    front.pauseAt = 120;
    front.quitAt = 200;
    LaggingSoundClock clock(60 * pc::kMillisecond);
    host::ViewerOptions options;
    options.queued = true;
    host::ViewerSession session(Intro(), front, clock, options);
    front.session = &session;
    session.Play(IntroConfig(), 1);

    std::vector<RefreshingFrontEnd::Seen> paused;
    for (const auto& s : front.seen) {
        if (s.paused) paused.push_back(s);
    }
    ASSERT_GT(paused.size(), 10u);
    const uint64_t stopped = paused.front().onScreen;
    // At first the picture is the frames whose sound is still to be heard, some four behind.
    EXPECT_LE(paused.front().picture + 3, stopped);
    uint64_t last = 0;
    for (const auto& s : paused) {
        EXPECT_EQ(s.onScreen, stopped);
        EXPECT_GE(s.picture, last) << "the picture went back";
        last = s.picture;
        // Once the sound has played out, the paused frame itself.
        if (s.nowNs - paused.front().nowNs > 80'000'000) {
            EXPECT_EQ(s.picture, stopped);
        }
    }
    EXPECT_EQ(last, stopped);
}

}  // namespace
