// links: host_lib pc_lib
// The page's clock against a simulated page: a machine that makes a video frame's sound at a
// time and sleeps as the clock says, an audio worklet that starts once 50 ms are queued and then
// renders at real time, an output that plays what was rendered a fixed delay later, reports read
// by the page a few milliseconds late, and refreshes asking where the picture stands.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <vector>

#include "host/session/worklet_clock.h"

namespace host {
namespace {

constexpr int64_t kNsPerMs = 1'000'000;
// Mode 13h's frame: 449 lines of 800 dots at 25.175 MHz.
constexpr pc::Time kFrame = pc::kSecond * 449 * 800 / 25'175'000;
constexpr pc::Time kMs = pc::kMillisecond;

// Wall nanoseconds as the machine's picoseconds.
pc::Time Ps(int64_t ns) {
    return ns * pc::kNanosecond;
}

struct Page {
    WorkletClock clock;
    int64_t outputDelayNs = 30 * kNsPerMs;  // from rendering to the listener
    bool worklet = true;                    // the context runs: the worklet renders and reports

    // The machine.
    pc::Time machine = 0;
    int64_t nextFrameNs = 0;
    uint32_t stretch = 0;
    bool stretchSent = false;
    // The worklet: what it was handed of the stretch, and its read position.
    pc::Time queuedUntil = 0;
    pc::Time position = 0;
    bool playing = false;
    bool everPlayed = false;
    int underruns = 0;
    double longestQueue = 0;
    // The output: machine time heard at a wall time, from what the worklet rendered.
    struct Rendered {
        int64_t wallNs;
        std::optional<pc::Time> t;
    };
    std::vector<Rendered> rendered;
    int64_t nextReportNs = 0;
    int64_t readNs = -1;  // a report on its way to the page, read then
    unsigned jitter = 1;

    std::optional<pc::Time> HeardAt(int64_t wallNs) const {
        const int64_t at = wallNs - outputDelayNs;
        for (auto it = rendered.rbegin(); it != rendered.rend(); ++it) {
            if (it->wallNs <= at)
                return it->t ? std::optional(*it->t + Ps(at - it->wallNs)) : std::nullopt;
        }
        return std::nullopt;
    }

    // A few milliseconds of lateness, the same in every run.
    int64_t Jitter(int64_t maxNs) {
        jitter = jitter * 1103515245 + 12345;
        return static_cast<int64_t>((jitter >> 8) % 1000) * maxNs / 1000;
    }

    // A new stretch of sound from the machine's time now (a start, after a flush).
    void NewStretch() {
        ++stretch;
        stretchSent = false;
        queuedUntil = position = machine;
        playing = false;
    }

    // One step of `stepNs` at wall time `now`.
    void Step(int64_t now, int64_t stepNs) {
        if (now >= nextFrameNs) {
            // A frame's work: its sound to the worklet (only while the context runs), then the
            // clock's wait.
            if (!stretchSent && worklet) {
                clock.SoundFrom(stretch, machine);
                stretchSent = true;
            }
            machine += kFrame;
            if (worklet) queuedUntil = machine;
            const int64_t wait = clock.Wait(machine, now + kNsPerMs);
            nextFrameNs = now + kNsPerMs + wait + Jitter(3 * kNsPerMs);
        }
        if (!worklet) {
            rendered.push_back({now, std::nullopt});
            return;
        }
        if (!playing && queuedUntil - position >= 50 * kMs) playing = everPlayed = true;
        longestQueue =
            std::max(longestQueue, static_cast<double>(queuedUntil - position) / pc::kSecond);
        rendered.push_back({now, playing ? std::optional(position) : std::nullopt});
        if (playing) {
            position += Ps(stepNs);
            if (position >= queuedUntil) {
                position = queuedUntil;
                playing = false;
                ++underruns;
            }
        }
        if (now >= nextReportNs) {
            // Read by the page a little late.
            readNs = now + Jitter(4 * kNsPerMs);
            nextReportNs = now + 21 * kNsPerMs;
        }
        if (readNs >= 0 && now >= readNs) {
            // The page turns it into the times of the moment it reads it.
            clock.Report(now, stretch, HeardAt(now), position);
            readNs = -1;
        }
    }
};

// Runs `page` from wall time `from` to `to` in steps of 0.1 ms; `each` is called at every
// display refresh (60 Hz) with the wall time.
template <typename F>
void Simulate(Page& page, int64_t from, int64_t to, F each) {
    constexpr int64_t kStep = 100'000;
    int64_t nextRefresh = from;
    for (int64_t now = from; now < to; now += kStep) {
        page.Step(now, kStep);
        if (now >= nextRefresh) {
            each(now);
            nextRefresh += 16'666'667;
        }
    }
}

TEST(WorkletClock, PictureFollowsTheSoundHeardAndTheQueueStaysShortWithoutRunningDry) {
    for (const int64_t delayMs : {10, 30, 80}) {
        Page page;
        page.outputDelayNs = delayMs * kNsPerMs;
        page.NewStretch();
        pc::Time worst = 0;
        int checked = 0;
        Simulate(page, 0, 3'000 * kNsPerMs, [&](int64_t now) {
            if (now < 500 * kNsPerMs) return;
            const auto heard = page.HeardAt(now);
            const auto picture = page.clock.PictureAt(now);
            ASSERT_TRUE(heard && picture) << "at " << now / kNsPerMs << " ms";
            worst = std::max(worst, std::abs(*picture - *heard));
            ++checked;
        });
        EXPECT_TRUE(page.clock.bySound());
        EXPECT_GT(checked, 100);
        // Within a millisecond: the report's times carried on at the sound's own rate.
        EXPECT_LT(worst, kMs) << "output delay " << delayMs << " ms";
        EXPECT_TRUE(page.everPlayed);
        EXPECT_EQ(page.underruns, 0) << "output delay " << delayMs << " ms";
        EXPECT_LT(page.longestQueue, 0.075) << "output delay " << delayMs << " ms";
        // The machine keeps to real time (it is never behind the sound by more than its lead).
        EXPECT_NEAR(static_cast<double>(page.machine) / pc::kSecond, 3.0, 0.1);
    }
}

TEST(WorkletClock, WithoutTheWorkletTheWallClockPaces) {
    Page page;
    page.worklet = false;
    page.NewStretch();
    pc::Time worst = 0;
    Simulate(page, 0, 2'000 * kNsPerMs, [&](int64_t now) {
        if (now < 200 * kNsPerMs) return;
        const auto picture = page.clock.PictureAt(now);
        ASSERT_TRUE(picture);
        worst = std::max(worst, std::abs(*picture - Ps(now)));
    });
    EXPECT_FALSE(page.clock.bySound());
    // The wall clock's lead of two frames, and a frame's work.
    EXPECT_LT(worst, 3 * kFrame);
    EXPECT_NEAR(static_cast<double>(page.machine) / pc::kSecond, 2.0, 0.05);
}

