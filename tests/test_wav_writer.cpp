// links: host_live_lib host_lib intro_lib reader_lib pc_lib
// The WAV writer's header: 16-bit stereo PCM and the lengths of what was written.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "host/sound/wav_writer.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

using testing_support::ReadAll;
using testing_support::TempDir;

uint32_t Le32(const std::string& s, size_t at) {
    return static_cast<uint8_t>(s[at]) | static_cast<uint8_t>(s[at + 1]) << 8 |
           static_cast<uint8_t>(s[at + 2]) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(s[at + 3])) << 24;
}
uint16_t Le16(const std::string& s, size_t at) {
    return static_cast<uint16_t>(static_cast<uint8_t>(s[at]) | static_cast<uint8_t>(s[at + 1])
                                                                   << 8);
}

TEST(WavWriter, HeaderDescribesSixteenBitStereoAndItsLength) {
    TempDir dir;
    const fs::path path = dir.path() / "a.wav";
    host::WavWriter w;
    std::string error;
    ASSERT_TRUE(w.Open(path, 2, 44100, &error)) << error;
    const int16_t samples[] = {1, -1, 1000, -1000, 32767, -32768};  // three stereo frames
    ASSERT_TRUE(w.Write(samples, sizeof samples));
    ASSERT_TRUE(w.Write(samples, 4));
    ASSERT_TRUE(w.Close());

    const std::string s = ReadAll(path);
    ASSERT_EQ(s.size(), 44u + 16u);
    EXPECT_EQ(s.substr(0, 4), "RIFF");
    EXPECT_EQ(Le32(s, 4), s.size() - 8);
    EXPECT_EQ(s.substr(8, 8), "WAVEfmt ");
    EXPECT_EQ(Le32(s, 16), 16u);     // PCM fmt chunk
    EXPECT_EQ(Le16(s, 20), 1);       // PCM
    EXPECT_EQ(Le16(s, 22), 2);       // channels
    EXPECT_EQ(Le32(s, 24), 44100u);  // rate
    EXPECT_EQ(Le32(s, 28), 44100u * 4);
    EXPECT_EQ(Le16(s, 32), 4);   // bytes per frame
    EXPECT_EQ(Le16(s, 34), 16);  // bits per sample
    EXPECT_EQ(s.substr(36, 4), "data");
    EXPECT_EQ(Le32(s, 40), 16u);
    EXPECT_EQ(static_cast<int16_t>(Le16(s, 44 + 8)), 32767);
    EXPECT_EQ(static_cast<int16_t>(Le16(s, 44 + 10)), -32768);
}

// A file filled to its limit to the byte is whole and not full; the next frame is the one
// refused, and marks it full. A write that passes the limit keeps what fits.
TEST(WavWriter, FilledExactlyToItsLimitTheNextFrameIsTheOneRefused) {
    const struct {
        std::vector<size_t> writes;
        bool lastTaken, full;
    } cases[] = {
        {{40}, true, false},     // the limit in one write
        {{36, 4}, true, false},  // and in two
        {{40, 4}, false, true},  // then one frame more
        {{44}, false, true},     // one frame past in one write
        {{36, 8}, false, true},
    };
    const std::vector<int16_t> sound(2 * 11, 7);
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.writes.size() << " writes, the last of " << c.writes.back());
        TempDir dir;
        host::WavWriter w;
        w.SetLimitBytes(40);  // ten stereo frames
        std::string error;
        ASSERT_TRUE(w.Open(dir.path() / "a.wav", 2, 44100, &error)) << error;
        bool taken = false;
        for (const size_t bytes : c.writes) taken = w.Write(sound.data(), bytes);
        EXPECT_EQ(taken, c.lastTaken);
        EXPECT_EQ(w.full(), c.full);
        EXPECT_EQ(w.problem().empty(), !c.full) << w.problem();
        EXPECT_TRUE(w.Close());
        const std::string s = ReadAll(dir.path() / "a.wav");
        EXPECT_EQ(s.size(), 44u + 40u);
        EXPECT_EQ(Le32(s, 40), 40u);
    }
}

}  // namespace
