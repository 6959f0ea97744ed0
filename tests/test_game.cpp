// links: reader_lib pc_lib png
// The hidden breakout game: the ball's steps and turns, the bat, the level check, the counters on
// the bottom row, the wall, the gradient frame and whole scripted games.
#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "pc/bios.h"
#include "pc/keyboard.h"
#include "pc/machine.h"
#include "pc/vga.h"
#include "reader/brick_wall.h"
#include "reader/game.h"
#include "reader/screen.h"

namespace {

using pc::Machine;
using reader::Game;
using reader::PlayEnd;

// --- the text buffer ---

uint8_t Char(Machine& m, int column, int row) {
    return m.vga().textMemory()[row * 160 + column * 2];
}
uint8_t Attr(Machine& m, int column, int row) {
    return m.vga().textMemory()[row * 160 + column * 2 + 1];
}
std::string Text(Machine& m, int column, int row, int count) {
    std::string s;
    for (int i = 0; i < count; ++i) s += static_cast<char>(Char(m, column + i, row));
    return s;
}
void SetCell(Machine& m, int column, int row, uint8_t c, uint8_t attribute) {
    m.Poke(reader::TextBuffer + row * 160 + column * 2, c);
    m.Poke(reader::TextBuffer + row * 160 + column * 2 + 1, attribute);
}
// An empty playfield: every cell a space with attribute 07h.
void ClearScreen(Machine& m) {
    for (int i = 0; i < 2000; ++i) SetCell(m, i % 80, i / 80, ' ', 0x07);
}

// Frames are written as PNG for a look when GAME_CAPTURE_DIR is set.
void MaybeSavePng(const pc::Frame& f, const std::string& name) {
    const char* dir = std::getenv("GAME_CAPTURE_DIR");
    if (!dir) return;
    const std::string path = std::string(dir) + "/" + name + ".png";
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(f.width);
    image.height = static_cast<png_uint_32>(f.height);
    image.format = PNG_FORMAT_RGB;
    png_image_write_to_file(&image, path.c_str(), 0, f.rgb.data(), 0, nullptr);
}

uint32_t Pixel(const pc::Frame& f, int x, int y) {
    const uint8_t* p = &f.rgb[(static_cast<size_t>(y) * f.width + x) * 3];
    return static_cast<uint32_t>(p[0]) << 16 | p[1] << 8 | p[2];
}

// A game's state over a machine that is not running a program: for the steps on their own.
struct GameRig {
    Machine m;
    reader::Reader r{m};
    Game g{r};
    GameRig() { ClearScreen(m); }
};

// --- the ball ---

TEST(BallStep, RisingBallInAnEmptyColumnTurnsAtRowZeroAndScores) {
    GameRig rig;
    Game& g = rig.g;
    g.BallX = 40;
    g.BallY = 5;
    g.DirLeft = true;
    g.DirUp = true;
    // Row 0 holds no brick above the ball's path: it stops the ball all the same.
    for (int step = 0; step < 5; ++step) {
        EXPECT_FALSE(reader::BallStep(g));
        EXPECT_EQ(g.OldY, 5 - step);
        EXPECT_EQ(g.BallY, 4 - step);
        EXPECT_EQ(g.OldX, 40 - step);
        EXPECT_EQ(g.BallX, 39 - step);
    }
    EXPECT_EQ(g.BallY, 0);
    EXPECT_FALSE(g.DirUp);
    EXPECT_EQ(g.Score, 100);
    EXPECT_TRUE(g.DirLeft);  // the top does not change the horizontal direction
    EXPECT_FALSE(reader::BallStep(g));
    EXPECT_EQ(g.BallY, 1);
    EXPECT_EQ(g.Score, 100);
}

TEST(BallStep, RisingBallTurnsInTheRowOfTheFirstBrickAboveItsNewColumn) {
    GameRig rig;
    Game& g = rig.g;
    g.BallX = 40;
    g.BallY = 12;
    g.DirLeft = false;
    g.DirUp = true;
    // Bricks in the column the ball moves into (41), at rows 7 and 3; the old column is free.
    SetCell(rig.m, 41, 7, 0xDB, 0x19);
    SetCell(rig.m, 41, 3, 0xDB, 0x19);
    // A cell with a character but attribute 07h is empty.
    SetCell(rig.m, 41, 9, 'x', 0x07);
    EXPECT_FALSE(reader::BallStep(g));
    EXPECT_EQ(g.Ceiling, 7);
    EXPECT_EQ(g.BallY, 11);
    EXPECT_TRUE(g.DirUp);
    // The next step looks at column 42, which is empty.
    EXPECT_FALSE(reader::BallStep(g));
    EXPECT_EQ(g.Ceiling, 0);

    g.BallX = 40;
    g.BallY = 8;
    EXPECT_FALSE(reader::BallStep(g));
    EXPECT_EQ(g.BallY, 7);
    EXPECT_EQ(g.Ceiling, 7);
    EXPECT_FALSE(g.DirUp);
    EXPECT_EQ(g.Score, 100);
}

TEST(BallStep, RowZeroIsNeverLookedAt) {
    GameRig rig;
    Game& g = rig.g;
    SetCell(rig.m, 10, 0, 0xDB, 0x5D);
    SetCell(rig.m, 10, 1, 0xDB, 0x5D);
    g.BallX = 11;
    g.BallY = 2;
    g.DirLeft = true;
    g.DirUp = true;
    EXPECT_FALSE(reader::BallStep(g));  // the brick at row 1 is above the ball
    EXPECT_EQ(g.BallY, 1);
    EXPECT_FALSE(g.DirUp);

    g.BallX = 11;
    g.BallY = 1;
    g.DirUp = true;
    SetCell(rig.m, 10, 1, ' ', 0x07);
    EXPECT_FALSE(reader::BallStep(g));
    EXPECT_EQ(g.Ceiling, 0);
    EXPECT_EQ(g.BallY, 0);
    EXPECT_FALSE(g.DirUp);
}

TEST(BallStep, BallTurnsAtTheSideColumns) {
    GameRig rig;
    Game& g = rig.g;
    g.BallX = 2;
    g.BallY = 10;
    g.DirLeft = true;
    g.DirUp = false;
    reader::BallStep(g);
    EXPECT_EQ(g.BallX, 1);
    EXPECT_FALSE(g.DirLeft);
    reader::BallStep(g);
    EXPECT_EQ(g.OldX, 1);
    EXPECT_EQ(g.BallX, 2);

    g.BallX = 74;
    g.DirLeft = false;
    g.BallY = 5;
    reader::BallStep(g);
    EXPECT_EQ(g.BallX, 75);
    EXPECT_TRUE(g.DirLeft);
    reader::BallStep(g);
    EXPECT_EQ(g.BallX, 74);
}

TEST(BallStep, BatCatchesFromOneColumnLeftToTenRight) {
    struct Case {
        int batX;
        int startX;  // the ball's column before the step
        bool left;
        bool lost;
    };
    const Case cases[] = {
        {33, 33, true, false},   // BallX = BatX - 1
        {33, 42, false, false},  // BallX = BatX + 10
        {33, 32, true, true},    // BatX - 2
        {33, 43, false, true},   // BatX + 11
        {33, 37, true, false},  {0, 2, true, false},  {0, 9, false, false},   {0, 10, false, true},
        {67, 67, true, false},  {67, 66, true, true}, {67, 74, false, false},
    };
    for (const Case& c : cases) {
        GameRig rig;
        Game& g = rig.g;
        g.BatX = static_cast<uint8_t>(c.batX);
        g.BallX = static_cast<uint8_t>(c.startX);
        g.BallY = 15;
        g.DirLeft = c.left;
        g.DirUp = false;
        EXPECT_EQ(reader::BallStep(g), c.lost) << "BatX " << c.batX << " from " << c.startX;
        EXPECT_EQ(g.BallX, c.startX + (c.left ? -1 : 1));
        EXPECT_EQ(g.BallY, 16);
        EXPECT_TRUE(g.DirUp);  // turned either way; a lost ball is not drawn again
        EXPECT_EQ(g.Score, 0);
    }
    // Above row 16 the bat plays no part.
    GameRig rig;
    rig.g.BatX = 0;
    rig.g.BallX = 70;
    rig.g.BallY = 14;
    rig.g.DirUp = false;
    EXPECT_FALSE(reader::BallStep(rig.g));
    EXPECT_FALSE(rig.g.DirUp);
}

TEST(BallStep, ScoreWrapsPast32767) {
    GameRig rig;
    Game& g = rig.g;
    g.Score = 32700;
    g.BallX = 20;
    g.BallY = 1;
    g.DirUp = true;
    reader::BallStep(g);
    EXPECT_EQ(g.Score, -32736);
    reader::ShowCounters(g);
    EXPECT_EQ(Text(rig.m, 6, 24, 6), "-32736");
}

// --- what the game writes ---

TEST(Counters, NumbersAreRightAlignedWithLeadingSpaces) {
    struct Case {
        int value, width;
        const char* text;
    };
    const Case cases[] = {
        {1, 2, " 1"},         {4, 2, " 4"},          {0, 6, "     0"},    {100, 6, "   100"},
        {32767, 6, " 32767"}, {-32768, 6, "-32768"}, {-100, 6, "  -100"}, {123456, 2, "123456"},
    };
    for (const Case& c : cases) EXPECT_EQ(reader::FormatNumber(c.value, c.width), c.text);
}

TEST(Counters, SpareBallsAndScoreOnTheBottomRow) {
    GameRig rig;
    Game& g = rig.g;
    for (int balls = 3; balls >= 1; --balls) {
        g.Balls = static_cast<uint8_t>(balls);
        g.Score = static_cast<int16_t>(balls * 100);
        reader::ShowCounters(g);
        EXPECT_EQ(Text(rig.m, 78, 24, 2), " " + std::to_string(balls - 1));
        EXPECT_EQ(Text(rig.m, 6, 24, 6), "   " + std::to_string(balls * 100));
        for (int c = 6; c < 12; ++c) EXPECT_EQ(Attr(rig.m, c, 24), 0x0C);
        EXPECT_EQ(Attr(rig.m, 78, 24), 0x0C);
        EXPECT_EQ(Attr(rig.m, 79, 24), 0x0C);
    }
}

TEST(Drawing, LastCellOfEveryImageRowKeepsTheAttributeOnScreen) {
    GameRig rig;
    Game& g = rig.g;
    // Paint the playfield in attribute 4Eh so that every untouched attribute shows.
    for (int i = 0; i < 2000; ++i) SetCell(rig.m, i % 80, i / 80, '*', 0x4E);
    g.BallX = 10;
    g.BallY = 3;
    reader::DrawBall(g);
    const uint8_t ballChars[3][5] = {{0x20, 0xDC, 0xDC, 0xDC, 0x20},
                                     {0xDB, 0xB0, 0xB2, 0xB2, 0xDB},
                                     {0x20, 0xDF, 0xDF, 0xDF, 0x20}};
    const uint8_t ballAttrs[3][4] = {
        {0x07, 0x07, 0x0F, 0x0F}, {0x07, 0x7F, 0x7F, 0x7F}, {0x07, 0x07, 0x0F, 0x0F}};
    for (int k = 0; k < 3; ++k) {
        for (int c = 0; c < 5; ++c) EXPECT_EQ(Char(rig.m, 10 + c, 3 + k), ballChars[k][c]);
        for (int c = 0; c < 4; ++c) EXPECT_EQ(Attr(rig.m, 10 + c, 3 + k), ballAttrs[k][c]);
        EXPECT_EQ(Attr(rig.m, 14, 3 + k), 0x4E);
        EXPECT_EQ(Char(rig.m, 15, 3 + k), '*');
        EXPECT_EQ(Char(rig.m, 9, 3 + k), '*');
    }
    EXPECT_EQ(Char(rig.m, 10, 2), '*');
    EXPECT_EQ(Char(rig.m, 10, 6), '*');

    g.BatX = 67;
    reader::DrawBat(g);
    const uint8_t batRow0[13][2] = {{0x20, 0x07}, {0xB2, 0x78}, {0xDB, 0x07}, {0xDB, 0x07},
                                    {0xDB, 0x07}, {0xDC, 0x7F}, {0xDC, 0x7F}, {0x20, 0x7F},
                                    {0xB0, 0x7F}, {0xB0, 0x7F}, {0xB2, 0x7F}, {0xDB, 0x0F},
                                    {0x20, 0x4E}};
    for (int c = 0; c < 13; ++c) {
        EXPECT_EQ(Char(rig.m, 67 + c, 19), batRow0[c][0]) << c;
        EXPECT_EQ(Attr(rig.m, 67 + c, 19), batRow0[c][1]) << c;
    }
    EXPECT_EQ(Char(rig.m, 68, 22), 0xC0);
    EXPECT_EQ(Char(rig.m, 78, 22), 0xD9);
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(Attr(rig.m, 79, 19 + k), 0x4E);
        EXPECT_EQ(Char(rig.m, 66, 19 + k), '*');
    }
    EXPECT_EQ(Char(rig.m, 67, 23), '*');
    EXPECT_EQ(Char(rig.m, 67, 18), '*');
}

