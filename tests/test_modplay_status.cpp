// links: modplay_lib host_lib intro_lib reader_lib pc_lib z
// The live status line: what it says, one meter a channel, the terminal's width, the redraw
// rate.
#include <gtest/gtest.h>

#include <string>

#include "host/modplay/status_line.h"

namespace {

using modplay::FormatStatus;
using modplay::StatusState;

StatusState Playing() {
    StatusState s;
    s.position = 12, s.songLength = 42, s.pattern = 30, s.row = 7;
    s.speed = 6, s.tempo = 125;
    s.elapsed = 62, s.total = 192;
    s.channels = 4;
    s.levels = {1.0, 0.5, 0.0, 0.25};
    return s;
}

// Cells on screen: a UTF-8 lead byte starts one, continuation bytes do not.
int Cells(const std::string& s) {
    int n = 0;
    for (unsigned char c : s) n += (c & 0xC0) != 0x80;
    return n;
}

TEST(ModplayStatus, SaysWhereWhenAndHowLoud) {
    const std::string line = FormatStatus(Playing(), 200, false);
    EXPECT_EQ(line, "pos 12/42 pat 30 row 07  spd 6 bpm 125  1:02/3:12  [#= :]") << line;
    StatusState s = Playing();
    s.muted = 1u << 1;
    s.paused = true;
    s.looping = true;
    s.volumePercent = 80;
    s.total.reset();
    EXPECT_EQ(FormatStatus(s, 200, false),
              "pos 12/42 pat 30 row 07  spd 6 bpm 125  1:02/?  [#x :]  paused loop vol 80%");
    // Block elements rise with the level: full, half, none, a quarter.
    EXPECT_NE(FormatStatus(Playing(), 200, true).find("[\u2588\u2584 \u2582]"), std::string::npos);
}

TEST(ModplayStatus, EveryChannelHasAMeter) {
    StatusState s = Playing();
    s.channels = 8;
    for (int c = 0; c < 8; ++c) s.levels[c] = c / 7.0;
    EXPECT_NE(FormatStatus(s, 200, false).find("[ .:-=+*#]"), std::string::npos);
}

// The line never wraps: parts drop, least needed first, and the position stays.
TEST(ModplayStatus, FitsEveryWidth) {
    StatusState s = Playing();
    s.channels = 8;
    s.paused = true;
    for (int width = 0; width <= 120; ++width) {
        for (bool utf8 : {false, true}) {
            const std::string line = FormatStatus(s, width, utf8);
            EXPECT_LE(Cells(line), width) << width << ": " << line;
            if (width >= 30) {
                EXPECT_EQ(line.rfind("pos 12/42", 0), 0u) << line;
            }
            // A part is there whole or not at all.
            EXPECT_EQ(line.find('[') == std::string::npos, line.find(']') == std::string::npos)
                << width << ": " << line;
            EXPECT_EQ(line.find("1:0") == std::string::npos,
                      line.find("1:02/3:12") == std::string::npos)
                << width << ": " << line;
        }
    }
    // "paused" outlasts the speed; the meters outlast both, the time outlasts the meters.
    const std::string paused = FormatStatus(s, 60, false);
    EXPECT_NE(paused.find("paused"), std::string::npos) << paused;
    EXPECT_EQ(paused.find("spd"), std::string::npos) << paused;
    const std::string narrow = FormatStatus(s, 50, false);
    EXPECT_NE(narrow.find("1:02/3:12"), std::string::npos) << narrow;
    EXPECT_NE(narrow.find('['), std::string::npos) << narrow;
    EXPECT_EQ(narrow.find("spd"), std::string::npos) << narrow;
    EXPECT_EQ(narrow.find("paused"), std::string::npos) << narrow;
}

TEST(ModplayStatus, AtMost25RedrawsASecondAndNoneForTheSameLine) {
    modplay::RedrawPacer pacer;
    int drawn = 0;
    // A line that changes every millisecond for two seconds.
    for (int ms = 0; ms < 2000; ++ms) drawn += pacer.Due(ms / 1000.0, std::to_string(ms));
    EXPECT_LE(drawn, 50);
    EXPECT_GE(drawn, 48);
    modplay::RedrawPacer same;
    drawn = 0;
    for (int ms = 0; ms < 2000; ++ms) drawn += same.Due(ms / 1000.0, "unchanged");
    EXPECT_EQ(drawn, 1);
}

}  // namespace
