// What a MOD file says about itself, read from its header: the title, the format, the song and
// the sample list, and the start screen and `--info` text made of them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace modplay {

struct SampleInfo {
    int number = 0;           // 1..31
    std::string name;         // up to 22 characters, unprintable bytes as '.'
    uint32_t length = 0;      // bytes
    uint32_t loopStart = 0;   // bytes
    uint32_t loopLength = 0;  // bytes; 0 or 2 (one word) is no loop
    int volume = 0;           // 0..64 as stored
    int finetune = 0;         // -8..7
    bool looped() const { return loopLength > 2; }
};

struct ModuleInfo {
    std::string title;     // up to 20 characters
    std::string tag;       // "M.K.", "FLT4", "6CHN", "8CHN", "OCTA"; empty for the 15-sample format
    int sampleSlots = 31;  // 31, or 15 for the old format
    int channels = 4;
    int songLength = 0;               // positions in the order list
    int patterns = 0;                 // patterns stored in the file
    std::vector<SampleInfo> samples;  // every slot with a name or data, in slot order
};

// Reads the header; nullopt when the bytes are too short to hold one. A file that is not a
// module still gives something (the 15-sample reading of its first bytes): the caller decides
// whether to play it.
std::optional<ModuleInfo> ReadModuleInfo(const std::vector<uint8_t>& bytes);

// "1:05" for 65.3 s, "1:02:05" past an hour; "?" for nothing known. With `tenths`, rounded to
// a tenth of a second: "1:05.3".
std::string FormatDuration(std::optional<double> seconds, bool tenths = false);

// The start screen: title, format, channels, positions, the song's length in time (when known),
// and the sample list in as many columns as fit `width` characters. Ends with a newline.
// `songs`, when not empty, is a line of the module's songs (FormatSubsongs) after the song's.
std::string FormatModuleInfo(const ModuleInfo& info, std::optional<double> songSeconds, int width,
                             const std::string& songs = {});

// Only the sample list, in columns that fit `width` (what the `i` key shows again).
std::string FormatSampleList(const ModuleInfo& info, int width);

}  // namespace modplay