TEST(Drawing, EraseBallBlanksSixColumnsOfFourRowsAndSkipsTheRowAboveTheScreen) {
    GameRig rig;
    Game& g = rig.g;
    for (int i = 0; i < 2000; ++i) SetCell(rig.m, i % 80, i / 80, '*', 0x4E);
    for (int oldY : {0, 5}) {
        g.OldX = 20;
        g.OldY = static_cast<uint8_t>(oldY);
        reader::EraseBall(g);
        for (int row = 0; row < 25; ++row) {
            for (int c = 0; c < 80; ++c) {
                const bool inBlock = c >= 19 && c <= 24 && row >= oldY - 1 && row <= oldY + 2;
                if (inBlock) {
                    EXPECT_EQ(Char(rig.m, c, row), ' ');
                    EXPECT_EQ(Attr(rig.m, c, row), 0x07);
                } else if (row > 7) {
                    ASSERT_EQ(Char(rig.m, c, row), '*') << c << "," << row;
                }
            }
        }
    }
    // Row -1 would lie in the memory below the text buffer; nothing was written there.
    const uint8_t* below = rig.m.vga().graphicsMemory();
    EXPECT_TRUE(std::all_of(below, below + 0x10000, [](uint8_t b) { return b == 0; }));
}

// --- the level ---

