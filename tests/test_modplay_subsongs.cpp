// links: modplay_lib host_lib intro_lib reader_lib pc_lib z
// A module's songs: the main one, then one from each part of the order list it never reaches,
// each until it comes round or meets music a song before it plays; and the keys that walk them.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "host/modplay/keys.h"
#include "host/modplay/live_controls.h"
#include "host/modplay/status_line.h"
#include "host/modplay/subsongs.h"
#include "pc/ultrasound.h"
#include "tests/fixtures/mod_builder.h"
#include "tests/support/module_rig.h"
#include "tests/support/needs.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// 64 rows at speed 6 and 50 ticks a second.
constexpr double kPatternSeconds = 64 * 6 / 50.0;

// Positions 0 1 2 3 over patterns 0 1 2 1: pattern 0 ends in a jump back to position 0, so the
// main song is position 0 alone, and a second song starts at position 1. With
// `breakAtTheEnd` pattern 2 jumps back to position 0 too, and position 3 starts a third.
std::vector<uint8_t> ThreePatternModule(bool breakAtTheEnd) {
    modfixture::ModLayout m = modfixture::Mod();
    m.songLength = 4;
    m.order[1] = 1;
    m.order[2] = 2;
    m.order[3] = 1;
    m.patternData.assign(3 * 1024, 0);
    const size_t lastRow = 63 * 16;  // row 63, channel 0 of pattern 0
    m.patternData[lastRow + 2] = 0x0B;
    m.patternData[lastRow + 3] = 0x00;
    if (breakAtTheEnd) {
        // Pattern 2 ends jumping to position 0: the second song meets the first one's music.
        m.patternData[2 * 1024 + lastRow + 2] = 0x0B;
    }
    return modfixture::Build(m);
}

TEST(ModplaySubsongs, EachUnreachedPartOfTheOrderListIsASong) {
    testing_support::TempDir dir;
    struct Case {
        bool breakAtTheEnd;
        std::vector<modplay::Subsong> songs;
    };
    const Case cases[] = {
        // From position 1 to the order list's end; past it the song goes on at position 0,
        // which the main song plays: there the second song ends.
        {false, {{0, kPatternSeconds}, {1, 3 * kPatternSeconds}}},
        {true, {{0, kPatternSeconds}, {1, 2 * kPatternSeconds}, {3, kPatternSeconds}}},
    };
    for (const Case& c : cases) {
        const fs::path file = dir.path() / "songs.mod";
        modfixture::Write(file, ThreePatternModule(c.breakAtTheEnd));
        const auto songs = modplay::FindSubsongs(file);
        ASSERT_EQ(songs.size(), c.songs.size()) << c.breakAtTheEnd;
        for (size_t i = 0; i < songs.size(); ++i) {
            EXPECT_EQ(songs[i].start, c.songs[i].start) << i;
            EXPECT_NEAR(songs[i].seconds, c.songs[i].seconds, 0.05) << i;
        }
    }
    // Where each song reaches its positions: the time a position seek shows.
    modfixture::Write(dir.path() / "songs.mod", ThreePatternModule(false));
    const auto songs = modplay::FindSubsongs(dir.path() / "songs.mod");
    ASSERT_EQ(songs.size(), 2u);
    EXPECT_NEAR(songs[0].reachedAt[0], 0, 0.05);
    EXPECT_LT(songs[0].reachedAt[1], 0);  // the main song never plays position 1
    EXPECT_NEAR(songs[1].reachedAt[1], 0, 0.05);
    EXPECT_NEAR(songs[1].reachedAt[3], 2 * kPatternSeconds, 0.05);
    EXPECT_LT(songs[1].reachedAt[0], 0);  // where it ends is the main song's
    EXPECT_TRUE(modplay::FindSubsongs(dir.path() / "missing.mod").empty());
}

