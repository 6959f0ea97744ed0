// links: host_lib pc_lib
// The sound queue a live device plays from, the clock its takes drive, and the time line the
// picture follows: driven here with made-up device takes, no sound device needed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "host/sound/audio_clock.h"
#include "host/sound/card_timeline.h"
#include "host/sound/sound_queue.h"

namespace host {
namespace {

constexpr uint32_t kRate = 48000;
constexpr int64_t kStart = 1440;  // 30 ms
constexpr int64_t kFade = 192;    // 4 ms
constexpr int64_t kMs = pc::kMillisecond;
constexpr int64_t kNsPerMs = 1'000'000;

// A ramp that never repeats a value, so any frame lost, doubled or out of order shows.
std::vector<float> Ramp(size_t frames, float from = 0) {
    std::vector<float> v(2 * frames);
    for (size_t i = 0; i < frames; ++i) {
        v[2 * i] = from + static_cast<float>(i) * 1e-5f;
        v[2 * i + 1] = -v[2 * i];
    }
    return v;
}

std::vector<float> Constant(size_t frames, float level) {
    return std::vector<float>(2 * frames, level);
}

// Pulls `frames` in device buffers of `buffer` frames, all output joined.
std::vector<float> PullAll(SoundQueue& q, size_t frames, size_t buffer = 1024,
                           std::vector<SoundQueue::Pulled>* pulls = nullptr) {
    std::vector<float> out;
    std::vector<float> buf(2 * buffer);
    for (size_t done = 0; done < frames; done += buffer) {
        const SoundQueue::Pulled p = q.Pull(buf.data(), buffer);
        if (pulls) pulls->push_back(p);
        out.insert(out.end(), buf.begin(), buf.end());
    }
    return out;
}

// The largest change between two neighbouring frames of one channel.
float LargestStep(const std::vector<float>& stereo) {
    float step = 0;
    for (size_t i = 2; i < stereo.size(); ++i) {
        step = std::max(step, std::abs(stereo[i] - stereo[i - 2]));
    }
    return step;
}

TEST(SoundQueue, KeepsEverySampleHandedInBeforeTheDeviceStarts) {
    // Two seconds arrive before the device takes anything (a device that opens late): all of
    // them play, in order, none cut away.
    SoundQueue q(kRate, kStart, kFade);
    q.MarkTime(0);
    const std::vector<float> in = Ramp(2 * kRate, 0.1f);
    for (size_t i = 0; i < in.size(); i += 2 * 700) {
        q.Push(in.data() + i, std::min<size_t>(700, (in.size() - i) / 2));
    }
    EXPECT_EQ(q.queuedFrames(), 2 * kRate);
    const std::vector<float> out = PullAll(q, 2 * kRate + 1024);
    for (size_t i = 2 * kFade; i < in.size(); ++i) ASSERT_EQ(out[i], in[i]) << "sample " << i;
    EXPECT_EQ(q.queuedFrames(), 0);
}

TEST(SoundQueue, StartsOnlyWithEnoughQueuedAndFadesIn) {
    SoundQueue q(kRate, kStart, kFade);
    q.MarkTime(0);
    const std::vector<float> half = Constant(kStart / 2, 0.5f);
    q.Push(half.data(), kStart / 2);
    std::vector<SoundQueue::Pulled> pulls;
    std::vector<float> out = PullAll(q, 512, 512, &pulls);
    EXPECT_FALSE(q.playing());
    EXPECT_EQ(pulls[0].timed, 0);
    EXPECT_EQ(*std::max_element(out.begin(), out.end()), 0.0f);
    q.Push(half.data(), kStart / 2);
    pulls.clear();
    out = PullAll(q, 512, 512, &pulls);
    EXPECT_TRUE(q.playing());
    EXPECT_EQ(pulls[0].timed, 512);
    // From silence up to the level over the fade, never in one step.
    EXPECT_LT(out[0], 0.01f);
    EXPECT_FLOAT_EQ(out[2 * kFade], 0.5f);
    EXPECT_LE(LargestStep(out), 0.5f / kFade + 1e-6f);
}

TEST(SoundQueue, EveryStopAndStartFadesInsteadOfCutting) {
    // A full-scale level is the worst case for a cut: each stop and start must go through the
    // fade, one small step a frame.
    const float level = 1.0f;
    const float fadeStep = level / kFade + 1e-6f;
    struct Case {
        const char* what;
        void (*act)(SoundQueue&);
        bool dropsTheRest;
    };
    const Case cases[] = {
        {"pause: the queued end fades", [](SoundQueue& q) { q.FadeOutEnd(); }, false},
        {"seek: cleared after a fade", [](SoundQueue& q) { q.Clear(); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SoundQueue q(kRate, kStart, kFade);
        q.MarkTime(0);
        const std::vector<float> in = Constant(4000, level);
        q.Push(in.data(), 4000);
        std::vector<float> out = PullAll(q, 1024);  // playing, faded in
        c.act(q);
        const int64_t left = q.queuedFrames();
        std::vector<SoundQueue::Pulled> pulls;
        const std::vector<float> stop = PullAll(q, 4096, 1024, &pulls);
        out.insert(out.end(), stop.begin(), stop.end());
        EXPECT_LE(LargestStep(out), fadeStep);
        EXPECT_EQ(stop.back(), 0.0f);
        if (c.dropsTheRest) {
            EXPECT_EQ(left, kFade);
        }
        // A stop asked for is no underrun.
        for (const auto& p : pulls) EXPECT_FALSE(p.underrun);
        // Sound coming back comes in from silence.
        q.MarkTime(pc::kSecond);
        q.Push(in.data(), 4000);
        const std::vector<float> back = PullAll(q, 2048);
        EXPECT_LE(LargestStep(back), fadeStep);
        EXPECT_FLOAT_EQ(back[2 * 1024], level);
    }
}

TEST(SoundQueue, ResumeWhileThePausedEndStillPlaysFadesBackIn) {
    // The run goes on before the faded end has played: the wave dips to silence and comes back,
    // with no step where the faded end meets the new sound.
    SoundQueue q(kRate, kStart, kFade);
    q.MarkTime(0);
    const std::vector<float> in = Constant(3000, 1.0f);
    q.Push(in.data(), 3000);
    std::vector<float> out = PullAll(q, 1024);
    q.FadeOutEnd();
    q.Push(in.data(), 3000);
    const std::vector<float> rest = PullAll(q, 5120);
    out.insert(out.end(), rest.begin(), rest.end());
    EXPECT_LE(LargestStep(out), 1.0f / kFade + 1e-6f);
    EXPECT_EQ(*std::min_element(out.begin() + 2 * 1024, out.end() - 2 * 1024), 0.0f);
}

TEST(SoundQueue, SoundAfterAStopWaitsForEnoughAsAnyStartDoes) {
    // The old place's faded end plays while the new place's sound comes in a little at a time,
    // as after a seek or a resume: it is held back until a start's worth is queued, then fades
    // in from its first frame, with no underrun on the way.
    struct Case {
        const char* what;
        void (*act)(SoundQueue&);
    };
    const Case cases[] = {
        {"seek", [](SoundQueue& q) { q.Clear(); }},
        {"resume", [](SoundQueue& q) { q.FadeOutEnd(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SoundQueue q(kRate, kStart, kFade);
        q.MarkTime(0);
        const std::vector<float> old = Constant(3000, 0.5f);
        q.Push(old.data(), 3000);
        PullAll(q, 1024);
        c.act(q);
        q.MarkTime(pc::kSecond);
        const std::vector<float> now = Ramp(kStart, 0.25f);
        q.Push(now.data(), kStart / 2);
        std::vector<SoundQueue::Pulled> pulls;
        const std::vector<float> waiting = PullAll(q, 4096, 1024, &pulls);
        for (const auto& p : pulls) EXPECT_FALSE(p.underrun);
        EXPECT_EQ(q.queuedFrames(), kStart / 2);
        EXPECT_EQ(waiting.back(), 0.0f);
        q.Push(now.data() + kStart, kStart - kStart / 2);
        pulls.clear();
        const std::vector<float> back = PullAll(q, 1024, 1024, &pulls);
        EXPECT_FALSE(pulls[0].underrun);
        EXPECT_EQ(pulls[0].start, pc::kSecond);
        EXPECT_EQ(pulls[0].timed, 1024);
        EXPECT_EQ(back[0], 0.0f);
        EXPECT_FLOAT_EQ(back[2 * kFade], now[2 * kFade]);
    }
}

TEST(SoundQueue, RunningDryDecaysAndCountsAnUnderrun) {
    SoundQueue q(kRate, kStart, kFade);
    q.MarkTime(0);
    const std::vector<float> in = Constant(kStart + 100, 0.8f);
    q.Push(in.data(), kStart + 100);
    std::vector<SoundQueue::Pulled> pulls;
    const std::vector<float> out = PullAll(q, 4096, 1024, &pulls);
    EXPECT_TRUE(pulls[1].underrun);
    EXPECT_EQ(pulls[1].timed, kStart + 100 - 1024);
    EXPECT_LE(LargestStep(out), 0.8f / kFade + 1e-6f);
}

TEST(SoundQueue, TakesCarryTheMachineTimeOfTheirFirstFrame) {
    SoundQueue q(kRate, 0, kFade);
    q.MarkTime(5 * pc::kSecond);
    const std::vector<float> in = Constant(4800, 0.1f);
    q.Push(in.data(), 4800);
    std::vector<SoundQueue::Pulled> pulls;
    PullAll(q, 960, 480, &pulls);
    EXPECT_EQ(pulls[0].start, 5 * pc::kSecond);
    EXPECT_EQ(pulls[1].start, 5 * pc::kSecond + 10 * kMs);
    // A seek: the faded rest carries no time, the new place its own from its first frame.
    q.Clear();
    q.MarkTime(pc::kSecond);
    q.Push(in.data(), 4800);
    pulls.clear();
    PullAll(q, 1440, 480, &pulls);
    EXPECT_EQ(pulls[0].timed, 0);  // the fade of the old place, then part of the new one
    EXPECT_EQ(pulls[1].start, pc::kSecond + (480 - kFade) * pc::kSecond / kRate);
    EXPECT_EQ(pulls[1].timed, 480);
}

TEST(AudioClock, HeardIsWhatTheDeviceTookLessItsDelay) {
    AudioClock clock(kRate, 1024);
    EXPECT_FALSE(clock.Heard(0));
    clock.Took(0, 1024, 1024, 2 * pc::kSecond);
    // The first frame of the take is heard as it is taken plus the delay, and the time runs on
    // with the wall clock.
    EXPECT_EQ(*clock.Heard(0), 2 * pc::kSecond);
    EXPECT_EQ(*clock.Heard(10 * kNsPerMs), 2 * pc::kSecond + 10 * kMs);
    // Not past what the device took, however long it takes to come back.
    EXPECT_EQ(*clock.Heard(40 * kNsPerMs), 2 * pc::kSecond + (1023 * pc::kSecond) / kRate);
    clock.Took(40 * kNsPerMs, 1024, 1024, 2 * pc::kSecond + 1024 * pc::kSecond / kRate);
    EXPECT_EQ(*clock.Heard(40 * kNsPerMs), 2 * pc::kSecond + 1024 * pc::kSecond / kRate);
}

TEST(AudioClock, SilenceAndForgottenTakesAreNotOnTheTimeLine) {
    AudioClock clock(kRate, 960);
    clock.Took(0, 960, 480, pc::kSecond);  // half sound, half silence
    EXPECT_EQ(*clock.Heard(5 * kNsPerMs), pc::kSecond + 5 * kMs);
    EXPECT_FALSE(clock.Heard(15 * kNsPerMs));  // frame 720: its silence
    clock.Took(20 * kNsPerMs, 960, 960, 7 * pc::kSecond);
    clock.Forget();  // a seek: none of that is the new place
    EXPECT_FALSE(clock.Heard(25 * kNsPerMs));
    clock.Took(40 * kNsPerMs, 960, 960, 9 * pc::kSecond);
    EXPECT_EQ(*clock.Heard(40 * kNsPerMs), 9 * pc::kSecond);
    EXPECT_EQ(*clock.Heard(50 * kNsPerMs), 9 * pc::kSecond + 10 * kMs);
}

TEST(AudioClock, TwoTakesAtOnceDoNotMakeTheTimeJump) {
    // Devices fill their buffers as they start: two takes in a row are still heard one after
    // the other.
    AudioClock clock(kRate, 1024);
    clock.Took(0, 1024, 1024, 0);
    const pc::Time first = *clock.Heard(0);
    clock.Took(100'000, 1024, 1024, 1024 * pc::kSecond / kRate);
    EXPECT_LT(*clock.Heard(200'000) - first, 2 * kMs);
    // It catches up with the device a little faster than real time.
    EXPECT_EQ(*clock.Heard(400 * kNsPerMs), (2047 * pc::kSecond) / kRate);
}

TEST(SoundPaceClock, FollowsTheSoundAndTheWallClockWithoutJumps) {
    SoundPaceClock clock;
    // Before any sound is heard the time line waits at its start.
    EXPECT_EQ(clock.At(0, std::nullopt, true), 0);
    EXPECT_EQ(clock.At(50 * kNsPerMs, std::nullopt, false), 0);
    EXPECT_EQ(clock.At(60 * kNsPerMs, 3 * pc::kSecond, true), 3 * pc::kSecond);
    // Sound stops (slow motion, the end): the wall clock goes on from there.
    EXPECT_EQ(clock.At(70 * kNsPerMs, std::nullopt, false), 3 * pc::kSecond + 10 * kMs);
    // Sound due but not heard yet: it stands.
    EXPECT_EQ(clock.At(90 * kNsPerMs, std::nullopt, true), 3 * pc::kSecond + 10 * kMs);
    // Sound heard behind it: the picture stays until the sound catches up, never goes back.
    EXPECT_EQ(clock.At(95 * kNsPerMs, 3 * pc::kSecond, true), 3 * pc::kSecond + 10 * kMs);
    EXPECT_EQ(clock.At(99 * kNsPerMs, 3 * pc::kSecond + 20 * kMs, true),
              3 * pc::kSecond + 20 * kMs);
    // A seek back: from the new place on, held until its sound is heard.
    clock.Restart(pc::kSecond);
    EXPECT_EQ(clock.At(200 * kNsPerMs, std::nullopt, false), pc::kSecond);
    EXPECT_EQ(clock.At(300 * kNsPerMs, std::nullopt, false), pc::kSecond);
    EXPECT_EQ(clock.At(310 * kNsPerMs, pc::kSecond + kMs, true), pc::kSecond + kMs);
}

TEST(CardTimeline, ChunksFollowOnAcrossRateChanges) {
    CardTimeline t;
    // 14 voices: 44,100 Hz; 441 samples are 10 ms exactly.
    EXPECT_EQ(t.Advance(441, 44100), 0);
    EXPECT_EQ(t.Advance(441, 44100), 10 * kMs);
    // 20 voices from 20 ms on: 30,870 Hz, counted from there.
    EXPECT_EQ(t.Advance(3087, 30870), 20 * kMs);
    EXPECT_EQ(t.Advance(1, 30870), 120 * kMs);
    // Rounded up to the picosecond, as the card times its samples.
    EXPECT_EQ(t.Advance(1, 44100), 120 * kMs + 32'393'910);
    EXPECT_EQ(t.Advance(1, 44100), 120 * kMs + 32'393'910 + 22'675'737);
    t.Reset();
    EXPECT_EQ(t.Advance(10, 44100), 0);
}

}  // namespace
}  // namespace host
