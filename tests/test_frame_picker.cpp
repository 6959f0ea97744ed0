// links: host_lib pc_lib
// The frame picker against simulated displays: which emulated frame each refresh shows, how
// skipped and repeated frames are spaced, a display clock seen through jittery and missed
// vertical syncs, and a display that stalls while the machine runs on.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "host/frames/frame_picker.h"

namespace {

using host::FramePicker;
using host::kVgaFrameRate;
using host::Rate;
using host::RefreshClock;
using host::TickAtOrBefore;
using host::TickTime;

constexpr int64_t kMs = 1'000'000'000;  // picoseconds

struct Display {
    const char* name;
    Rate rate;
};

const Display kDisplays[] = {
    {"60 Hz", {60, 1}},   {"59.94 Hz", {60000, 1001}}, {"75 Hz", {75, 1}},
    {"120 Hz", {120, 1}}, {"144 Hz", {144, 1}},
};

double Hz(Rate r) {
    return static_cast<double>(r.num) / static_cast<double>(r.den);
}

// The machine's frames: frame n finished at the start of its retrace, 0.89 of a frame after
// the frame began, so frame n is at (n - 1 + 0.89) frame periods.
int64_t FrameTime(uint64_t n) {
    const int64_t phase = TickTime(kVgaFrameRate, 0, 89) / 100;
    return phase + TickTime(kVgaFrameRate, 0, static_cast<int64_t>(n) - 1);
}

TEST(TickClock, EventTimesAndIndicesAgreeEverywhere) {
    for (const Rate rate : {kVgaFrameRate, Rate{60000, 1001}, Rate{144, 1}, Rate{44100, 1}}) {
        for (const int64_t origin : {int64_t{0}, int64_t{-7 * kMs}, int64_t{123'456'789}}) {
            for (const int64_t k : {int64_t{-5}, int64_t{0}, int64_t{1}, int64_t{69}, int64_t{70},
                                    int64_t{251'000}, int64_t{100'000'000}}) {
                const int64_t t = TickTime(rate, origin, k);
                EXPECT_EQ(TickAtOrBefore(rate, origin, t), k) << Hz(rate) << " " << k;
                EXPECT_EQ(TickAtOrBefore(rate, origin, t - 1), k - 1) << Hz(rate) << " " << k;
            }
        }
    }
    // 25,175,000 frames of the VGA clock take exactly 359,200 s: no drift.
    EXPECT_EQ(TickTime(kVgaFrameRate, 0, 25'175'000), 359'200 * host::kPicosecondsPerSecond);
}

// What ten minutes of a display at an exact rate show.
struct Showing {
    std::vector<uint64_t> shownPerRefresh;
    std::map<uint64_t, int> timesShown;  // frame -> refreshes that showed it
    std::vector<uint64_t> skipped;       // frames no refresh showed, in order
    host::PickerStats stats;
};

Showing Simulate(Rate display, int64_t phase, double seconds) {
    FramePicker picker;
    Showing run;
    uint64_t nextFrame = 1;
    const int64_t end = static_cast<int64_t>(seconds * 1e12);
    for (int64_t j = 0;; ++j) {
        const int64_t r = TickTime(display, phase, j);
        if (r > end) break;
        // The machine runs ahead of the display: it hands in frames up to two periods early.
        while (FrameTime(nextFrame) <= r + 2 * TickTime(kVgaFrameRate, 0, 1)) {
            picker.FrameFinished(nextFrame, FrameTime(nextFrame));
            ++nextFrame;
        }
        const uint64_t shown = picker.Refresh(r);
        run.shownPerRefresh.push_back(shown);
        if (shown) ++run.timesShown[shown];
    }
    const uint64_t last = run.shownPerRefresh.back();
    for (uint64_t n = run.timesShown.begin()->first; n <= last; ++n) {
        if (!run.timesShown.count(n)) run.skipped.push_back(n);
    }
    run.stats = picker.stats();
    return run;
}

TEST(FramePicker, EachRefreshShowsTheNewestFinishedFrame) {
    for (const Display& d : kDisplays) {
        for (const int64_t phase : {int64_t{0}, 3 * kMs, 11 * kMs}) {
            const Showing run = Simulate(d.rate, phase, 60);
            for (size_t j = 0; j < run.shownPerRefresh.size(); ++j) {
                const int64_t r = TickTime(d.rate, phase, static_cast<int64_t>(j));
                const uint64_t n = run.shownPerRefresh[j];
                if (n == 0) {
                    ASSERT_GT(FrameTime(1), r) << d.name;
                    continue;
                }
                // Whole (finished by the refresh), and nothing newer was.
                ASSERT_LE(FrameTime(n), r) << d.name << " refresh " << j;
                ASSERT_GT(FrameTime(n + 1), r) << d.name << " refresh " << j;
                if (j > 0) {
                    ASSERT_GE(n, run.shownPerRefresh[j - 1]) << d.name;
                }
            }
        }
    }
}

TEST(FramePicker, SkipsAndRepeatsAreEvenlySpaced) {
    const double frameHz = Hz(kVgaFrameRate);
    for (const Display& d : kDisplays) {
        const Showing run = Simulate(d.rate, 5 * kMs, 600);
        const double displayHz = Hz(d.rate);
        SCOPED_TRACE(d.name);
        if (displayHz < frameHz) {
            // Slower than the machine: every frame at most once, and the skipped ones at gaps of
            // the two whole numbers around the exact ratio (60 Hz: one in 6.95, so 6 or 7).
            const double gap = frameHz / (frameHz - displayHz);
            std::set<uint64_t> gaps;
            for (size_t i = 1; i < run.skipped.size(); ++i) {
                gaps.insert(run.skipped[i] - run.skipped[i - 1]);
            }
            for (const auto& [n, times] : run.timesShown) ASSERT_EQ(times, 1) << n;
            EXPECT_EQ(run.stats.repeated, 0u);
            ASSERT_FALSE(gaps.empty());
            EXPECT_GE(*gaps.begin(), static_cast<uint64_t>(std::floor(gap)));
            EXPECT_LE(*gaps.rbegin(), static_cast<uint64_t>(std::ceil(gap)));
            // About one frame in seven over ten minutes.
            const double share = static_cast<double>(run.skipped.size()) /
                                 static_cast<double>(run.skipped.size() + run.timesShown.size());
            EXPECT_NEAR(share, 1 - displayHz / frameHz, 0.001);
        } else {
            // Faster: no frame lost, each shown the two whole numbers of times around the ratio
            // (144 Hz: 2.05, so two or three times), and the longer showings evenly spread.
            EXPECT_TRUE(run.skipped.empty());
            EXPECT_EQ(run.stats.skipped, 0u);
            const double ratio = displayHz / frameHz;
            std::set<int> counts;
            std::vector<uint64_t> longer;
            // The first and last frames shown are cut off by the simulation's start and end.
            for (auto it = std::next(run.timesShown.begin()); it != std::prev(run.timesShown.end());
                 ++it) {
                counts.insert(it->second);
                if (it->second > static_cast<int>(std::floor(ratio))) longer.push_back(it->first);
            }
            EXPECT_GE(*counts.begin(), static_cast<int>(std::floor(ratio)));
            EXPECT_LE(*counts.rbegin(), static_cast<int>(std::ceil(ratio)));
            std::set<uint64_t> gaps;
            for (size_t i = 1; i < longer.size(); ++i) gaps.insert(longer[i] - longer[i - 1]);
            if (!gaps.empty()) {
                EXPECT_LE(*gaps.rbegin() - *gaps.begin(), 1u);
            }
        }
        EXPECT_EQ(run.stats.shown, run.timesShown.size());
        EXPECT_EQ(run.stats.refreshes, run.shownPerRefresh.size());
    }
}

// A deterministic jitter of up to +-1.5 ms, as a present that waits for vertical sync comes back
// a little late or early depending on the scheduler.
int64_t Jitter(uint64_t& state) {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<int64_t>((state >> 33) % 3001) * kMs / 1000 - 1500 * kMs / 1000;
}

TEST(RefreshClock, JitteryVsyncsSnapToTheGridAndMissedOnesAreCounted) {
    for (const Display& d : kDisplays) {
        SCOPED_TRACE(d.name);
        RefreshClock clock(d.rate);
        uint64_t seed = 42;
        const int64_t phase = 2 * kMs;
        uint64_t missedByDisplay = 0;
        int64_t previous = -1;
        for (int64_t j = 0; j < 20'000; ++j) {
            // Under load the display misses one refresh in every 97, two in a row every 500th.
            if (j % 97 == 50 || j % 500 == 250 || j % 500 == 251) {
                ++missedByDisplay;
                continue;
            }
            const int64_t exact = TickTime(d.rate, phase, j);
            const int64_t passed = clock.Observed(exact + Jitter(seed));
            if (previous >= 0) {
                ASSERT_EQ(passed, j - previous) << "refresh " << j;
            }
            previous = j;
            // From between two refreshes, the next one predicted is the true next one, within a
            // fraction of a period.
            const int64_t next = clock.NextAfter(exact + TickTime(d.rate, 0, 1) / 2);
            const int64_t trueNext = TickTime(d.rate, phase, j + 1);
            ASSERT_LT(std::llabs(next - trueNext), TickTime(d.rate, 0, 1) / 4) << "refresh " << j;
        }
        EXPECT_EQ(clock.missed(), missedByDisplay);
    }
}

TEST(RefreshClock, FollowsADisplayOffItsNominalRate) {
    // Nominally 60 Hz, truly 59.94 Hz: after an hour the grid still predicts the next refresh.
    RefreshClock clock(Rate{60, 1});
    const Rate truth{60000, 1001};
    for (int64_t j = 0; j < 60 * 3600; ++j) clock.Observed(TickTime(truth, 0, j));
    EXPECT_EQ(clock.missed(), 0u);
    const int64_t last = TickTime(truth, 0, 60 * 3600 - 1);
    EXPECT_LT(std::llabs(clock.NextAfter(last) - TickTime(truth, 0, 60 * 3600)), kMs);
}

TEST(FramePicker, MissedRefreshesShowTheNewestFrameAndNeverGoBack) {
    // A 60 Hz display under load: refreshes come late by whole periods at random.
    FramePicker picker;
    uint64_t seed = 7, nextFrame = 1, previous = 0;
    int64_t j = 0;
    for (int step = 0; step < 10'000; ++step) {
        seed = seed * 6364136223846793005ull + 1442695040888963407ull;
        j += 1 + static_cast<int64_t>((seed >> 40) % 8 == 0 ? (seed >> 20) % 4 : 0);
        const int64_t r = TickTime(Rate{60, 1}, 0, j);
        while (FrameTime(nextFrame) <= r) {
            picker.FrameFinished(nextFrame, FrameTime(nextFrame));
            ++nextFrame;
        }
        const uint64_t n = picker.Refresh(r);
        ASSERT_EQ(n, nextFrame - 1) << "refresh " << j;  // the newest finished
        ASSERT_GE(n, previous);
        previous = n;
    }
    const auto& s = picker.stats();
    EXPECT_EQ(s.shown + s.skipped, s.emulated);
    EXPECT_EQ(s.repeated, 0u);
}

TEST(FramePicker, AStalledDisplayNeverHoldsUpTheMachine) {
    // The machine goes on making frames (and with them its sound) while the display shows
    // nothing for five seconds, a hidden window say: every frame is taken at once, what waits is
    // bounded, and the first refresh after the stall shows the newest frame.
    FramePicker picker(8);
    for (uint64_t n = 1; n <= 350; ++n) {
        picker.FrameFinished(n, FrameTime(n));
        ASSERT_LE(picker.pending(), 8u);
    }
    EXPECT_EQ(picker.Refresh(FrameTime(350)), 350u);
    EXPECT_EQ(picker.pending(), 0u);
    EXPECT_EQ(picker.stats().skipped, 349u);
    EXPECT_EQ(picker.stats().shown, 1u);
    // Frames handed in ahead of their time wait for their refresh.
    picker.FrameFinished(351, FrameTime(351));
    EXPECT_EQ(picker.Refresh(FrameTime(351) - 1), 350u);
    EXPECT_EQ(picker.stats().repeated, 1u);
    EXPECT_EQ(picker.Refresh(FrameTime(351)), 351u);
}

TEST(FramePicker, NothingToShowBeforeTheFirstFrame) {
    FramePicker picker;
    EXPECT_EQ(picker.Refresh(0), 0u);
    picker.FrameFinished(1, FrameTime(1));
    EXPECT_EQ(picker.Refresh(FrameTime(1) - 1), 0u);
    EXPECT_EQ(picker.stats().repeated, 0u);
    EXPECT_EQ(picker.Refresh(FrameTime(1)), 1u);
}

}  // namespace
