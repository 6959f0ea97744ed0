// A player on an emulated PC with a module built in memory (no file, no loader): patterns written
// cell by cell into a DOS block, samples described by their tables only. For engine tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "intro/music/card.h"
#include "intro/music/engine.h"
#include "intro/music/module.h"
#include "intro/music/player.h"
#include "pc/bios.h"
#include "pc/dos.h"
#include "pc/machine.h"
#include "pc/pit.h"

namespace testing_support {

struct Cell {
    uint8_t sample = 0;
    uint16_t period = 0;
    uint8_t effect = 0;
    uint8_t parameter = 0;
};

// What a channel looked like right after a song tick.
struct ChannelSnapshot {
    uint8_t sample;
    uint16_t period;
    uint16_t frequency;
    uint16_t volume;
    intro::music::Trigger trigger;
    uint16_t sampleOffset;
};

struct TickSnapshot {
    uint64_t tick;
    uint16_t position;
    uint16_t row;
    uint16_t speed;
    uint32_t tickIncrement;
    pc::Time time;
    uint64_t timerEdges;  // PIT edges raised by then
    std::vector<ChannelSnapshot> channels;
    std::string trace;
};

class ModuleRig {
  public:
    explicit ModuleRig(int channels = 4, int patterns = 2) {
        p.m = &m;
        p.card.m = &m;
        // Nobody looks at the screen: mode 13h with the refresh off is the cheapest to scan out.
        m.bios().SetVideoMode(0x13);
        m.bios().SetRefresh(false);
        intro::music::Module& mod = p.module;
        mod.SampleCount = 31;
        mod.ChannelCount = static_cast<uint8_t>(channels);
        mod.VolumeScale = channels == 4 ? 64 : channels == 6 ? 48 : 32;
        mod.SongLength = 1;
        mod.PatternCount = static_cast<uint16_t>(patterns);
        mod.PatternBytes = static_cast<uint32_t>(patterns) * channels * 256;
        auto segment = m.dos().Allocate((mod.PatternBytes + 15) / 16);
        EXPECT_TRUE(segment.has_value());
        mod.PatternSegment = segment.value_or(0);
        // Sample 1: 2000 bytes at card address 0, volume 60, played once.
        SetSample(1, 0, 2000, 60, 0, 0, 0);
        // Sample 2: 1000 bytes at 2001, full volume, looping from 100 for 400 bytes.
        SetSample(2, 2001, 1000, 64, 0, 100, 400);
        intro::music::BuildFrequencyTable(p.engine);
        intro::music::ResetSong(p.engine);
        p.engine.onSongTick = [this] { Snapshot(); };
    }

    void SetSample(int s, uint32_t start, uint16_t length, uint8_t volume, uint8_t finetune,
                   uint16_t loopStart, uint16_t loopLength) {
        intro::music::Module& mod = p.module;
        mod.SampleStart[s] = start;
        mod.SampleLength[s] = length;
        mod.SampleVolume[s] = volume;
        mod.SampleFinetune[s] = finetune;
        mod.LoopStart[s] = loopStart;
        mod.LoopLength[s] = loopLength;
    }

    void SetOrder(std::vector<uint8_t> order, uint8_t restart = 0) {
        p.module.SongLength = static_cast<uint8_t>(order.size());
        p.module.RestartPosition = restart;
        for (size_t i = 0; i < order.size(); ++i) p.module.OrderList[i] = order[i];
    }

    void Put(int pattern, int row, int channel, Cell c) {
        uint32_t offset =
            ((static_cast<uint32_t>(pattern) * 64 + row) * p.module.ChannelCount + channel) * 4;
        uint8_t* cell = m.Ram(p.module.PatternSegment * 16u + offset);
        cell[0] = static_cast<uint8_t>((c.sample & 0xF0) | ((c.period >> 8) & 0x0F));
        cell[1] = static_cast<uint8_t>(c.period & 0xFF);
        cell[2] = static_cast<uint8_t>((c.sample & 0x0F) << 4 | (c.effect & 0x0F));
        cell[3] = c.parameter;
    }

