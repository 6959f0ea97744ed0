// The soak's song: a 4-channel module of our own built straight into a player's tables and a DOS
// block (no file, no loader), so that an hour of it costs nothing to set up; and the soak itself,
// its figures measured minute by minute. Shared by the soak benchmark and the long soak test.
#pragma once

#include <algorithm>
#include <cstdint>
#include <fstream>

#include "intro/music/card.h"
#include "intro/music/engine.h"
#include "intro/music/module.h"
#include "intro/music/player.h"
#include "pc/bios.h"
#include "pc/dos.h"
#include "pc/machine.h"
#include "pc/pit.h"
#include "pc/ultrasound.h"

namespace testing_support {

// A 4-channel song of our own in memory, looping for ever at a fixed tempo: notes, slides,
// vibrato, arpeggio, volume slides, retrigger and a pattern break.
inline void BuildSoakSong(intro::music::Player& p, pc::Machine& m) {
    intro::music::Module& mod = p.module;
    mod.SampleCount = 31;
    mod.ChannelCount = 4;
    mod.VolumeScale = 64;
    mod.SongLength = 3;
    mod.RestartPosition = 1;
    mod.OrderList[0] = 0;
    mod.OrderList[1] = 1;
    mod.OrderList[2] = 0;
    mod.PatternCount = 2;
    mod.PatternBytes = 2 * 4 * 256;
    mod.PatternSegment = m.dos().Allocate(mod.PatternBytes / 16).value_or(0);
    // Sample 1: a looped 1000-byte square wave; sample 2: a 3000-byte decaying saw, once.
    for (uint32_t i = 0; i < 1000; ++i)
        intro::music::PokeCardMemory(p.card, i, i % 64 < 32 ? 90 : 166);
    for (uint32_t i = 0; i < 3000; ++i) {
        intro::music::PokeCardMemory(p.card, 1001 + i,
                                     static_cast<uint8_t>((i % 50) * 5 * (3000 - i) / 3000));
    }
    mod.SampleStart[1] = 0;
    mod.SampleLength[1] = 1000;
    mod.SampleVolume[1] = 48;
    mod.LoopStart[1] = 0;
    mod.LoopLength[1] = 1000;
    mod.SampleStart[2] = 1001;
    mod.SampleLength[2] = 3000;
    mod.SampleVolume[2] = 64;
    mod.LoopLength[2] = 2;
    const uint16_t notes[8] = {428, 381, 339, 320, 285, 254, 226, 214};
    const uint8_t effects[8][2] = {{0x0, 0x37}, {0x4, 0x46}, {0x1, 0x02}, {0xA, 0x02},
                                   {0x3, 0x08}, {0xE, 0x93}, {0x2, 0x01}, {0xC, 0x30}};
    uint8_t* block = m.Ram(mod.PatternSegment * 16u);
    for (int pat = 0; pat < 2; ++pat) {
        for (int row = 0; row < 64; ++row) {
            for (int c = 0; c < 4; ++c) {
                uint8_t* cell = block + ((pat * 64 + row) * 4 + c) * 4;
                int k = (row + c * 3 + pat) % 8;
                bool note = (row + c) % 4 == 0;
                uint16_t period = note ? notes[k] : 0;
                uint8_t sample = note ? (c % 2 ? 2 : 1) : 0;
                cell[0] = static_cast<uint8_t>((sample & 0xF0) | (period >> 8));
                cell[1] = static_cast<uint8_t>(period);
                cell[2] = static_cast<uint8_t>((sample & 0x0F) << 4 | effects[k][0]);
                cell[3] = effects[k][1];
            }
        }
    }
    block[(1 * 64 + 48) * 16 + 2] = 0x0D;  // pattern 1 breaks at row 48 to row 0 of the next
    block[(1 * 64 + 48) * 16 + 3] = 0x00;
}

// Resident memory of this process, in bytes.
inline double ResidentBytes() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return static_cast<double>(resident) * 4096;
}

// What a soak of the song measured.
struct SoakFigures {
    double seconds = 0;  // emulated, from the timer's start
    double biosTicksPerSecond = 0;
    uint64_t maxTickDrift = 0;  // song ticks against the accumulator's carries, at each minute
    uint64_t songTicks = 0;
    uint64_t cardFrames = 0;    // rendered by the card
    uint64_t heardFrames = 0;   // handed on to the host
    double residentGrowth = 0;  // bytes, from the end of the first minute to the end
    int64_t blocksLeaked = 0;   // DOS blocks held at the end that were not before the timer
};

// The soak song played for `minutes` of emulated time with the player's timer installed, on a
// screen switched off (the cheapest to scan out).
inline SoakFigures RunSoak(int minutes) {
    struct CountingHost : pc::Host {
        void Audio(const float*, size_t frames, uint32_t) override { audioFrames += frames; }
        uint64_t audioFrames = 0;
    };
    pc::Machine m;
    CountingHost host;
    m.SetHost(&host);
    intro::music::Player p;
    p.m = &m;
    p.card.m = &m;
    m.bios().SetVideoMode(0x13);
    m.bios().SetRefresh(false);
    intro::music::ResetPlayer(p);
    intro::music::ResetSong(p.engine);
    BuildSoakSong(p, m);
    const uint32_t blocks = m.dos().BlocksInUse();
    intro::music::InstallTimer(p);
    const uint64_t edges0 = m.pit().irqCount();
    const uint32_t bios0 = m.bios().ticks();
    const pc::Time t0 = m.Now();
    m.ultrasound().Sync(t0);
    const uint64_t samples0 = m.ultrasound().samplesRendered();
    const uint64_t heard0 = host.audioFrames;
    SoakFigures r;
    double rssAfterMinute = 0;
    for (int minute = 1; minute <= minutes; ++minute) {
        const pc::Time end = t0 + minute * 60 * pc::kSecond;
        while (m.Now() < end) m.Halt();
        // Every interrupt adds the same increment: the song ticks are the accumulator's carries.
        const uint64_t interrupts = m.pit().irqCount() - edges0;
        const uint64_t expected = interrupts * p.engine.TickIncrement >> 32;
        const uint64_t got = p.engine.songTicks;
        r.maxTickDrift = std::max(r.maxTickDrift, got > expected ? got - expected : expected - got);
        if (minute == 1) rssAfterMinute = ResidentBytes();
    }
    r.seconds = static_cast<double>(m.Now() - t0) / pc::kSecond;
    r.biosTicksPerSecond = (m.bios().ticks() - bios0) / r.seconds;
    r.residentGrowth = ResidentBytes() - rssAfterMinute;
    m.ultrasound().Sync(m.Now());
    r.cardFrames = m.ultrasound().samplesRendered() - samples0;
    r.heardFrames = host.audioFrames - heard0;
    r.songTicks = p.engine.songTicks;
    intro::music::RemoveTimer(p);
    r.blocksLeaked = static_cast<int64_t>(m.dos().BlocksInUse()) - blocks;
    return r;
}

}  // namespace testing_support