// The game's level modules keep a level's tune, its jingles and its loops in one order list:
// the songs and lengths another player's subsong scan gives them (within a tick or two).
TEST(ModplaySubsongs, TheGamesLevelModules) {
    const fs::path folder = "/usr/share/games/tecnoballz/musics";
    VORTANE_NEEDS(fs::exists(folder / "area1-game.mod"), "tecnoballz-data's modules");
    struct Case {
        const char* file;
        std::vector<modplay::Subsong> songs;
    };
    const Case cases[] = {
        {"area1-game.mod", {{0, 84.48}, {11, 87.84}, {23, 8.96}, {24, 70.40}}},
        {"gardien-go.mod", {{0, 83.20}, {13, 6.40}}},
        {"area3-game.mod", {{0, 111.36}, {15, 108.80}, {29, 70.40}}},
        {"tecnoballz.mod", {{0, 192.58}}},
    };
    for (const Case& c : cases) {
        const auto songs = modplay::FindSubsongs(folder / c.file);
        ASSERT_EQ(songs.size(), c.songs.size()) << c.file;
        for (size_t i = 0; i < songs.size(); ++i) {
            EXPECT_EQ(songs[i].start, c.songs[i].start) << c.file << " song " << i + 1;
            EXPECT_NEAR(songs[i].seconds, c.songs[i].seconds, 0.1) << c.file << " song " << i + 1;
        }
    }
    EXPECT_EQ(modplay::FormatSubsongs(modplay::FindSubsongs(folder / "gardien-go.mod")),
              "2: 1 at position 0 (1:23.2), 2 at 13 (0:06.4)");
    EXPECT_EQ(modplay::FormatSubsongs({{0, 10}}), "");
}

TEST(ModplaySubsongs, TheStatusLineSaysWhichSongPlays) {
    modplay::StatusState s;
    EXPECT_EQ(modplay::FormatStatus(s, 120, false).find("song"), std::string::npos);
    s.song = 3;
    s.songs = 4;
    EXPECT_NE(modplay::FormatStatus(s, 120, false).find("song 3/4"), std::string::npos);
}

TEST(ModplaySubsongs, KeysWalkTheSongsUnmuteAllAndAskForHelp) {
    modplay::KeyDecoder d;
    std::vector<modplay::KeyPress> keys;
    d.Feed(">.<,h?0[]{}", keys);
    using modplay::Command;
    const std::vector<modplay::KeyPress> want = {{Command::NextSong},
                                                 {Command::NextSong},
                                                 {Command::PreviousSong},
                                                 {Command::PreviousSong},
                                                 {Command::Help},
                                                 {Command::Help},
                                                 {Command::UnmuteAll},
                                                 {Command::SeekTime, 0, -10},
                                                 {Command::SeekTime, 0, 10},
                                                 {Command::SeekTime, 0, -60},
                                                 {Command::SeekTime, 0, 60}};
    EXPECT_EQ(keys, want);

    testing_support::ModuleRig rig{4, 1};
    rig.SetOrder({0});
    intro::music::ResetCard(rig.p.card);
    rig.Start();
    modplay::LiveState state;
    modplay::Apply({Command::Mute, 1}, rig.p, state);
    modplay::Apply({Command::Mute, 3}, rig.p, state);
    ASSERT_TRUE(rig.m.ultrasound().voiceMuted(3));
    EXPECT_EQ(modplay::Apply({Command::UnmuteAll}, rig.p, state), modplay::RunRequest::None);
    EXPECT_EQ(state.muted, 0u);
    EXPECT_FALSE(rig.m.ultrasound().voiceMuted(1));
    EXPECT_FALSE(rig.m.ultrasound().voiceMuted(3));
    EXPECT_EQ(modplay::Apply({Command::NextSong}, rig.p, state), modplay::RunRequest::NextSong);
    EXPECT_EQ(modplay::Apply({Command::Help}, rig.p, state), modplay::RunRequest::Help);
}

}  // namespace
