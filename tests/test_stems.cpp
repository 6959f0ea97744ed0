// links: modplay_lib host_lib intro_lib reader_lib pc_lib
// Stems: one WAV per card voice that sounds, from capture and from modplay, which added together
// give the main WAV within the rounding of each file to 16 bits.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "host/capture/capture.h"
#include "host/modplay/modplay_run.h"
#include "host/sound/resampler.h"
#include "host/sound/stems.h"
#include "host/sound/wav_writer.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using testing_support::TempDir;

std::vector<int16_t> WavSamples(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::vector<int16_t> samples;
    if (bytes.size() < host::WavWriter::kHeaderBytes) return samples;
    samples.resize((bytes.size() - host::WavWriter::kHeaderBytes) / 2);
    std::memcpy(samples.data(), bytes.data() + host::WavWriter::kHeaderBytes, samples.size() * 2);
    return samples;
}

struct StemCheck {
    std::vector<int> voices;  // the stems found, by voice
    long largestDifference = -1;
    bool sameLengths = true;
    bool eachSounds = true;
};

// The stems in `dir` against the mix: every voice's file there, their lengths, and the largest
// difference between their sum and the mix, in 16-bit steps.
StemCheck Compare(const fs::path& mixPath, const fs::path& dir) {
    StemCheck c;
    const std::vector<int16_t> mix = WavSamples(mixPath);
    std::vector<long> sum(mix.size(), 0);
    for (int v = 0; v < 32; ++v) {
        const fs::path p = dir / host::StemWriter::FileName(v);
        if (!fs::exists(p)) continue;
        c.voices.push_back(v);
        const std::vector<int16_t> stem = WavSamples(p);
        if (stem.size() != mix.size()) c.sameLengths = false;
        if (std::all_of(stem.begin(), stem.end(), [](int16_t s) { return s == 0; })) {
            c.eachSounds = false;
        }
        for (size_t i = 0; i < std::min(stem.size(), sum.size()); ++i) sum[i] += stem[i];
    }
    c.largestDifference = 0;
    for (size_t i = 0; i < mix.size(); ++i) {
        c.largestDifference = std::max(c.largestDifference, std::labs(sum[i] - mix[i]));
    }
    return c;
}

// Each stem and the mix are rounded to 16 bits once: the sum of n stems may stray from the exact
// sum by n/2 steps, the mix by 1/2.
long RoundingBound(size_t stems) {
    return static_cast<long>((stems + 1) / 2);
}

int Capture(const std::vector<std::string>& args) {
    host::CaptureOptions o;
    std::string error;
    EXPECT_EQ(host::ParseCaptureArgs(args, o, &error), host::ParseResult::Run) << error;
    std::FILE* null = std::fopen("/dev/null", "w");
    const int code = host::RunCapture(o, null, null);
    std::fclose(null);
    return code;
}

// Voices heard for the first time late, after the card's rate has changed twice (the silence
// before them goes through their resamplers at the rates it was made at), sum to the mix
// resampled on its own; a voice never heard has no file, and the length after a limit is the
// limit.
TEST(Stems, LateVoicesAcrossRateChangesKeepTheMixsTiming) {
    TempDir dir;
    host::StemWriter stems(44100, 16384);
    ASSERT_TRUE(stems.Open(dir.path() / "stems", nullptr));
    host::Resampler mix(host::SampleFormat::S16, 44100, 16384);
    std::vector<uint8_t> mixed;
    struct Block {
        uint32_t rate;
        int blocks;
        bool voice0, voice5;  // which voices sound in these blocks
    };
    const Block plan[] = {{30870, 40, true, false},   // 20 voices
                          {44100, 30, false, false},  // 14: passed straight through
                          {24696, 50, true, true}};   // 25: voice 5 begins
    constexpr size_t kFrames = 512;
    std::vector<float> a(2 * kFrames), b(2 * kFrames), sum(2 * kFrames);
    std::array<const float*, 32> shares{};
    uint64_t t = 0;
    for (const Block& block : plan) {
        for (int i = 0; i < block.blocks; ++i, t += kFrames) {
            for (size_t j = 0; j < kFrames; ++j) {
                const double x = static_cast<double>(t + j) / block.rate;
                a[2 * j] = a[2 * j + 1] = static_cast<float>(0.3 * std::sin(2 * M_PI * 440 * x));
                b[2 * j] = static_cast<float>(0.25 * std::sin(2 * M_PI * 97 * x));
                b[2 * j + 1] = -b[2 * j];
            }
            shares.fill(nullptr);
            std::fill(sum.begin(), sum.end(), 0.0f);
            if (block.voice0) shares[0] = a.data();
            if (block.voice5) shares[5] = b.data();
            for (size_t j = 0; j < sum.size(); ++j) {
                if (shares[0]) sum[j] += a[j];
                if (shares[5]) sum[j] += b[j];
            }
            stems.Voices(shares.data(), kFrames, block.rate);
            mix.Convert(sum.data(), kFrames, block.rate, mixed);
        }
    }
    mix.Finish(mixed);
    const uint64_t limit = mixed.size() - 4 * 1000;  // the last 1,000 frames cut, as after a stop
    stems.Limit(limit);
    ASSERT_TRUE(stems.Finish(nullptr));
    mixed.resize(limit);
    EXPECT_EQ(stems.sounded(), (std::vector<int>{0, 5}));
    {
        host::WavWriter w;
        ASSERT_TRUE(w.Open(dir.path() / "mix.wav", 2, 44100, nullptr));
        w.Write(mixed.data(), mixed.size());
        ASSERT_TRUE(w.Close());
    }
    const StemCheck c = Compare(dir.path() / "mix.wav", dir.path() / "stems");
    EXPECT_EQ(c.voices, (std::vector<int>{0, 5}));
    EXPECT_TRUE(c.sameLengths);
    EXPECT_LE(c.largestDifference, RoundingBound(2));
    // Voice 5 is silent until its first block.
    const std::vector<int16_t> late = WavSamples(dir.path() / "stems" / "voice-05.wav");
    const size_t firstSound = static_cast<size_t>(
        std::find_if(late.begin(), late.end(), [](int16_t v) { return v != 0; }) - late.begin());
    const double seconds = 40.0 * kFrames / 30870 + 30.0 * kFrames / 44100;
    EXPECT_NEAR(static_cast<double>(firstSound / 2) / 44100, seconds, 0.002);
}

