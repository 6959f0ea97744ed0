// links: host_live_lib host_lib intro_lib reader_lib pc_lib
// The resampler: the sound's length and pitch kept across changes of the input's rate.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "gtest/gtest.h"
#include "host/sound/resampler.h"

namespace {

// Zero crossings per second of the left channel of 16-bit stereo.
double CrossingsPerSecond(const std::vector<uint8_t>& bytes, int rate) {
    const auto* s = reinterpret_cast<const int16_t*>(bytes.data());
    const size_t frames = bytes.size() / 4;
    int crossings = 0;
    for (size_t i = 1; i < frames; ++i) {
        if ((s[2 * (i - 1)] < 0) != (s[2 * i] < 0)) ++crossings;
    }
    return crossings * static_cast<double>(rate) / static_cast<double>(frames);
}

std::vector<float> Sine(double hz, int rate, double seconds, float level = 0.5f) {
    std::vector<float> v(static_cast<size_t>(rate * seconds) * 2);
    for (size_t i = 0; i < v.size() / 2; ++i) {
        v[2 * i] = v[2 * i + 1] = level * static_cast<float>(std::sin(2 * M_PI * hz * i / rate));
    }
    return v;
}

TEST(Resampler, KeepsLengthAndPitchAcrossRateChanges) {
    host::Resampler r(host::SampleFormat::S16, 44100);
    std::vector<uint8_t> out;
    // One second at 20 voices' rate, then one at 14 voices' rate, fed in frame-sized pieces.
    for (uint32_t rate : {30870u, 44100u}) {
        const auto sine = Sine(441, static_cast<int>(rate), 1.0);
        const size_t piece = rate / 70;
        for (size_t at = 0; at < sine.size() / 2; at += piece) {
            const size_t n = std::min(piece, sine.size() / 2 - at);
            ASSERT_TRUE(r.Convert(&sine[2 * at], n, rate, out));
        }
    }
    r.Finish(out);
    // Exactly as long as the input: a resampler that runs its ratio a little off stretches the
    // time and shifts the pitch by as much.
    const size_t frames = out.size() / 4;
    EXPECT_NEAR(static_cast<double>(frames), 2 * 44100.0, 2.0);
    std::vector<uint8_t> first(out.begin(), out.begin() + 44000 * 4);
    std::vector<uint8_t> second(out.end() - 44000 * 4, out.end());
    EXPECT_NEAR(CrossingsPerSecond(first, 44100), 882, 5);
    EXPECT_NEAR(CrossingsPerSecond(second, 44100), 882, 5);
    // Half scale in, half scale out.
    int16_t peak = 0;
    const auto* s = reinterpret_cast<const int16_t*>(out.data());
    for (size_t i = 0; i < out.size() / 2; ++i) peak = std::max<int16_t>(peak, s[i]);
    EXPECT_NEAR(peak, 16384, 400);
}

}  // namespace
