// The soak's song: a 4-channel module of our own built straight into a player's tables and a DOS
// block (no file, no loader), so that an hour of it costs nothing to set up. Shared by the soak
// benchmark and the long soak test.
#pragma once

#include <cstdint>

#include "intro/music/card.h"
#include "intro/music/module.h"
#include "intro/music/player.h"
#include "pc/dos.h"
#include "pc/machine.h"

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

}  // namespace testing_support