TEST(Level, ClearedWhenRowsZeroAndOneHoldNoBrick) {
    GameRig rig;
    EXPECT_TRUE(reader::LevelCleared(rig.r));
    // Bricks lower down do not count.
    for (int row = 2; row < 9; ++row) SetCell(rig.m, 5, row, 0xDB, 0x19);
    EXPECT_TRUE(reader::LevelCleared(rig.r));
    // One cell of row 1 or row 0, in any column, is enough to go on; a space counts by its
    // colour.
    for (auto [column, row] : {std::pair{79, 1}, std::pair{0, 0}, std::pair{40, 1}}) {
        SetCell(rig.m, column, row, ' ', 0x10);
        EXPECT_FALSE(reader::LevelCleared(rig.r));
        SetCell(rig.m, column, row, 'A', 0x07);
        EXPECT_TRUE(reader::LevelCleared(rig.r));
    }
}

TEST(Wall, EveryCellIsABrickInTheWallsColoursAndCharacters) {
    const std::set<int> backgrounds = {0, 1, 2, 3, 5, 7};
    const std::set<int> foregrounds = {3, 5, 8, 9, 10, 11, 13};
    const std::set<int> characters = {0x20, 0xB0, 0xB1, 0xB2, 0xDB, 0xDC, 0xDD, 0xDE, 0xDF, 0xFE};
    std::set<int> usedBg, usedFg, usedChars;
    for (size_t i = 0; i < reader::BrickWall.size(); i += 2) {
        const int c = reader::BrickWall[i];
        const int a = reader::BrickWall[i + 1];
        ASSERT_NE(a, 0x07) << "cell " << i / 2;
        ASSERT_LT(a, 0x80) << "cell " << i / 2;
        usedChars.insert(c);
        usedBg.insert(a >> 4);
        usedFg.insert(a & 15);
    }
    EXPECT_EQ(usedBg, backgrounds);
    EXPECT_EQ(usedFg, foregrounds);
    EXPECT_EQ(usedChars, characters);
}