    // Starts the timer handler, as StartMusic does.
    void Start() {
        intro::music::InstallTimer(p);
        installEdges = m.pit().irqCount();
        installTime = m.Now();
    }
    void Stop() { intro::music::RemoveTimer(p); }

    // Lets the machine run (every timer interrupt delivered) until `n` more song ticks are done
    // and the voice pass after the last one has run.
    void RunTicks(int n) {
        size_t target = ticks.size() + static_cast<size_t>(n);
        while (ticks.size() < target) m.Halt();
        uint64_t passes = m.pit().irqCount() + 5;
        while (m.pit().irqCount() < passes) m.Halt();
        m.Spend(100 * pc::kMicrosecond);  // the voice pass runs to its end
    }

    void Snapshot() {
        TickSnapshot s;
        const intro::music::Engine& e = p.engine;
        s.tick = e.songTicks - 1;
        s.position = e.playingPosition;
        s.row = e.playingRow;
        s.speed = e.Speed;
        s.tickIncrement = e.TickIncrement;
        s.time = m.Now();
        s.timerEdges = m.pit().irqCount() - installEdges;
        for (int c = 0; c < p.module.ChannelCount; ++c) {
            const intro::music::ChannelState& ch = e.channels[c];
            s.channels.push_back(
                {ch.sample, ch.period, ch.frequency, ch.volume, ch.trigger, ch.sampleOffset});
        }
        s.trace = intro::music::TraceLine(p);
        ticks.push_back(std::move(s));
    }

    pc::Machine m;
    intro::music::Player p;
    std::vector<TickSnapshot> ticks;
    uint64_t installEdges = 0;
    pc::Time installTime = 0;
};

// Card register writes decoded from a port log: which voice, which register, what value.
struct VoiceWrite {
    int voice;
    uint8_t reg;
    uint16_t value;
    pc::Time time;
    bool operator==(const VoiceWrite& o) const {
        return voice == o.voice && reg == o.reg && value == o.value;
    }
};

// Registers 8 bits wide; a 16-bit write to the data port puts its high byte in them (the ISA bus
// splits it into +104h low, +105h high).
inline bool IsByteRegister(uint8_t reg) {
    switch (reg) {
        case 0x00:
        case 0x06:
        case 0x07:
        case 0x08:
        case 0x0C:
        case 0x0D:
        case 0x0E:
        case 0x41:
        case 0x44:
        case 0x45:
        case 0x49:
        case 0x4C:
            return true;
        default:
            return false;
    }
}

inline std::vector<VoiceWrite> DecodeCardWrites(const std::vector<pc::PortAccess>& log,
                                                uint16_t base = 0x220) {
    std::vector<VoiceWrite> out;
    int voice = -1;
    uint8_t reg = 0;
    for (const pc::PortAccess& a : log) {
        if (!a.write) continue;
        if (a.port == base + 0x102) {
            voice = a.value;
        } else if (a.port == base + 0x103) {
            reg = static_cast<uint8_t>(a.value);
        } else if (a.port == base + 0x104 && a.word) {
            uint16_t v = IsByteRegister(reg) ? static_cast<uint16_t>(a.value >> 8) : a.value;
            out.push_back({voice, reg, v, a.time});
        } else if (a.port == base + 0x105) {
            out.push_back({voice, reg, static_cast<uint16_t>(a.value & 0xFF), a.time});
        }
    }
    return out;
}

// The card's address encoding: bits 19..7 in the high part, bits 6..0 at the top of the low part.
inline uint16_t AddressHigh(uint32_t a) {
    return static_cast<uint16_t>((a >> 7) & 0x1FFF);
}
inline uint16_t AddressLow(uint32_t a) {
    return static_cast<uint16_t>((a & 0x7F) << 9);
}

}  // namespace testing_support
