// The player left running for emulated minutes with its song looping: the clocks keep their
// rates and nothing grows. In the long suite, which make test-long runs.
// links: intro_lib pc_lib
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>

#include "intro/music/engine.h"
#include "intro/music/player.h"
#include "pc/bios.h"
#include "pc/dos.h"
#include "pc/machine.h"
#include "pc/pit.h"
#include "pc/ultrasound.h"
#include "tests/support/soak_song.h"

namespace {

// Resident memory of this process, in bytes.
double ResidentBytes() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return static_cast<double>(resident) * 4096;
}

class CountingHost : public pc::Host {
  public:
    void Audio(const float*, size_t frames, uint32_t) override { audioFrames += frames; }
    uint64_t audioFrames = 0;
};

// Five emulated minutes of the soak song. The BIOS clock keeps 1193182 / 1193 / 55 ticks a
// second (the music's timer runs at 1193182 / 1193 Hz and hands every 55th interrupt on to the
// BIOS); every carry of the tick accumulator is a song tick, so the song never drifts from the
// timer; the card, with 20 active voices, puts out 617400 / 20 frames a second; memory and DOS
// blocks stay as they were.
TEST(MusicSoakLong, FiveMinutesKeepTheirRatesAndGrowNothing) {
    constexpr int kMinutes = 5;
    pc::Machine m;
    CountingHost host;
    m.SetHost(&host);
    intro::music::Player p;
    p.m = &m;
    p.card.m = &m;
    m.bios().SetVideoMode(0x13);  // the cheapest screen to scan out, and switched off
    m.bios().SetRefresh(false);
    intro::music::ResetPlayer(p);
    intro::music::ResetSong(p.engine);
    testing_support::BuildSoakSong(p, m);
    const uint32_t blocks = m.dos().BlocksInUse();
    intro::music::InstallTimer(p);
    const uint64_t edges0 = m.pit().irqCount();
    const uint32_t bios0 = m.bios().ticks();
    const pc::Time t0 = m.Now();
    m.ultrasound().Sync(t0);
    const uint64_t samples0 = m.ultrasound().samplesRendered();
    const uint64_t heard0 = host.audioFrames;
    double rssAfterMinute = 0;
    uint64_t maxDrift = 0;
    for (int minute = 1; minute <= kMinutes; ++minute) {
        const pc::Time end = t0 + minute * 60 * pc::kSecond;
        while (m.Now() < end) m.Halt();
        // Every interrupt adds the same increment: the song ticks are the accumulator's carries.
        const uint64_t interrupts = m.pit().irqCount() - edges0;
        const uint64_t expected = interrupts * p.engine.TickIncrement >> 32;
        const uint64_t got = p.engine.songTicks;
        maxDrift = std::max(maxDrift, got > expected ? got - expected : expected - got);
        if (minute == 1) rssAfterMinute = ResidentBytes();
    }
    const double seconds = static_cast<double>(m.Now() - t0) / pc::kSecond;
    const double biosRate = (m.bios().ticks() - bios0) / seconds;
    const double growth = ResidentBytes() - rssAfterMinute;
    m.ultrasound().Sync(m.Now());
    const uint64_t samples = m.ultrasound().samplesRendered() - samples0;
    const uint64_t heard = host.audioFrames - heard0;
    intro::music::RemoveTimer(p);
    EXPECT_NEAR(biosRate, 1193182.0 / 1193 / 55, 0.01);
    EXPECT_LE(maxDrift, 1u);
    // The soak song's tempo: 50 song ticks a second, within the timer's rounding.
    EXPECT_NEAR(p.engine.songTicks / seconds, 50.0, 0.05);
    EXPECT_NEAR(static_cast<double>(samples) / seconds, 617400.0 / 20, 0.01);
    EXPECT_NEAR(static_cast<double>(heard), static_cast<double>(samples), 4096.0);  // all handed on
    EXPECT_LT(growth, 4.0 * 1024 * 1024);
    EXPECT_EQ(m.dos().BlocksInUse(), blocks);
}

}  // namespace
