// What the module loader keeps of a MOD file: the module state the playback engine reads.
#pragma once

#include <array>
#include <cstdint>

namespace intro::music {

struct Module {
    uint8_t SampleCount = 0;   // 15 or 31
    uint8_t ChannelCount = 4;  // 4, 6 or 8
    uint8_t VolumeScale = 64;  // 64, 48 or 32
    uint8_t SongLength = 0;
    uint8_t RestartPosition = 0;
    std::array<uint8_t, 128> OrderList{};
    uint16_t PatternCount = 0;
    uint16_t PatternSegment = 0;  // DOS memory block holding the pattern data as in the file
    uint32_t PatternBytes = 0;    // its size in bytes (PatternCount * ChannelCount * 256)
    // Per sample, indexed 1..31 (entry 0 unused).
    std::array<uint32_t, 32> SampleStart{};    // card memory address
    std::array<uint16_t, 32> SampleLength{};   // bytes, 0 for an empty sample
    std::array<uint8_t, 32> SampleVolume{};    // as read
    std::array<uint8_t, 32> SampleFinetune{};  // 0..15
    std::array<uint16_t, 32> LoopStart{};      // bytes
    std::array<uint16_t, 32> LoopLength{};     // bytes
    uint32_t CardWritePosition = 0;
    uint8_t LoadStatus = 0;  // 0 loaded, 1 file not opened, 3 not enough DOS memory
};

}  // namespace intro::music
