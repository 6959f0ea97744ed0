// links: modplay_lib host_lib intro_lib reader_lib pc_lib z
// What comes out of the machine, pinned byte for byte: the intro's frame log as capture writes
// it, the card's own output stream (before any resampling), modplay's trace of every real module
// Debian's tecnoballz-data ships, and the WAV files the two tools write. Any change to the
// emulation's timing, the scan-out, the mixer or the player shows here first; a change that is
// meant must come with new values and the reason.
#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "host/capture/capture.h"
#include "host/modplay/modplay_run.h"
#include "intro/intro.h"
#include "pc/machine.h"
#include "tests/support/eight_channel_module.h"
#include "tests/support/needs.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

const fs::path kModules = "/usr/share/games/tecnoballz/musics";
const fs::path kIntroDirectory = VORTANE_SOURCE_DIR "/intro/music";  // VORTANE.MOD

std::string Hex(uint32_t crc) {
    char s[16];
    std::snprintf(s, sizeof s, "%08x", crc);
    return s;
}

uint32_t Crc(uint32_t crc, const void* data, size_t bytes) {
    return static_cast<uint32_t>(
        crc32(crc, static_cast<const Bytef*>(data), static_cast<uInt>(bytes)));
}

uint32_t FileCrc(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::vector<char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    return Crc(0, bytes.data(), bytes.size());
}

// The card's output as the machine hands it over: the float samples' bytes, with each new rate
// folded in where it starts.
class CardStream {
  public:
    void Add(const float* stereo, size_t frames, uint32_t rate) {
        if (rate != rate_) {
            rate_ = rate;
            crc_ = Crc(crc_, &rate, sizeof rate);
        }
        crc_ = Crc(crc_, stereo, frames * 2 * sizeof(float));
        frames_ += frames;
    }
    uint32_t crc() const { return crc_; }
    uint64_t frames() const { return frames_; }

  private:
    uint32_t crc_ = 0;
    uint32_t rate_ = 0;
    uint64_t frames_ = 0;
};

using testing_support::TempDir;

int CaptureIntro(const std::vector<std::string>& args) {
    host::CaptureOptions o;
    std::string error;
    EXPECT_EQ(host::ParseCaptureArgs(args, o, &error), host::ParseResult::Run) << error;
    std::FILE* out = std::fopen("/dev/null", "w");
    const int code = host::RunCapture(o, out, stderr);
    std::fclose(out);
    return code;
}

TEST(Golden, IntroFrameLogAndWav) {
    TempDir dir;
    const fs::path log = dir.path() / "frames.log", wav = dir.path() / "intro.wav";
    ASSERT_EQ(CaptureIntro({"--quiet", "--clean-env", "--env", "ULTRASND=220,1,1,5,5", "--dir",
                            kIntroDirectory.string(), "--frames-log", log.string(), "--wav",
                            wav.string(), "intro"}),
              0);
    EXPECT_EQ(fs::file_size(log), 137119u);
    EXPECT_EQ(Hex(FileCrc(log)), "40c6c61c");
    EXPECT_EQ(fs::file_size(wav), 15812796u);
    // The WAV holds the card's 30,870 Hz stretches converted to 44,100 Hz: the same bytes from the
    // AVX2 transforms, the plain ones and an arm64 build, since no multiply-add is fused.
    EXPECT_EQ(Hex(FileCrc(wav)), "36233ae4");
}

class StreamHost : public pc::Host {
  public:
    void Audio(const float* stereo, size_t frames, uint32_t rate) override {
        stream.Add(stereo, frames, rate);
    }
    CardStream stream;
};

TEST(Golden, IntroCardOutput) {
    pc::Config config;
    config.environment["ULTRASND"] = "220,1,1,5,5";
    config.directory = kIntroDirectory;
    config.stdoutToScreen = true;
    config.stdoutToHost = true;
    pc::Machine m(config);
    StreamHost h;
    m.SetHost(&h);
    ASSERT_EQ(m.Run(intro::Main), 0);
    EXPECT_EQ(h.stream.frames(), 2767232u);
    EXPECT_EQ(Hex(h.stream.crc()), "8d94721a");
}

struct ModuleGolden {
    const char* file;
    const char* trace;  // CRC-32 of modplay --trace over 30 s; nullptr: refused
};

