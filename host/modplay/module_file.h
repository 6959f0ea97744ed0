// A module file as the host sees it before the player does: what its header says it holds, read
// no further than that; why the player refused it, in words; and whether its host file name is one
// the player can hand to DOS.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace modplay {

// The layout a MOD header gives, read the way the player reads it: a known tag at 1080 makes
// a 31-sample module of that tag's channels, anything else the 15-sample, 4-channel format.
struct ModuleLayout {
    std::string tag;  // "M.K.", "FLT4", "6CHN", "8CHN", "OCTA"; empty: the 15-sample format
    int samples = 15;
    int channels = 4;
    uint32_t headerBytes = 600;  // where the patterns start
    // The order list's highest pattern number (every entry counts, as for the player) and the
    // first entry that names it.
    int highestPattern = 0;
    int highestAt = 0;
    uint32_t patternBytes = 0;  // (highestPattern + 1) patterns of 64 rows
    uint64_t sampleBytes = 0;   // every sample's length field, in bytes

    // The most bytes a player of this layout reads.
    uint64_t Bytes() const { return headerBytes + patternBytes + sampleBytes; }
    // "8CHN", or "15-sample" for the tagless format.
    std::string Name() const { return tag.empty() ? "15-sample" : tag; }
};

// The layout from the file's first bytes (1084, or fewer for a short file: the missing part reads
// as zero, as it does for the player).
ModuleLayout LayoutOf(const std::vector<uint8_t>& start);

// Reads a module file: its header, then the rest only as far as the header's layout reaches, so
// neither a huge file nor a device is read whole. A path that is not a regular file (a
// directory, a device, a pipe) is refused, as is one that cannot be opened; false with one line
// saying why.
bool ReadModuleFile(const std::filesystem::path& path, std::vector<uint8_t>& bytes,
                    ModuleLayout& layout, std::string* error);

// What a file cut short is missing, in words: how many of the bytes its header asks for it
// holds, and which patterns and samples are cut or missing; empty for a file that is whole.
// `bytes` as ReadModuleFile gives them.
std::string WhatIsCut(const std::vector<uint8_t>& bytes, const ModuleLayout& layout);

// The highest pattern number whose block fits, with the player's 64 KiB sample buffer, in
// `dosMemoryBytes` of DOS memory, for `channels` channels.
int HighestPatternThatFits(int channels, uint32_t dosMemoryBytes);

// Why the player did not load the module, in words, from its load status (1: DOS did not open
// the file, 3: not enough DOS memory) and the layout; `dosMemoryBytes` is the machine's.
std::string WhyNotLoaded(const ModuleLayout& layout, uint8_t loadStatus, uint32_t dosMemoryBytes);

// Why the file's host name cannot be handed to DOS as the player's file name, or empty when it
// can: longer than the player's name holds, holding characters DOS names cannot, or matching
// another file in its folder when case is ignored (DOS might open that one).
std::string WhyNotADosName(const std::filesystem::path& path);

}  // namespace modplay