// --- frames of play ---

// Records the message row (columns 35 to 44) whenever it changes, at the start of a frame.
class MessageHost : public pc::Host {
  public:
    std::vector<std::string> rows;
    void FrameBegins(Machine& m, uint64_t) override {
        std::string s = Text(m, 35, 11, 10);
        if (rows.empty() || rows.back() != s) rows.push_back(s);
    }
};

// A level set up as the game does it, over the 350-line text mode.
struct PlayRig : GameRig {
    MessageHost host;
    PlayRig() {
        m.SetHost(&host);
        reader::SelectScanLines(r, 350);
        reader::SetVideoMode(r, 3);
        g.Score = 0;
        g.Balls = 3;
        g.BallDelay = 4;
        reader::LevelStart(g);
    }
    void PlaceBall(int x, int y, bool left, bool up) {
        g.BallX = static_cast<uint8_t>(x);
        g.BallY = static_cast<uint8_t>(y);
        g.DirLeft = left;
        g.DirUp = up;
        g.BatX = 33;
        r.LastKey = reader::kKeyNone;
    }
    // Plays until the ball has taken `steps` steps; false if play ended before.
    bool PlaySteps(int steps) {
        PlayEnd end;
        for (int frame = 0; steps > 0; ++frame) {
            const bool step = g.FrameTick == g.BallDelay;
            if (reader::PlayFrame(g, end)) return false;
            if (step) --steps;
        }
        return true;
    }
};

TEST(Play, BallStepsOnceEveryBallDelayPlusOneFrames) {
    for (int delay = 4; delay >= 1; --delay) {
        PlayRig rig;
        rig.g.BallDelay = static_cast<uint8_t>(delay);
        rig.PlaceBall(40, 12, true, false);  // falling through empty rows
        PlayEnd end;
        int steps = 0;
        for (int frame = 0; frame < 12; ++frame) {
            const int before = rig.g.BallX;
            ASSERT_FALSE(reader::PlayFrame(rig.g, end));
            if (rig.g.BallX != before) ++steps;
            if (rig.g.BallY == 15) break;
        }
        EXPECT_EQ(steps, rig.g.BallY - 12) << "delay " << delay;
        // Steps fall on frames delay + 1, 2 (delay + 1), ...: FrameTick starts at 0.
        EXPECT_EQ(steps, std::min(3, 12 / (delay + 1))) << "delay " << delay;
    }
}

