// An 8-channel module of our own, made from VORTANE.MOD: its samples and song, each pattern row
// carrying its own four cells and, on channels 5 to 8, the cells of the row 16 further on, under
// the "8CHN" tag. Shared by the golden test and the player's benchmark.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

namespace testing_support {

// Writes the module to `path` from the 4-channel module at `source`. False when the source is not
// a 4-channel module whose patterns and samples it holds, or the file cannot be written.
inline bool WriteEightChannelModule(const std::filesystem::path& source,
                                    const std::filesystem::path& path) {
    std::ifstream in(source, std::ios::binary);
    std::vector<uint8_t> mod{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    constexpr size_t kSongLength = 950, kOrderList = 952, kTag = 1080, kPatterns = 1084;
    if (mod.size() < kPatterns || std::memcmp(&mod[kTag], "M.K.", 4) != 0) return false;
    const int patterns = 1 + *std::max_element(&mod[kOrderList], &mod[kOrderList] + 128);
    const size_t sampleData = kPatterns + static_cast<size_t>(patterns) * 1024;
    if (mod.size() < sampleData || mod[kSongLength] == 0) return false;
    std::vector<uint8_t> out(mod.begin(), mod.begin() + kPatterns);
    std::memcpy(&out[kTag], "8CHN", 4);
    for (int p = 0; p < patterns; ++p) {
        const uint8_t* pattern = &mod[kPatterns + static_cast<size_t>(p) * 1024];
        for (int row = 0; row < 64; ++row) {
            out.insert(out.end(), pattern + row * 16, pattern + row * 16 + 16);
            const int later = (row + 16) % 64;
            out.insert(out.end(), pattern + later * 16, pattern + later * 16 + 16);
        }
    }
    out.insert(out.end(), mod.begin() + static_cast<std::ptrdiff_t>(sampleData), mod.end());
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size()));
    return static_cast<bool>(f);
}

}  // namespace testing_support