TEST(Stems, CapturesSumToTheMixWithinRoundingAndLeaveItAsItWas) {
    TempDir dir;
    const std::string out = dir.path().string();
    // 20 s: the tune is well under way; the run stops at the limit, so the sound is cut there.
    const std::vector<std::string> run = {"--out",        out,   "--quiet", "--clean-env",
                                          "--max-frames", "1400"};
    auto with = run;
    with.insert(with.end(), {"--wav", "mix.wav", "--stems", "stems", "intro"});
    auto without = run;
    without.insert(without.end(), {"--wav", "alone.wav", "intro"});
    ASSERT_EQ(Capture(with), host::kStoppedExitCode);
    ASSERT_EQ(Capture(without), host::kStoppedExitCode);

    const StemCheck c = Compare(dir.path() / "mix.wav", dir.path() / "stems");
    std::printf("capture: %zu stems, largest difference from the mix %ld steps\n", c.voices.size(),
                c.largestDifference);
    ::testing::Test::RecordProperty("largest_difference", std::to_string(c.largestDifference));
    EXPECT_GE(c.voices.size(), 4u);  // the tune's four channels
    EXPECT_TRUE(c.sameLengths);
    EXPECT_TRUE(c.eachSounds);
    EXPECT_LE(c.largestDifference, RoundingBound(c.voices.size()));
    EXPECT_GT(WavSamples(dir.path() / "mix.wav").size(), 2u * 44100 * 19);
    EXPECT_EQ(WavSamples(dir.path() / "mix.wav"), WavSamples(dir.path() / "alone.wav"));
}

TEST(Stems, ModplaysSumToTheMixAndComeAloneTheSame) {
    TempDir dir;
    modplay::Options o;
    o.module = VORTANE_BINARY_DIR "/VORTANE.MOD";
    o.seconds = 8;
    o.wav = dir.path() / "mix.wav";
    o.stems = dir.path() / "stems";
    const modplay::Result r = modplay::Run(o);
    ASSERT_EQ(r.exitCode, 0) << r.error;
    const StemCheck c = Compare(o.wav, o.stems);
    std::printf("modplay: %zu stems, largest difference from the mix %ld steps\n", c.voices.size(),
                c.largestDifference);
    EXPECT_GE(c.voices.size(), 4u);
    EXPECT_TRUE(c.sameLengths);
    EXPECT_TRUE(c.eachSounds);
    EXPECT_LE(c.largestDifference, RoundingBound(c.voices.size()));

    // Without a WAV beside them the stems are the same files.
    modplay::Options alone = o;
    alone.wav.clear();
    alone.stems = dir.path() / "alone";
    ASSERT_EQ(modplay::Run(alone).exitCode, 0);
    for (int v : c.voices) {
        const std::string name = host::StemWriter::FileName(v);
        EXPECT_EQ(WavSamples(o.stems / name), WavSamples(alone.stems / name)) << name;
    }

    // A narrower, softer WAV at another rate has stems made the same way.
    modplay::Options shaped = o;
    shaped.wav = dir.path() / "shaped.wav";
    shaped.stems = dir.path() / "shaped";
    shaped.shape.stereo = 0.3;
    shaped.shape.gainDb = -7;
    shaped.rate = 48000;
    ASSERT_EQ(modplay::Run(shaped).exitCode, 0);
    const StemCheck s = Compare(shaped.wav, shaped.stems);
    EXPECT_EQ(s.voices, c.voices);
    EXPECT_TRUE(s.sameLengths);
    EXPECT_LE(s.largestDifference, RoundingBound(s.voices.size()));
    EXPECT_NE(WavSamples(shaped.stems / "voice-00.wav"), WavSamples(o.stems / "voice-00.wav"));
}

}  // namespace