TEST(Play, TurnAtRowZeroKnocksOutSevenCellsOfRowZeroAroundTheBall) {
    PlayRig rig;
    Machine& m = rig.m;
    // A shaft down to row 1 in the columns the ball will pass, so that it rises to row 0.
    rig.PlaceBall(40, 1, true, true);
    rig.g.FrameTick = rig.g.BallDelay;  // step in the next frame
    ASSERT_TRUE(rig.PlaySteps(1));
    EXPECT_EQ(rig.g.BallY, 0);
    EXPECT_EQ(rig.g.Score, 100);
    ASSERT_TRUE(rig.PlaySteps(1));  // falling: blanks from row 0 on, around the old place
    EXPECT_EQ(rig.g.BallY, 1);
    for (int c = 38; c <= 44; ++c) {
        EXPECT_EQ(Char(m, c, 0), ' ') << c;
        EXPECT_EQ(Attr(m, c, 0), 0x07) << c;
    }
    EXPECT_NE(Attr(m, 37, 0), 0x07);
    EXPECT_NE(Attr(m, 45, 0), 0x07);
    EXPECT_EQ(rig.g.Score, 100);
}

TEST(Play, LevelIsClearedWhenTheTopTwoRowsAreEmpty) {
    for (int delay = 4; delay >= 1; --delay) {
        PlayRig rig;
        rig.g.BallDelay = static_cast<uint8_t>(delay);
        rig.PlaceBall(40, 12, true, false);
        for (int c = 0; c < 160; ++c) SetCell(rig.m, c % 80, c / 80, ' ', 0x07);
        PlayEnd end;
        ASSERT_TRUE(reader::PlayFrame(rig.g, end));
        if (delay > 1) {
            EXPECT_EQ(end, PlayEnd::LevelCleared);
            EXPECT_EQ(rig.g.BallDelay, delay - 1);
            EXPECT_EQ(rig.g.Balls, 3);
        } else {
            // The fourth level won ends the game as the last ball lost does.
            EXPECT_EQ(end, PlayEnd::BallLost);
            EXPECT_EQ(rig.g.Balls, 1);
        }
    }
}

TEST(Play, NextLevelRestoresTheWallAndShowsItsNumber) {
    PlayRig rig;
    rig.g.BallDelay = 3;
    SetCell(rig.m, 10, 5, ' ', 0x07);
    rig.g.FrameTick = 2;
    reader::LevelStart(rig.g);
    EXPECT_EQ(rig.g.FrameTick, 0);
    EXPECT_EQ(std::memcmp(rig.m.vga().textMemory(), reader::BrickWall.data(), 1440), 0);
    rig.host.rows.clear();
    reader::BallStart(rig.g);
    EXPECT_NE(std::find(rig.host.rows.begin(), rig.host.rows.end(), " Level: 2 "),
              rig.host.rows.end());
    EXPECT_EQ(Text(rig.m, 36, 11, 8), std::string(8, ' '));
}

TEST(Play, LostBallLeavesTheWallAndStartsAgainFromTheMiddle) {
    PlayRig rig;
    Game& g = rig.g;
    SetCell(rig.m, 10, 5, ' ', 0x07);  // a hole from earlier play
    rig.PlaceBall(20, 15, true, false);
    g.FrameTick = g.BallDelay;
    g.OldX = 21;
    g.OldY = 14;
    reader::DrawBat(g);
    PlayEnd end;
    ASSERT_TRUE(reader::PlayFrame(g, end));  // BallX 19 is left of the bat's reach
    EXPECT_EQ(end, PlayEnd::BallLost);
    g.FrameTick = 3;
    reader::BallLost(g);
    EXPECT_EQ(g.Balls, 2);
    for (int row = 19; row < 23; ++row) EXPECT_EQ(Text(rig.m, 0, row, 80), std::string(80, ' '));
    rig.host.rows.clear();
    reader::BallStart(g);
    EXPECT_EQ(g.BatX, 33);
    EXPECT_EQ(g.BallX, 36);
    EXPECT_EQ(g.BallY, 14);
    EXPECT_TRUE(g.DirLeft);
    EXPECT_TRUE(g.DirUp);
    EXPECT_EQ(g.FrameTick, 3);  // goes on counting
    EXPECT_EQ(rig.r.LastKey, reader::kKeyNone);
    EXPECT_NE(std::find(rig.host.rows.begin(), rig.host.rows.end(), " Level: 1 "),
              rig.host.rows.end());
    EXPECT_EQ(Attr(rig.m, 10, 5), 0x07);
    EXPECT_EQ(Attr(rig.m, 11, 5), reader::BrickWall[5 * 160 + 11 * 2 + 1]);
}

