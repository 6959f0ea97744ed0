// Module files as the fuzz targets play them. The fast target's machine (no pictures, the card's
// synthesis off) must drive the card exactly as a normal run does, or its findings would say
// nothing about the real player; and every kept input (hostile modules made by hand and what
// fuzzing has found) goes through both targets' own steps, playing where it loads and giving back
// every DOS block.
// links: intro_lib pc_lib
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz/fuzz_body.h"
#include "intro/music/engine.h"
#include "intro/music/player.h"
#include "pc/dos.h"
#include "pc/machine.h"
#include "pc/ultrasound.h"
#include "tests/fixtures/loader_rig.h"
#include "tests/fixtures/mod_builder.h"

namespace {

using Voices = std::array<pc::Ultrasound::Voice, pc::Ultrasound::kVoiceCount>;

struct PeakHost : pc::Host {
    void Audio(const float* stereo, size_t n, uint32_t) override {
        for (size_t i = 0; i < 2 * n; ++i) peak = std::max(peak, std::fabs(double{stereo[i]}));
    }
    double peak = 0;
};

struct Playback {
    bool loaded = false;
    std::vector<Voices> ticks;  // all voices after every song tick
    uint64_t samples = 0;       // the card's output samples by the end
    double peak = 0;
    uint32_t blocksInUse = 0;  // DOS memory still held once the music is stopped
};

// The player's way through a module as the intro takes it, on a fresh machine: find the card,
// reset it, load the file, play `seconds`, stop.
Playback Play(const std::vector<uint8_t>& file, double seconds, bool fast) {
    modfixture::TempDir dir;
    modfixture::Write(dir.path() / "TEST.MOD", file);
    pc::Config config;
    config.directory = dir.path();
    config.stdoutToScreen = false;
    config.pictures = !fast;
    pc::Machine m(config);
    PeakHost host;
    m.SetHost(&host);
    m.ultrasound().SetSynthesis(!fast);
    Playback r;
    intro::music::Player p;
    intro::music::LocateUltrasound(p, m);
    intro::music::ResetPlayer(p);
    intro::music::LoadModule(p, "TEST.MOD");
    r.loaded = p.ModuleLoaded;
    p.engine.onSongTick = [&] {
        Voices v;
        for (int i = 0; i < pc::Ultrasound::kVoiceCount; ++i) v[i] = m.ultrasound().voice(i);
        r.ticks.push_back(v);
    };
    intro::music::StartMusic(p);
    const pc::Time end = m.Now() + static_cast<pc::Time>(seconds * pc::kSecond);
    while (m.Now() < end) m.Halt();
    intro::music::StopMusic(p);
    intro::music::ResetPlayer(p);
    m.ultrasound().Sync(m.Now());
    r.samples = m.ultrasound().samplesRendered();
    r.peak = host.peak;
    r.blocksInUse = m.dos().BlocksInUse();
    return r;
}

std::vector<uint8_t> ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A module of our own in the given layout: every channel playing looped and one-shot samples,
// slides, vibrato, volume slides and sample offsets.
std::vector<uint8_t> OwnModule(const std::string& tag, int channels) {
    modfixture::ModLayout s = modfixture::Mod(tag, channels);
    s.samples = {modfixture::Sample(300, 100, 200, 64), modfixture::Sample(250, 0, 1, 48),
                 modfixture::Sample(90, 60, 200, 64, 8)};
    s.songLength = 1;
    s.patternData.assign(static_cast<size_t>(channels) * 256, 0);
    const uint16_t periods[] = {856, 570, 428, 285, 214, 143, 113, 320};
    const uint8_t effects[][2] = {{0x1, 0x04}, {0x2, 0x03}, {0x4, 0x48}, {0xA, 0x02},
                                  {0x9, 0x02}, {0x3, 0x10}, {0x0, 0x37}, {0xC, 0x20}};
    for (int row = 0; row < 64; row += 2) {
        for (int c = 0; c < channels; ++c) {
            uint8_t* cell = &s.patternData[(row * channels + c) * 4];
            const uint8_t sample = static_cast<uint8_t>(1 + (row / 2 + c) % 3);
            const uint16_t period = periods[(row / 2 + c * 3) % 8];
            cell[0] = static_cast<uint8_t>((sample & 0xF0) | period >> 8);
            cell[1] = static_cast<uint8_t>(period);
            cell[2] = static_cast<uint8_t>((sample & 0x0F) << 4 | effects[c][0]);
            cell[3] = effects[c][1];
        }
    }
    return modfixture::Build(s);
}

// The card's own test runs every voice feature with synthesis on and off; here one module shows
// that the rest of the fast target's machine (no pictures) changes nothing either: eight voices
// with loops, one-shots, slides, vibrato, volume slides and sample offsets.
TEST(FastFuzzPlayback, DrivesTheVoicesExactlyAsFullPlaybackDoes) {
    const std::vector<uint8_t> file = OwnModule("8CHN", 8);
    const Playback full = Play(file, 12.0, false);
    const Playback fast = Play(file, 12.0, true);
    ASSERT_TRUE(full.loaded);
    // Twelve seconds at 50 ticks a second, give or take the module's own tempo.
    ASSERT_GT(full.ticks.size(), 400u);
    ASSERT_EQ(full.ticks.size(), fast.ticks.size());
    for (size_t t = 0; t < full.ticks.size(); ++t) {
        for (int v = 0; v < pc::Ultrasound::kVoiceCount; ++v) {
            ASSERT_TRUE(full.ticks[t][v] == fast.ticks[t][v])
                << "tick " << t << " voice " << v << ": position " << full.ticks[t][v].position
                << " / " << fast.ticks[t][v].position << ", volume " << full.ticks[t][v].volume
                << " / " << fast.ticks[t][v].volume;
        }
    }
    EXPECT_EQ(full.samples, fast.samples);
    EXPECT_GT(full.peak, 0.01);
    EXPECT_EQ(fast.peak, 0.0);
}

// Every file of the kept-inputs folder, through each target's own steps. A module that loads
// plays (its song ticks run); loaded or not, nothing of it stays in DOS memory.
TEST(KeptFuzzInputs, LoadPlayAndGiveBackTheirMemory) {
    const std::filesystem::path folder = VORTANE_SOURCE_DIR "/tests/fixtures/hostile";
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.path().extension() == ".mod") files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    ASSERT_FALSE(files.empty()) << "no kept inputs in " << folder;
    for (const std::filesystem::path& file : files) {
        SCOPED_TRACE(file.filename().string());
        const std::vector<uint8_t> bytes = ReadFile(file);
        const fuzzing::Played whole = fuzzing::PlayThroughTheWholeCard(bytes.data(), bytes.size());
        EXPECT_EQ(whole.blocksInUse, 0u);
        if (whole.loaded) {  // two seconds at 50 ticks or more
            EXPECT_GT(whole.songTicks, 50u);
        }
        const fuzzing::Played fast = fuzzing::PlayWithoutSynthesis(bytes.data(), bytes.size());
        EXPECT_EQ(fast.blocksInUse, 0u);
        EXPECT_EQ(fast.loaded, whole.loaded);
        if (fast.loaded) {
            EXPECT_GT(fast.songTicks, 5u);
        }
        std::printf("%-28s %s, %llu song ticks\n", file.filename().string().c_str(),
                    whole.loaded ? "loaded" : "refused",
                    static_cast<unsigned long long>(whole.songTicks));
    }
}

}  // namespace