constexpr ModuleGolden kModuleGoldens[] = {
    {"area1-game.mod", "e9e85f71"},
    {"area1-game2.mod", nullptr},  // a FastTracker 2 module under a .mod name,
    {"area2-game.mod", "c6c9d114"},
    {"area3-game.mod", "bc7d3737"},
    {"area4-game.mod", "96feb40f"},
    {"area5-game.mod", "3af01d5b"},
    {"fridge-in-space_from_reg-zbb.mod", "210bbd7a"},
    {"gardien-go.mod", "943221e6"},
    {"high-score.mod", "e4cccf7c"},
    {"in-game-music-1_reg.mod", "a633d6d0"},
    {"mon-lapin_reg-zbb.mod", "85d634b0"},
    {"over-theme.mod", "4be0d861"},
    {"tecno-winn.mod", "04dcd8ae"},
    {"tecnoballz.mod", "83cbef8c"},
    {"termigator_reg-zbb.mod", "96f8448f"},
};

TEST(Golden, ModplayTraces) {
    VORTANE_NEEDS(fs::exists(kModules), "tecnoballz-data's modules in " << kModules);
    TempDir dir;
    for (const ModuleGolden& g : kModuleGoldens) {
        SCOPED_TRACE(g.file);
        modplay::Options o;
        o.module = kModules / g.file;
        o.trace = dir.path() / "trace.txt";
        o.seconds = 30;
        o.status = false;
        const modplay::Result r = modplay::Run(o);
        if (!g.trace) {
            EXPECT_EQ(r.exitCode, 1);
            continue;
        }
        ASSERT_EQ(r.exitCode, 0) << r.error;
        EXPECT_EQ(Hex(FileCrc(o.trace)), g.trace);
    }
}

// One module to WAV: the card's stream as it left the card, and the file.
TEST(Golden, ModplayCardOutputAndWav) {
    VORTANE_NEEDS(fs::exists(kModules), "tecnoballz-data's modules in " << kModules);
    TempDir dir;
    CardStream stream;
    modplay::Options o;
    o.module = kModules / "in-game-music-1_reg.mod";
    o.wav = dir.path() / "out.wav";
    o.seconds = 30;
    o.status = false;
    o.cardOutput = [&](const float* stereo, size_t frames, uint32_t rate) {
        stream.Add(stereo, frames, rate);
    };
    const modplay::Result r = modplay::Run(o);
    ASSERT_EQ(r.exitCode, 0) << r.error;
    EXPECT_EQ(stream.frames(), 926127u);
    EXPECT_EQ(Hex(stream.crc()), "cc6bd035");
    EXPECT_EQ(fs::file_size(o.wav), 44u + 30u * 44100u * 4u);
    EXPECT_EQ(Hex(FileCrc(o.wav)), "ac84a983");
}

// The 8-channel module made from VORTANE.MOD. Every golden module above has four channels, where
// the volume scale is 64 and rounding the scaled volume never matters; here it does, and eight
// voices run at once.
fs::path WriteEightChannelModule(const fs::path& dir) {
    const fs::path path = dir / "EIGHT.MOD";
    return testing_support::WriteEightChannelModule(kIntroDirectory / "VORTANE.MOD", path)
               ? path
               : fs::path{};
}

// The 8-channel module's trace and the card's stream over 30 s, in one run.
TEST(Golden, EightChannelModuleTraceAndCardOutput) {
    TempDir dir;
    const fs::path module = WriteEightChannelModule(dir.path());
    ASSERT_FALSE(module.empty());
    EXPECT_EQ(fs::file_size(module), 50330u);
    EXPECT_EQ(Hex(FileCrc(module)), "91e38c15");
    CardStream stream;
    modplay::Options o;
    o.module = module;
    o.trace = dir.path() / "trace.txt";
    o.seconds = 30;
    o.status = false;
    o.cardOutput = [&](const float* stereo, size_t frames, uint32_t rate) {
        stream.Add(stereo, frames, rate);
    };
    const modplay::Result r = modplay::Run(o);
    ASSERT_EQ(r.exitCode, 0) << r.error;
    EXPECT_EQ(Hex(FileCrc(o.trace)), "4b43a63f");
    EXPECT_EQ(stream.frames(), 926128u);
    EXPECT_EQ(Hex(stream.crc()), "c6e2cdab");
}

}  // namespace