TEST(Play, EscapeEndsTheGameThroughGameOver) {
    PlayRig rig;
    Game& g = rig.g;
    rig.PlaceBall(40, 12, true, true);
    rig.r.LastKey = reader::kKeyEscape;
    PlayEnd end;
    ASSERT_TRUE(reader::PlayFrame(g, end));
    EXPECT_EQ(end, PlayEnd::BallLost);
    EXPECT_EQ(g.Balls, 1);
    EXPECT_EQ(g.BallX, 40);  // no step, nothing drawn
    rig.host.rows.clear();
    try {
        reader::BallLost(g);
        ADD_FAILURE() << "the game did not end";
    } catch (const pc::ProgramExit& e) {
        EXPECT_EQ(e.code, 0);
    }
    EXPECT_EQ(g.Balls, 0);
    ASSERT_FALSE(rig.host.rows.empty());
    EXPECT_EQ(rig.host.rows.front(), "GAME OVER ");
    EXPECT_EQ(rig.m.vga().textLines(), 400);
    EXPECT_EQ(Text(rig.m, 0, 0, 7), "Zapbrik");
}

// --- whole runs ---

// Presses keys at the start of given frames, keeps the frames asked for, follows the bottom row
// and the message row, and gathers standard output.
class GameHost : public pc::Host {
  public:
    std::map<uint64_t, std::vector<uint8_t>> keys;  // frame number -> scan codes
    std::set<uint64_t> keep;
    std::map<uint64_t, pc::Frame> frames;
    std::function<void(Machine&, uint64_t)> watch;
    uint64_t quitAt = 20000;
    uint64_t frameCount = 0;
    std::string output;

    void FrameBegins(Machine& m, uint64_t number) override {
        frameCount = number;
        if (auto it = keys.find(number); it != keys.end()) {
            for (uint8_t k : it->second) m.keyboard().Press(k, 0);
        }
        if (watch) watch(m, number);
        if (number >= quitAt) m.RequestQuit();
    }
    void FrameDone(const pc::Frame& f) override {
        if (keep.count(f.number)) frames[f.number] = f;
    }
    void StandardOutput(std::string_view text) override { output += text; }
};

struct GameResult {
    std::unique_ptr<Machine> m;
    int exitCode = -1;
};

GameResult RunGame(GameHost& host, const std::string& tail = "-poing") {
    pc::Config config;
    config.commandTail = tail;
    config.stdoutToHost = true;
    GameResult run{std::make_unique<Machine>(config)};
    run.m->SetHost(&host);
    run.exitCode = run.m->Run(reader::Main);
    return run;
}

// Column of the bat's cell 0 from its dark-shade cell in row 19, or -1.
int BatColumn(Machine& m) {
    for (int c = 1; c < 80; ++c) {
        if (Char(m, c, 19) == 0xB2 && Attr(m, c, 19) == 0x78) return c - 1;
    }
    return -1;
}

TEST(GameRun, EscapeEndsWithGameOverTitleAndCredits) {
    // The first ball's pause lasts to frame 196; left alone, that ball is lost at frame 266.
    GameHost host;
    host.keys[250] = {pc::scan::kEscape};
    std::map<uint64_t, std::string> message;
    std::string bottomRow;
    std::vector<uint8_t> bottomAttributes;
    host.watch = [&](Machine& m, uint64_t n) {
        if (m.vga().textLines() == 350) message[n] = Text(m, 35, 11, 10);
        if (n == 230) {
            bottomRow = Text(m, 0, 24, 80);
            for (int c = 0; c < 80; ++c) bottomAttributes.push_back(Attr(m, c, 24));
        }
    };
    host.keep = {100, 300};
    GameResult run = RunGame(host);
    Machine& m = *run.m;
    EXPECT_EQ(run.exitCode, 0);
    // "GAME OVER" and its pause, then the end.
    EXPECT_GE(host.frameCount, 250u + 192);
    EXPECT_LT(host.frameCount, 250u + 192 + 5);

    EXPECT_EQ(message.at(100), " Level: 1 ");
    EXPECT_EQ(message.at(200), std::string(10, ' '));  // cleared when play began
    EXPECT_EQ(message.at(252), "GAME OVER ");
    EXPECT_EQ(message.at(440), "GAME OVER ");
    // The bottom row in play: score, title and spare balls.
    EXPECT_EQ(bottomRow, "Score:   100" + std::string(23, ' ') + "Zapbrik" + std::string(30, ' ') +
                             "Balls: 2");
    for (int c : {0, 5, 6, 11, 72, 77, 78, 79}) EXPECT_EQ(bottomAttributes[c], 0x0C) << c;
    for (int c = 35; c < 42; ++c) EXPECT_EQ(bottomAttributes[c], 0x0F) << c;

    // The normal text mode with the title and the credits, the cursor below them.
    EXPECT_EQ(m.vga().textLines(), 400);
    EXPECT_EQ(Text(m, 0, 0, 8), "Zapbrik ");
    for (int c = 0; c < 7; ++c) EXPECT_EQ(Attr(m, c, 0), 0x0F);
    EXPECT_EQ(Text(m, 53, 1, 27), "code Quillo,ansi Dravik^TdQ");
    EXPECT_EQ(Text(m, 0, 1, 53), std::string(53, ' '));
    for (int c = 53; c < 80; ++c) EXPECT_EQ(Attr(m, c, 1), 0x0C);
    EXPECT_EQ(m.bios().cursorRow(), 2);
    EXPECT_EQ(m.bios().cursorColumn(), 0);
    EXPECT_EQ(host.output, "\r\n\r\n");
    for (auto& [n, f] : host.frames) MaybeSavePng(f, "game_escape_" + std::to_string(n));
}

