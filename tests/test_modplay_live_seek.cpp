// links: modplay_lib host_lib intro_lib reader_lib pc_lib z util
// modplay live on a pseudo-terminal: seeking by time, the time after a position seek, the
// module's songs walked with the keys, and the help key.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/modplay_session.h"

namespace {

using testing_support::Session;

const std::filesystem::path kFolder = "/usr/share/games/tecnoballz/musics";

TEST(ModplayLiveSeek, TimeSeeksAndPositionSeeksMoveTheSongsClock) {
    if (!std::filesystem::exists(kFolder / "tecnoballz.mod")) {
        GTEST_SKIP() << "the tecnoballz modules are not installed";
    }
    Session s({(kFolder / "tecnoballz.mod").string()});
    ASSERT_TRUE(s.WaitFor("0:00/3:12")) << s.screen();
    s.Type("}");  // a minute on: the song played fast to there, its clock with it
    EXPECT_TRUE(s.WaitFor("1:00/3:12")) << s.screen();
    s.Type("]]");
    EXPECT_TRUE(s.WaitFor("1:20/3:12")) << s.screen();
    s.Type("{{{");  // back past the start: the start
    EXPECT_TRUE(s.WaitFor("pos 0/30 pat 0 row 0")) << s.screen();
    EXPECT_TRUE(s.WaitFor("0:00/3:12")) << s.screen();
    // Position 10 starts 1:11 into the song (as the song plays from its start).
    s.Type(" ");
    ASSERT_TRUE(s.WaitFor("paused")) << s.screen();
    for (int i = 0; i < 10; ++i) s.Type("\x1b[C");
    EXPECT_TRUE(s.WaitFor("pos 10/30 pat 6 row 00")) << s.screen();
    EXPECT_TRUE(s.WaitFor("1:11/3:12")) << s.screen();
    s.Type("q");
    EXPECT_EQ(s.Wait(), 0) << s.screen();
}

TEST(ModplayLiveSeek, TheKeysWalkTheModulesSongsAndHelpListsThem) {
    if (!std::filesystem::exists(kFolder / "area1-game.mod")) {
        GTEST_SKIP() << "the tecnoballz modules are not installed";
    }
    Session s({(kFolder / "area1-game.mod").string()});
    ASSERT_TRUE(s.WaitFor("songs    4: 1 at position 0 (1:24.5)")) << s.screen();
    ASSERT_TRUE(s.WaitFor("song 1/4")) << s.screen();
    s.Type(">");
    EXPECT_TRUE(s.WaitFor("pos 11/31")) << s.screen();
    EXPECT_TRUE(s.WaitFor("0:00/1:27  ")) << s.screen();
    EXPECT_TRUE(s.WaitFor("song 2/4")) << s.screen();
    s.Type("<<");  // no song before the first: it stays there
    EXPECT_TRUE(s.WaitFor("song 1/4")) << s.screen();
    s.Type("h");
    EXPECT_TRUE(s.WaitFor("h/? these keys")) << s.screen();
    s.Type("q");
    EXPECT_EQ(s.Wait(), 0) << s.screen();
}

}  // namespace
