// The intro's module as shipped: a well-formed 4-channel "M.K." file of about two minutes whose
// cells use only what its header provides, and which exercises every effect command.
// links: pc_lib
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace {

// The sum of a 20-byte title, 31 sample records of 30 bytes, the song length and one more byte,
// 128 order entries from byte 952, and the 4-byte tag at 1080.
constexpr size_t kHeaderBytes = 1084;
constexpr size_t kPatternBytes = 64 * 4 * 4;

std::vector<uint8_t> ReadModule() {
    // A missing file raises nothing here: the result is an empty vector, which the size check in
    // SetUp turns into a failure before any header byte is indexed.
    std::ifstream in(std::string(VORTANE_SOURCE_DIR) + "/intro/music/VORTANE.MOD",
                     std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

unsigned Be16(const std::vector<uint8_t>& d, size_t at) {
    return d[at] << 8 | d[at + 1];
}

struct SampleHeader {
    // The file stores these three as big-endian counts of 16-bit words; SetUp doubles them.
    size_t length, loopStart, loopLength;  // bytes
    unsigned finetune, volume;
};

struct Cell {
    unsigned sample, period, effect, parameter;
};

class VortaneMod : public ::testing::Test {
  protected:
    void SetUp() override {
        mod = ReadModule();
        ASSERT_GE(mod.size(), kHeaderBytes) << "intro/music/VORTANE.MOD missing or short";
        songLength = mod[950];
        // The file has no pattern count, so it is taken as the highest order entry plus one: a
        // highest entry of 9 gives 10 patterns. All 128 entries are scanned, including those past
        // songLength, because a pattern named only there still takes up space in the file.
        for (int i = 0; i < 128; ++i) patternCount = std::max(patternCount, mod[952 + i] + 1u);
        for (int i = 0; i < 31; ++i) {
            // samples[i] describes sample number i + 1, as cells count samples from 1.
            const size_t h = 20 + 30 * i;
            samples[i] = {2 * size_t{Be16(mod, h + 22)}, 2 * size_t{Be16(mod, h + 26)},
                          2 * size_t{Be16(mod, h + 28)}, mod[h + 24] & 0x0Fu, mod[h + 25]};
        }
    }
    // Does no range checking: pattern must be below patternCount, row below 64 and channel below
    // 4.
    Cell At(unsigned pattern, int row, int channel) const {
        const uint8_t* c = &mod[kHeaderBytes + pattern * kPatternBytes + (row * 4 + channel) * 4];
        // The sample number is split over the high nibbles of bytes 0 and 2, and the period is 12
        // bits wide. Bytes 01 AC 1C 20 give sample 1, period 0x1AC (428), effect 0xC, parameter
        // 0x20.
        return {(c[0] & 0xF0u) | (c[2] >> 4), (c[0] & 0x0Fu) << 8 | c[1], c[2] & 0x0Fu, c[3]};
    }

    std::vector<uint8_t> mod;
    unsigned songLength = 0;
    unsigned patternCount = 0;
    std::array<SampleHeader, 31> samples{};
};

TEST_F(VortaneMod, IsAFourChannelMkModuleWhoseSizeMatchesItsHeader) {
    EXPECT_EQ(std::string(mod.begin() + 1080, mod.begin() + 1084), "M.K.");
    EXPECT_GE(songLength, 1u);
    EXPECT_LE(songLength, 128u);
    size_t sampleBytes = 0;
    for (const SampleHeader& s : samples) sampleBytes += s.length;
    // Equality catches both a truncated file and stray bytes after the last sample.
    EXPECT_EQ(mod.size(), kHeaderBytes + patternCount * kPatternBytes + sampleBytes);
    EXPECT_LT(mod.size(), 100u * 1024);
}

TEST_F(VortaneMod, SamplesAreWithinTheirSizesAndLoopsInsideThem) {
    int used = 0;
    for (int i = 0; i < 31; ++i) {
        const SampleHeader& s = samples[i];
        EXPECT_LE(s.volume, 64u) << "sample " << i + 1;
        // Four bytes or less counts as an empty slot; the cell test below uses the same threshold.
        if (s.length <= 4) continue;
        ++used;
        EXPECT_LE(s.length, 65534u) << "sample " << i + 1;
        // A loop length of one word (2 bytes) is the format's way of saying that the sample does
        // not loop.
        if (s.loopLength > 2) {
            EXPECT_LE(s.loopStart + s.loopLength, s.length) << "sample " << i + 1;
        }
    }
    EXPECT_GE(used, 6);  // drums, bass, lead and chords at least
}

TEST_F(VortaneMod, CellsUseOnlyDefinedSamplesStandardNotesAndAllFourChannels) {
    // Three octaves of twelve semitones, as periods without finetune; a smaller period is a higher
    // note.
    static const std::set<unsigned> kNotes = {
        856, 808, 762, 720, 678, 640, 604, 570, 538, 508, 480, 453, 428, 404, 381, 360, 339, 320,
        302, 285, 269, 254, 240, 226, 214, 202, 190, 180, 170, 160, 151, 143, 135, 127, 120, 113};
    std::array<int, 4> notesPerChannel{};
    for (unsigned p = 0; p < patternCount; ++p) {
        for (int r = 0; r < 64; ++r) {
            for (int c = 0; c < 4; ++c) {
                const Cell cell = At(p, r, c);
                if (cell.sample) {
                    // Must be fatal: the two nibbles can encode up to 255, and the next check
                    // indexes an array of 31.
                    ASSERT_LE(cell.sample, 31u);
                    EXPECT_GT(samples[cell.sample - 1].length, 4u)
                        << "pattern " << p << " row " << r << " uses empty sample " << cell.sample;
                }
                if (cell.period) {
                    EXPECT_TRUE(kNotes.count(cell.period)) << "pattern " << p << " row " << r;
                    ++notesPerChannel[c];
                }
            }
        }
    }
    for (int c = 0; c < 4; ++c) EXPECT_GT(notesPerChannel[c], 20) << "channel " << c;
}

TEST_F(VortaneMod, PlaysAboutTwoMinutesBeforeItLoops) {
    // Walk the song as a player does: Fxx sets speed (below 32) or tempo (ticks per second
    // 2 * xx / 5), Bxx jumps, Dxy breaks to a row; stop when a jump goes back.
    double seconds = 0;
    // The format's defaults, in force until an Fxx changes them: 6 ticks at 50 a second make a row
    // 0.12 s, and a full 64-row pattern 7.68 s.
    unsigned speed = 6, ticksPerSecond = 50, position = 0, row = 0;
    bool looped = false;
    // The guard ends a walk that neither loops back nor runs out of positions; the check after the
    // loop then fails.
    for (int guard = 0; guard < 100000 && !looped && position < songLength; ++guard) {
        const unsigned pattern = mod[952 + position];
        int jump = -1, breakRow = -1;
        for (int c = 0; c < 4; ++c) {
            const Cell cell = At(pattern, static_cast<int>(row), c);
            if (cell.effect == 0xF && cell.parameter) {
                if (cell.parameter < 32) {
                    speed = cell.parameter;
                } else {
                    ticksPerSecond = 2 * cell.parameter / 5;
                }
            }
            if (cell.effect == 0xB) jump = static_cast<int>(cell.parameter);
            // The parameter's nibbles are decimal digits: D32 breaks to row 32, not row 50.
            if (cell.effect == 0xD) breakRow = (cell.parameter >> 4) * 10 + (cell.parameter & 15);
        }
        // Added after all four channels are read, so a speed or tempo change already applies to
        // its own row.
        seconds += static_cast<double>(speed) / ticksPerSecond;
        // Bxx and Dxy on one row combine: the jump picks the position and the break picks the row.
        // A jump to the current position also counts as looping.
        if (jump >= 0) {
            looped = static_cast<unsigned>(jump) <= position;
            position = static_cast<unsigned>(jump);
            row = breakRow >= 0 ? static_cast<unsigned>(breakRow) : 0;
        } else if (breakRow >= 0) {
            ++position;
            row = static_cast<unsigned>(breakRow);
        } else if (++row == 64) {
            ++position;
            row = 0;
        }
    }
    EXPECT_TRUE(looped || position >= songLength);
    EXPECT_GT(seconds, 100.0);
    EXPECT_LT(seconds, 150.0);
}

TEST_F(VortaneMod, UsesEveryEffectCommand) {
    std::set<std::string> used;
    const char* hex = "0123456789ABCDEF";
    for (unsigned i = 0; i < songLength; ++i) {
        const unsigned p = mod[952 + i];
        for (int r = 0; r < 64; ++r) {
            for (int c = 0; c < 4; ++c) {
                const Cell cell = At(p, r, c);
                if (cell.effect == 0 && cell.parameter == 0) continue;  // no effect at all
                std::string name(1, hex[cell.effect]);
                // Effect E keeps its sub-command in the parameter's high nibble, so E91 is
                // recorded as "E9".
                if (cell.effect == 0xE) name += hex[cell.parameter >> 4];
                used.insert(name);
            }
        }
    }
    for (const char* needed : {"0", "1", "2",  "3",  "4",  "5",  "6",  "9",  "A",  "B",
                               "C", "D", "E1", "E2", "E9", "EA", "EB", "EC", "ED", "F"}) {
        EXPECT_TRUE(used.count(needed)) << "effect " << needed << " is not used";
    }
}

}  // namespace