TEST(GameRun, BatMovesOnWithTheLastArrowUntilAnotherKey) {
    GameHost host;
    // Play begins at frame 197; a Right pressed during the pause before it is thrown away.
    host.keys[100] = {pc::scan::kRight};
    host.keys[200] = {pc::scan::kLeft};
    host.keys[215] = {pc::scan::kSpace};
    // Two keys in one frame: the first is taken, the rest of the type-ahead dropped.
    host.keys[225] = {pc::scan::kRight, pc::scan::kLeft};
    host.keys[262] = {pc::scan::kEscape};
    std::map<uint64_t, int> bat;
    host.watch = [&](Machine& m, uint64_t n) { bat[n] = BatColumn(m); };
    GameResult run = RunGame(host);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(bat.at(198), 33);
    EXPECT_EQ(bat.at(200), 33);
    // One column a frame to the left for as long as Left is the last key...
    for (uint64_t n = 202; n < 214; ++n) EXPECT_EQ(bat.at(n + 1) - bat.at(n), -1) << n;
    // ... standing still after Space...
    const int stopped = bat.at(218);
    EXPECT_LT(stopped, 33 - 12);
    EXPECT_EQ(bat.at(224), stopped);
    // ... and going right after Right.
    EXPECT_EQ(bat.at(245) - bat.at(235), 10);
}

TEST(GameRun, BatStopsAtColumnZero) {
    GameHost host;
    host.keys[200] = {pc::scan::kLeft};
    host.keys[262] = {pc::scan::kEscape};
    std::map<uint64_t, int> bat;
    host.watch = [&](Machine& m, uint64_t n) { bat[n] = BatColumn(m); };
    RunGame(host);
    // From column 33 one step a frame down to 0, then it stays there.
    const int first = bat.at(202);
    EXPECT_LT(first, 33);
    for (uint64_t n = 202; n < 262; ++n) {
        EXPECT_EQ(bat.at(n), std::max(0, first - static_cast<int>(n - 202))) << n;
    }
}

TEST(GameFrame, BlueGradientTwoLinesAStepFromLine206) {
    GameHost host;
    host.keep = {50};
    host.keys[60] = {pc::scan::kEscape};  // thrown away by the pause: the game goes on
    host.quitAt = 80;
    EXPECT_THROW(RunGame(host), pc::HostQuit);
    const pc::Frame& f = host.frames.at(50);
    ASSERT_EQ(f.width, 720);
    ASSERT_EQ(f.height, 350);
    auto up = [](int v) { return static_cast<uint32_t>((v << 2) | (v >> 4)); };
    // During the pause rows 9 to 23 are empty but for "Level:"; the ninth dot of row 24's first
    // cell is background too.
    for (int y = 9 * 14; y < 350; ++y) {
        const uint32_t expected = y >= 206 && y < 334 ? up((y - 206) / 2) : 0;
        ASSERT_EQ(Pixel(f, 8, y), expected) << "line " << y;
    }
    MaybeSavePng(f, "game_pause");
}

// Column of the ball image's cell 0 from its light-shade cell, or -1 when no ball is drawn.
int BallColumn(Machine& m) {
    for (int row = 0; row < 19; ++row) {
        for (int c = 1; c < 80; ++c) {
            if (Char(m, c, row) == 0xB0 && Attr(m, c, row) == 0x7F) return c - 1;
        }
    }
    return -1;
}

// Where the ball's step period shows: frames between two changes of the ball's column.
struct StepLog {
    int lastColumn = -1;
    uint64_t lastChange = 0;
    bool lastWasStep = false;
    std::map<std::string, std::set<uint64_t>> periods;  // level text -> periods seen
};

// A player who keeps the bat's middle under the ball until `giveUp` says stop, watching the
// bottom row and the message row as it goes.
struct Player {
    std::function<bool(uint64_t frame, const std::vector<std::string>& levels)> giveUp;
    std::vector<std::string> spare;   // the spare-balls field, each time it changed
    std::vector<std::string> levels;  // "Level: n" texts, each time a new one showed
    int score = 0;
    bool gameOver = false;
    uint8_t pressed = 0;
    StepLog steps;

