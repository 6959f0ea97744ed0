// links: modplay_lib host_lib intro_lib reader_lib pc_lib z
// The live meters read how loud each voice sounds: the loudest sample of its share since the
// last look, on a decibel scale from the floor to full scale.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "host/modplay/level_meter.h"

namespace {

TEST(ModplayLevelMeter, PeaksOnADecibelScaleAndEachLookStartsAgain) {
    modplay::LevelMeter meter;
    // Voice 0 at full scale, 1 at half (-6 dB), 2 at the floor, 3 silent (no share), 4 between
    // two blocks: its loudest counts; 9 is beyond the meters.
    std::vector<float> full = {0.2f, -1.0f, 0.5f, 0.1f};
    std::vector<float> half = {0.5f, -0.25f, 0.0f, 0.0f};
    std::vector<float> floor(
        4, static_cast<float>(std::pow(10.0, modplay::LevelMeter::kFloorDb / 20)));
    std::vector<float> quiet = {0.01f, 0, 0, 0}, loud = {0, 0, -0.1f, 0};
    std::vector<const float*> voices(32, nullptr);
    voices[0] = full.data();
    voices[1] = half.data();
    voices[2] = floor.data();
    voices[4] = quiet.data();
    voices[9] = full.data();
    meter.Voices(voices.data(), 2, 30870);
    voices[4] = loud.data();
    meter.Voices(voices.data(), 2, 30870);
    const auto levels = meter.Take();
    EXPECT_DOUBLE_EQ(levels[0], 1.0);
    EXPECT_NEAR(levels[1], (-6.0206 + 42) / 42, 1e-3);
    EXPECT_NEAR(levels[2], 0.0, 1e-6);
    EXPECT_EQ(levels[3], 0.0);
    EXPECT_NEAR(levels[4], (-20 + 42) / 42.0, 1e-3);
    // Nothing sounded since: every meter reads 0.
    for (double level : meter.Take()) EXPECT_EQ(level, 0.0);
}

}  // namespace