TEST(WorkletClock, HandingOverBetweenTheClocksNeverJumpsThePicture) {
    // The context starts after a second (the page's first click), stops for one (a hidden tab
    // suspends it) and starts again with a flushed worklet.
    Page page;
    page.worklet = false;
    page.NewStretch();
    std::optional<pc::Time> last;
    pc::Time largestStep = 0;
    pc::Time worstAfter = 0;
    int backwards = 0;
    auto watch = [&](int64_t now) {
        const auto picture = page.clock.PictureAt(now);
        if (!picture) return;
        if (last) {
            if (*picture < *last) ++backwards;
            largestStep = std::max(largestStep, *picture - *last);
        }
        last = picture;
        if (now > 4'500 * kNsPerMs) {
            const auto heard = page.HeardAt(now);
            ASSERT_TRUE(heard);
            worstAfter = std::max(worstAfter, std::abs(*picture - *heard));
        }
    };
    Simulate(page, 0, 1'000 * kNsPerMs, watch);
    EXPECT_FALSE(page.clock.bySound());
    page.worklet = true;
    page.NewStretch();
    Simulate(page, 1'000 * kNsPerMs, 2'000 * kNsPerMs, watch);
    EXPECT_TRUE(page.clock.bySound());
    page.worklet = false;
    Simulate(page, 2'000 * kNsPerMs, 3'000 * kNsPerMs, watch);
    EXPECT_FALSE(page.clock.bySound());
    page.worklet = true;
    page.NewStretch();
    Simulate(page, 3'000 * kNsPerMs, 5'000 * kNsPerMs, watch);
    EXPECT_TRUE(page.clock.bySound());
    EXPECT_EQ(backwards, 0);
    // A refresh moves the picture on by its own 16.7 ms and a frame at most: it holds instead
    // of jumping while the one clock gives way to the other.
    EXPECT_LT(largestStep, 17 * kMs + kFrame);
    EXPECT_LT(worstAfter, kMs);
    EXPECT_EQ(page.underruns, 0);
}

TEST(WorkletClock, TheOldPlacesSoundIsNotHeardAfterACut) {
    // Sound far into the run plays; then a seek back cuts it, and the new run's first chunk
    // starts near the beginning while a report of the old place is still on its way.
    WorkletClock clock;
    int64_t now = 0;
    clock.SoundFrom(1, 20 * pc::kSecond);
    for (int i = 0; i < 20; ++i, now += 10 * kNsPerMs) {
        clock.Wait(20 * pc::kSecond + Ps(now) + 50 * kMs, now);
        clock.Report(now, 1, 20 * pc::kSecond + Ps(now) - 30 * kMs, 20 * pc::kSecond + Ps(now));
    }
    ASSERT_TRUE(clock.bySound());
    ASSERT_GT(*clock.PictureAt(now), 20 * pc::kSecond);
    clock.SoundCut();
    clock.Restart();
    const pc::Time seekTo = 5 * pc::kSecond;
    clock.SoundFrom(2, seekTo);
    EXPECT_EQ(clock.Wait(seekTo + kFrame, now), 0) << "a new stretch waits for nothing queued";
    clock.Report(now, 1, 20 * pc::kSecond + Ps(now) - 30 * kMs, 20 * pc::kSecond + Ps(now));
    // The new place's first frame shows at once, and the picture stands there until its sound
    // is heard.
    const auto held = clock.PictureAt(now + 5 * kNsPerMs);
    ASSERT_TRUE(held);
    EXPECT_EQ(*held, seekTo + kFrame);
    const pc::Time heard = seekTo + kFrame + 10 * kMs;
    clock.Report(now + 60 * kNsPerMs, 2, heard, heard + 30 * kMs);
    EXPECT_EQ(*clock.PictureAt(now + 60 * kNsPerMs), heard);
}

}  // namespace
}  // namespace host
