// links: modplay_lib host_lib intro_lib reader_lib pc_lib z util
// modplay live as a user runs it, on a pseudo-terminal: the start screen, the keys, the next
// module, quitting, and the terminal's own settings back at every end. The sound goes to SDL's
// dummy device, in real time.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/fixtures/mod_builder.h"
#include "tests/support/modplay_session.h"
#include "tests/support/temp_dir.h"

namespace {

const std::filesystem::path kModule = "/usr/share/games/tecnoballz/musics/tecnoballz.mod";
const std::filesystem::path kOther = "/usr/share/games/tecnoballz/musics/area1-game.mod";

using testing_support::Session;

bool HaveModules() {
    return std::filesystem::exists(kModule) && std::filesystem::exists(kOther);
}

TEST(ModplayPlayer, KeysWalkTheSongsAndQuitRestoresTheTerminal) {
    if (!HaveModules()) GTEST_SKIP() << "the tecnoballz modules are not installed";
    Session s({kModule.string(), kOther.string()});
    ASSERT_TRUE(s.WaitFor("[1/2] file")) << s.screen();
    ASSERT_TRUE(s.WaitFor("title    tecnoballz")) << s.screen();
    ASSERT_TRUE(s.WaitFor("pos 0/30")) << s.screen();
    EXPECT_TRUE(s.Raw());
    s.Type("\x1b[C");  // Right: the next position
    EXPECT_TRUE(s.WaitFor("pos 1/30 pat 1")) << s.screen();
    s.Type(" ");
    EXPECT_TRUE(s.WaitFor("paused")) << s.screen();
    s.Type(" 2l");
    EXPECT_TRUE(s.WaitFor("loop")) << s.screen();
    s.Type("i");  // the sample list again, then the status line goes on below it
    EXPECT_TRUE(s.WaitFor(" # name")) << s.screen();
    EXPECT_TRUE(s.WaitFor("pos 1/30")) << s.screen();
    s.Type("n");
    EXPECT_TRUE(s.WaitFor("[2/2] file")) << s.screen();
    EXPECT_TRUE(s.WaitFor("pos 0/31")) << s.screen();
    s.Type("p");
    EXPECT_TRUE(s.WaitFor("[1/2] file")) << s.screen();
    s.Type("q");
    EXPECT_EQ(s.Wait(), 0) << s.screen();
    EXPECT_TRUE(s.Cooked());
    // Nothing typed came back as text: echo was off.
    EXPECT_EQ(s.screen().find("^["), std::string::npos);
}

TEST(ModplayPlayer, SignalsEndItWith128PlusTheSignal) {
    if (!HaveModules()) GTEST_SKIP() << "the tecnoballz modules are not installed";
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
        Session s({kModule.string()});
        ASSERT_TRUE(s.WaitFor("pos 0/30")) << s.screen();
        kill(s.pid(), signal);
        EXPECT_EQ(s.Wait(), 128 + signal) << "signal " << signal;
        EXPECT_TRUE(s.Cooked()) << "signal " << signal;
    }
}

TEST(ModplayPlayer, EscQuits) {
    if (!HaveModules()) GTEST_SKIP() << "the tecnoballz modules are not installed";
    Session s({kModule.string()});
    ASSERT_TRUE(s.WaitFor("pos 0/30")) << s.screen();
    s.Type("\x1b");
    EXPECT_EQ(s.Wait(), 0) << s.screen();
    EXPECT_TRUE(s.Cooked());
}

// A song of 16 rows at one tick a row (some 0.3 s): F01 on its first row, D00 on its last.
std::filesystem::path ShortSong(const std::filesystem::path& dir, const char* name) {
    modfixture::ModLayout m = modfixture::Mod();
    m.samples = {modfixture::Sample(500, 0, 250)};
    m.patternData.assign(4 * 64 * 4, 0);
    const uint8_t speed[4] = {0x10, 0xD6, 0x1F, 0x01};  // sample 1, C-2, speed 1
    const uint8_t jump[4] = {0x00, 0x00, 0x0D, 0x00};   // pattern break to the next position
    std::copy(speed, speed + 4, m.patternData.begin());
    std::copy(jump, jump + 4, m.patternData.begin() + 15 * 16);
    const std::filesystem::path file = dir / name;
    modfixture::Write(file, modfixture::Build(m));
    return file;
}

// Live, a song stops at its end and the next one starts; with --loop it plays on until `l`
// switches the loop off.
TEST(ModplayPlayer, SongsEndAndTheNextOneStarts) {
    testing_support::TempDir dir;
    const std::string a = ShortSong(dir.path(), "A.MOD").string();
    const std::string b = ShortSong(dir.path(), "B.MOD").string();
    {
        Session s({a, b});
        ASSERT_TRUE(s.WaitFor("[1/2] file")) << s.screen();
        ASSERT_TRUE(s.WaitFor("song     1 positions, 1 patterns, 0:00")) << s.screen();
        ASSERT_TRUE(s.WaitFor("[2/2] file")) << s.screen();
        EXPECT_EQ(s.Wait(), 0) << s.screen();
    }
    {
        Session s({"--loop", a});
        ASSERT_TRUE(s.WaitFor("pos 0/1")) << s.screen();
        ASSERT_TRUE(s.WaitFor("loop")) << s.screen();
        usleep(1200 * 1000);  // four times the song's length
        int status = 0;
        EXPECT_EQ(waitpid(s.pid(), &status, WNOHANG), 0) << "the looping song ended";
        s.Type("l");
        EXPECT_EQ(s.Wait(), 0) << s.screen();
        EXPECT_TRUE(s.Cooked());
    }
}

}  // namespace
