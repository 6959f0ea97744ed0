// links: host_lib intro_lib reader_lib pc_lib
// The vector kernels against the plain loops they stand in for: the same input gives the same
// bytes, not merely close ones, so that a run's WAV is one file whichever kernels the processor
// runs (the card's own mix is checked the same way beside the card's other tests).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "host/sound/fft_resampler.h"
#include "host/sound/resampler.h"
#include "pc/cpu_features.h"

namespace {

std::vector<float> Noise(size_t frames, uint32_t seed) {
    std::vector<float> v(frames * 2);
    for (float& x : v) {
        seed = seed * 1103515245u + 12345u;
        x = static_cast<float>((seed >> 8) & 0xffff) / 65536.0f - 0.5f;
    }
    return v;
}

std::vector<float> Convert(uint32_t in, uint32_t out, const std::vector<float>& input, bool plain) {
    auto c = host::FftResampler::Make(in, out, plain);
    EXPECT_TRUE(c) << in << "->" << out;
    std::vector<float> converted;
    if (!c) return converted;
    for (size_t at = 0; at < input.size() / 2; at += 4096) {
        c->Convert(&input[2 * at], std::min<size_t>(4096, input.size() / 2 - at), converted);
    }
    c->Finish(converted);
    return converted;
}

// Every ratio the card's rates make with the WAV's and a sound device's rates that the block
// converter takes: the AVX2 transforms' output, bit for bit the plain ones'.
TEST(VectorKernels, BlockConverterGivesThePlainTransformsBytes) {
    if (!pc::HostCpu().avx2)
        GTEST_SKIP() << "this build or processor runs the plain transforms only";
    struct Ratio {
        uint32_t in, out;
    };
    const Ratio ratios[] = {{30870, 44100}, {22050, 44100}, {30870, 48000}, {44100, 48000}};
    const std::vector<float> input = Noise(40000, 7);
    for (const Ratio& r : ratios) {
        const std::vector<float> vector = Convert(r.in, r.out, input, false);
        const std::vector<float> plain = Convert(r.in, r.out, input, true);
        ASSERT_EQ(vector.size(), plain.size()) << r.in << "->" << r.out;
        ASSERT_FALSE(plain.empty());
        size_t differ = 0;
        for (size_t i = 0; i < plain.size(); ++i) {
            differ += std::memcmp(&plain[i], &vector[i], sizeof(float)) != 0;
        }
        EXPECT_EQ(differ, 0u) << r.in << "->" << r.out << ": of " << plain.size() << " samples";
    }
}

// The block converter's 16-bit output, which it makes as its lanes come out of the transforms:
// each sample its float output rounded to nearest with ties to even and clamped, in both builds
// of the transforms. The input is loud enough that the output clips, in its second half beyond
// int32's range, and comes in pieces that end groups of blocks at odd places; the last group is a
// short one.
TEST(VectorKernels, BlockConvertersSixteenBitSamplesAreItsFloatsRounded) {
    std::vector<float> input = Noise(70001, 11);
    for (size_t i = 0; i < input.size(); ++i) input[i] *= i < input.size() / 2 ? 3.0f : 1e5f;
    auto expected = [](float v) -> int16_t {
        if (v >= 32767.0f / 32768.0f) return 32767;
        if (v <= -1.0f) return -32768;
        return static_cast<int16_t>(std::nearbyint(v * 32768.0f));
    };
    for (bool plain : {true, false}) {
        if (!plain && !pc::HostCpu().avx2) continue;
        const std::vector<float> floats = Convert(30870, 44100, input, plain);
        auto c = host::FftResampler::Make(30870, 44100, plain);
        ASSERT_TRUE(c);
        std::vector<int16_t> sixteen;
        const host::FftResampler::TakeSixteen take = [&](const int16_t* p, size_t frames) {
            sixteen.insert(sixteen.end(), p, p + 2 * frames);
        };
        for (size_t at = 0; at < input.size() / 2; at += 3001) {
            c->Convert(&input[2 * at], std::min<size_t>(3001, input.size() / 2 - at), take);
        }
        c->Finish(take);
        ASSERT_EQ(sixteen.size(), floats.size()) << (plain ? "plain" : "AVX2");
        size_t differ = 0, clipped = 0;
        for (size_t i = 0; i < floats.size(); ++i) {
            differ += sixteen[i] != expected(floats[i]);
            clipped += std::fabs(floats[i]) >= 1.0f;
        }
        EXPECT_EQ(differ, 0u) << (plain ? "plain" : "AVX2") << ": of " << floats.size();
        EXPECT_GT(clipped, 0u);
    }
}

// The 16-bit output, sixteen samples at a time where AVX2 is there, then four at a time with
// SSE2, then one at a time: each sample scaled by 32768, rounded to nearest with ties to even,
// clamped. The values sit at every position of a sixteen-sample group, so each loop meets each of
// them.
TEST(VectorKernels, SixteenBitSamplesRoundHalvesToEvenAndClamp) {
    const float step = 1.0f / 32768.0f;
    const std::vector<float> values = {0.0f,
                                       -0.0f,
                                       0.5f * step,
                                       1.5f * step,
                                       2.5f * step,
                                       -0.5f * step,
                                       -1.5f * step,
                                       -2.5f * step,
                                       1.0f,
                                       -1.0f,
                                       1.5f,
                                       -1.5f,
                                       1e30f,
                                       -1e30f,
                                       32767.5f * step,
                                       -32768.5f * step,
                                       0.25f,
                                       -0.75f * step,
                                       std::numeric_limits<float>::infinity(),
                                       -std::numeric_limits<float>::infinity()};
    auto expected = [](float v) -> int16_t {
        if (v >= 32767.0f / 32768.0f) return 32767;
        if (v <= -1.0f) return -32768;
        return static_cast<int16_t>(std::nearbyint(v * 32768.0f));
    };
    for (size_t shift = 0; shift < 16; ++shift) {
        std::vector<float> stereo(shift, 0.0f);
        stereo.insert(stereo.end(), values.begin(), values.end());
        stereo.resize((stereo.size() + 1) / 2 * 2, 0.0f);
        host::Resampler r(host::SampleFormat::S16, 44100);
        std::vector<uint8_t> bytes;
        ASSERT_TRUE(r.Convert(stereo.data(), stereo.size() / 2, 44100, bytes));
        ASSERT_EQ(bytes.size(), stereo.size() * 2);
        for (size_t i = 0; i < stereo.size(); ++i) {
            int16_t got;
            std::memcpy(&got, bytes.data() + 2 * i, 2);
            EXPECT_EQ(got, expected(stereo[i])) << "value " << stereo[i] << " at " << i;
        }
    }
}

}  // namespace