    void Watch(Machine& m, uint64_t n) {
        if (m.vga().textLines() != 350) return;
        const std::string balls = Text(m, 78, 24, 2);
        if (spare.empty() || spare.back() != balls) spare.push_back(balls);
        const std::string message = Text(m, 36, 11, 8);
        if (message.starts_with("Level:") && (levels.empty() || levels.back() != message)) {
            levels.push_back(message);
        }
        const std::string shown = Text(m, 6, 24, 6);
        if (shown.find_first_not_of(' ') != std::string::npos) score = std::stoi(shown);
        if (Text(m, 35, 11, 9) == "GAME OVER") gameOver = true;

        const int ball = BallColumn(m), bat = BatColumn(m);
        if (ball != steps.lastColumn) {
            // Between two steps; the first after a new ball comes early, as FrameTick runs on.
            const bool step = ball >= 0 && steps.lastColumn >= 0;
            if (step && steps.lastWasStep && !levels.empty()) {
                steps.periods[levels.back()].insert(n - steps.lastChange);
            }
            steps.lastWasStep = step;
            steps.lastColumn = ball;
            steps.lastChange = n;
        }
        uint8_t want = pc::scan::kSpace;
        if (!giveUp(n, levels) && ball >= 0 && bat >= 0) {
            if (bat + 4 > ball + 1) want = pc::scan::kLeft;
            if (bat + 4 < ball - 1) want = pc::scan::kRight;
        }
        if (want != pressed) {
            m.keyboard().Press(want, 0);
            pressed = want;
        }
    }
};

// The player clears the first level, plays on a little in the second, where the ball is faster,
// then lets the bat stand: the three balls are lost one after another and the game ends.
TEST(GameRun, PlayerClearsALevelThenLosesThreeBalls) {
    GameHost host;
    Player player;
    uint64_t giveUpAt = 0;
    player.giveUp = [&](uint64_t n, const std::vector<std::string>& levels) {
        if (giveUpAt == 0 && levels.size() == 2) giveUpAt = n + 192 + 300;
        return giveUpAt != 0 && n >= giveUpAt;
    };
    int scoreAtLevel2 = -1;
    host.watch = [&](Machine& m, uint64_t n) {
        player.Watch(m, n);
        if (scoreAtLevel2 < 0 && player.levels.size() == 2) scoreAtLevel2 = player.score;
        if (n == 200 || n == 1200 || n == giveUpAt || n == giveUpAt + 100) host.keep.insert(n);
    };
    GameResult run = RunGame(host);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_TRUE(player.gameOver);
    // Every turn at the top scores 100: many of them to clear two rows of 80 cells.
    EXPECT_GE(scoreAtLevel2, 2000);
    EXPECT_EQ(player.score % 100, 0);
    EXPECT_GT(player.score, scoreAtLevel2);
    // The second level starts with three balls in hand; each lost one shows one spare fewer.
    const std::vector<std::string> shown = {"  ", " 2", " 1", " 0"};
    EXPECT_EQ(player.spare, shown);
    const std::vector<std::string> levels = {"Level: 1", "Level: 2"};
    EXPECT_EQ(player.levels, levels);
    // The ball steps every 5 frames in the first level and every 4 in the second.
    EXPECT_EQ(player.steps.periods["Level: 1"], std::set<uint64_t>{5});
    EXPECT_EQ(player.steps.periods["Level: 2"], std::set<uint64_t>{4});
    for (auto& [n, f] : host.frames) MaybeSavePng(f, "game_play_" + std::to_string(n));
}

// A whole game won: four levels cleared, the ball getting faster each time, then "GAME OVER".
// About 20,000 frames, some seconds of the host's time: a long test (make test-long).
TEST(GameRunLong, PlayerWinsAllFourLevels) {
    GameHost host;
    host.quitAt = 40000;
    Player player;
    player.giveUp = [](uint64_t, const std::vector<std::string>&) { return false; };
    host.watch = [&](Machine& m, uint64_t n) { player.Watch(m, n); };
    GameResult run = RunGame(host);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_TRUE(player.gameOver);
    const std::vector<std::string> levels = {"Level: 1", "Level: 2", "Level: 3", "Level: 4"};
    EXPECT_EQ(player.levels, levels);
    EXPECT_EQ(player.spare.back(), " 2");  // no ball lost
    for (int level = 1; level <= 4; ++level) {
        const auto& seen = player.steps.periods["Level: " + std::to_string(level)];
        EXPECT_EQ(seen, std::set<uint64_t>{static_cast<uint64_t>(6 - level)}) << level;
    }
}

}  // namespace
