// links: modplay_lib host_lib intro_lib reader_lib pc_lib
// How long a WAV is: the writer's limit (a RIFF file holds under 4 GiB), a disk that fills up,
// and the length --seconds asks for in modplay and capture.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "host/capture/capture.h"
#include "host/modplay/modplay_run.h"
#include "host/sound/wav_writer.h"
#include "tests/fixtures/mod_builder.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using testing_support::TempDir;

using testing_support::ReadAll;

uint32_t Le32(const std::string& s, size_t at) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<uint8_t>(s[at + static_cast<size_t>(i)]);
    return v;
}

uint64_t WavFrames(const fs::path& p) {
    return (fs::file_size(p) - host::WavWriter::kHeaderBytes) / 4;
}

TEST(WavWriter, AFullFileStopsOnAWholeFrameAndSaysSo) {
    TempDir dir;
    const fs::path path = dir.path() / "full.wav";
    host::WavWriter w;
    w.SetLimitBytes(42);  // ten whole stereo frames and half of one more
    std::string error;
    ASSERT_TRUE(w.Open(path, 2, 44100, &error)) << error;
    std::vector<int16_t> frames(2 * 6);
    for (size_t i = 0; i < frames.size(); ++i) frames[i] = static_cast<int16_t>(100 + i);
    EXPECT_TRUE(w.Write(frames.data(), frames.size() * 2));
    EXPECT_FALSE(w.full());
    EXPECT_FALSE(w.Write(frames.data(), frames.size() * 2));  // only four of these six fit
    EXPECT_TRUE(w.full());
    EXPECT_NE(w.problem().find("full.wav: the WAV is full"), std::string::npos) << w.problem();
    EXPECT_FALSE(w.Write(frames.data(), 4));  // nothing more goes in
    EXPECT_TRUE(w.Close());                   // and the file is finished properly

    const std::string s = ReadAll(path);
    ASSERT_EQ(s.size(), 44u + 40u);
    EXPECT_EQ(Le32(s, 4), s.size() - 8);
    EXPECT_EQ(Le32(s, 40), 40u);
    // The last frame in the file is the fourth of the second write.
    EXPECT_EQ(s.substr(44 + 36, 4), std::string(reinterpret_cast<const char*>(&frames[6]), 4));
}

// A disk that fills up fails the writer, whether the write itself fails (more than the buffer)
// or only the flush at the end (less).
TEST(WavWriter, AFullDiskIsAFailureNamingTheFile) {
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    for (size_t bytes : {size_t{64}, size_t{1} << 20}) {
        SCOPED_TRACE(bytes);
        host::WavWriter w;
        std::string error;
        ASSERT_TRUE(w.Open("/dev/full", 2, 44100, &error)) << error;
        const std::vector<uint8_t> sound(bytes, 0x11);
        const bool written = w.Write(sound.data(), sound.size());
        EXPECT_FALSE(w.Close());
        EXPECT_FALSE(w.full());
        if (bytes > 65536) {
            EXPECT_FALSE(written);
        }
        EXPECT_NE(w.problem().find("/dev/full: cannot write"), std::string::npos) << w.problem();
        EXPECT_NE(w.problem().find("No space left on device"), std::string::npos) << w.problem();
    }
}

// --- the length asked for is the length written ---

constexpr double kLengths[] = {1, 0.5, 2.7, 0.0101};

TEST(WavLength, ModplaySecondsGiveExactlyThatManyFrames) {
    TempDir dir;
    // One pattern of notes on a looped sample, played for ever: the music never ends first.
    modfixture::ModLayout mod = modfixture::Mod();
    mod.samples = {modfixture::Sample(2000, 0, 2000)};
    mod.patternData.assign(1024, 0);
    for (int row = 0; row < 64; row += 4) {
        uint8_t* cell = &mod.patternData[static_cast<size_t>(row) * 16];
        cell[0] = 0x01;  // sample 1, period 0x1AC (C-2)
        cell[1] = 0xAC;
        cell[2] = 0x00;
    }
    const fs::path module = dir.path() / "LOOP.MOD";
    modfixture::Write(module, modfixture::Build(mod));
    for (double seconds : kLengths) {
        SCOPED_TRACE(seconds);
        modplay::Options o;
        o.module = module;
        o.wav = dir.path() / "out.wav";
        o.seconds = seconds;
        o.status = false;
        const modplay::Result r = modplay::Run(o);
        ASSERT_EQ(r.exitCode, 0) << r.error;
        const uint64_t asked = static_cast<uint64_t>(std::llround(seconds * 44100));
        EXPECT_EQ(WavFrames(o.wav), asked);
        EXPECT_EQ(r.wavFrames, asked);
    }
}

TEST(WavLength, CaptureSecondsGiveExactlyThatManyFrames) {
    TempDir dir;
    for (double seconds : kLengths) {
        SCOPED_TRACE(seconds);
        host::CaptureOptions o;
        std::string error;
        ASSERT_EQ(
            host::ParseCaptureArgs({"--out", dir.path().string(), "--quiet", "--clean-env", "--wav",
                                    "a.wav", "--seconds", std::to_string(seconds), "intro"},
                                   o, &error),
            host::ParseResult::Run)
            << error;
        std::FILE* sink = std::fopen("/dev/null", "w");
        EXPECT_EQ(host::RunCapture(o, sink, sink), host::kStoppedExitCode);
        std::fclose(sink);
        EXPECT_EQ(WavFrames(dir.path() / "a.wav"),
                  static_cast<uint64_t>(std::llround(seconds * 44100)));
    }
}

}  // namespace
