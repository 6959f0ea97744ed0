// Writes the fuzz target's seed corpus: small modules of our own in every layout the loader
// knows, with patterns that use notes, samples and every effect command, and one cut-off file.
// Usage: fuzz_seeds DIRECTORY
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/fixtures/mod_builder.h"

namespace {

using modfixture::ModLayout;
using modfixture::Sample;

// Periods of a few notes across the three octaves.
constexpr uint16_t kPeriods[] = {856, 720, 570, 428, 360, 285, 214, 180, 143, 113};

struct CellWriter {
    std::vector<uint8_t>& data;
    int channels;
    void Put(int pattern, int row, int channel, uint8_t sample, uint16_t period, uint8_t effect,
             uint8_t parameter) {
        size_t at = ((static_cast<size_t>(pattern) * 64 + row) * channels + channel) * 4;
        if (data.size() < at + 4) data.resize(at + 4, 0);
        data[at] = static_cast<uint8_t>((sample & 0xF0) | ((period >> 8) & 0x0F));
        data[at + 1] = static_cast<uint8_t>(period & 0xFF);
        data[at + 2] = static_cast<uint8_t>((sample & 0x0F) << 4 | (effect & 0x0F));
        data[at + 3] = parameter;
    }
};

// A note every other row on every channel, the effect commands taken in turn with parameters
// that vary; the last pattern ends with a jump back to position 0.
std::vector<uint8_t> Song(int patterns, int channels, int samples) {
    std::vector<uint8_t> data;
    CellWriter w{data, channels};
    int n = 0;
    for (int p = 0; p < patterns; ++p) {
        for (int r = 0; r < 64; ++r) {
            for (int c = 0; c < channels; ++c, ++n) {
                const bool note = (r + c) % 2 == 0;
                const uint8_t sample = note ? static_cast<uint8_t>(1 + (n / 3) % samples) : 0;
                const uint16_t period = note ? kPeriods[(n * 7) % 10] : 0;
                uint8_t effect = static_cast<uint8_t>((r + c * 5) % 16);
                uint8_t parameter = static_cast<uint8_t>(n * 37);
                if (effect == 0x0B || effect == 0x0D) effect = 0x0A;  // jumps only where placed
                if (effect == 0x0F) parameter = static_cast<uint8_t>(r % 2 ? 3 + r % 8 : 100 + r);
                w.Put(p, r, c, sample, period, effect, parameter);
            }
        }
    }
    w.Put(patterns - 1, 62, 0, 0, 0, 0x0D, 0x10);  // break to row 10 of the next position
    w.Put(0, 63, channels - 1, 0, 0, 0x0B, 0x00);
    data.resize(static_cast<size_t>(patterns) * channels * 256, 0);
    return data;
}

ModLayout Module(const std::string& tag, int channels, int patterns) {
    ModLayout s = modfixture::Mod(tag, channels);
    for (int i = 0; i < patterns; ++i) s.order[i] = static_cast<uint8_t>(i);
    s.order[patterns] = 0;
    s.songLength = static_cast<uint8_t>(patterns + 1);
    // A looped sample, a one-shot, an empty one, a short loop and a loop past its end.
    s.samples = {Sample(300, 100, 200, 64, 0), Sample(250, 0, 1, 48, 3), Sample(1),
                 Sample(120, 0, 4, 40, 0x0F), Sample(90, 60, 200, 64, 8)};
    s.patternData = Song(patterns, channels, static_cast<int>(s.samples.size()));
    return s;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s DIRECTORY\n", argv[0]);
        return 2;
    }
    const std::filesystem::path dir = argv[1];
    std::filesystem::create_directories(dir);
    struct Seed {
        const char* name;
        ModLayout layout;
    };
    std::vector<Seed> seeds = {
        {"mk-two-patterns.mod", Module("M.K.", 4, 2)},
        {"flt4.mod", Module("FLT4", 4, 1)},
        {"6chn.mod", Module("6CHN", 6, 1)},
        {"8chn.mod", Module("8CHN", 8, 1)},
        {"octa.mod", Module("OCTA", 8, 1)},
        {"fifteen-samples.mod", Module("", 4, 2)},
    };
    ModLayout restart = Module("M.K.", 4, 1);
    restart.restart = 1;
    restart.songLength = 3;
    restart.order[2] = 1;
    restart.patternsInFile = 2;
    restart.patternData.resize(2 * 1024, 0);
    seeds.push_back({"restart.mod", restart});
    for (const Seed& s : seeds) modfixture::Write(dir / s.name, modfixture::Build(s.layout));
    // A module cut off inside its sample data.
    std::vector<uint8_t> cut = modfixture::Build(Module("M.K.", 4, 1));
    cut.resize(cut.size() - 500);
    modfixture::Write(dir / "cut-short.mod", cut);
    std::printf("%zu seeds in %s\n", seeds.size() + 1, dir.string().c_str());
    return 0;
}
