// The player left running for emulated minutes with its song looping: the clocks keep their
// rates and nothing grows. In the long suite, which make test-long runs.
// links: intro_lib pc_lib
#include <gtest/gtest.h>

#include "tests/support/soak_song.h"

namespace {

// Five emulated minutes of the soak song. The BIOS clock keeps 1193182 / 1193 / 55 ticks a
// second (the music's timer runs at 1193182 / 1193 Hz and hands every 55th interrupt on to the
// BIOS); every carry of the tick accumulator is a song tick, so the song never drifts from the
// timer; the card, with 20 active voices, puts out 617400 / 20 frames a second; memory and DOS
// blocks stay as they were.
TEST(MusicSoakLong, FiveMinutesKeepTheirRatesAndGrowNothing) {
    const testing_support::SoakFigures r = testing_support::RunSoak(5);
    EXPECT_NEAR(r.biosTicksPerSecond, 1193182.0 / 1193 / 55, 0.01);
    EXPECT_LE(r.maxTickDrift, 1u);
    // The soak song's tempo: 50 song ticks a second, within the timer's rounding.
    EXPECT_NEAR(r.songTicks / r.seconds, 50.0, 0.05);
    EXPECT_NEAR(static_cast<double>(r.cardFrames) / r.seconds, 617400.0 / 20, 0.01);
    // All of it handed on.
    EXPECT_NEAR(static_cast<double>(r.heardFrames), static_cast<double>(r.cardFrames), 4096.0);
    EXPECT_LT(r.residentGrowth, 4.0 * 1024 * 1024);
    EXPECT_EQ(r.blocksLeaked, 0);
}

}  // namespace
