// The hidden breakout game: a ball of block characters, a wall of coloured cells and a bat, all
// drawn straight into the text buffer, which is also the playfield (a cell whose attribute is not
// 07h is a brick).
#pragma once

#include <cstdint>
#include <string>

#include "reader/screen.h"

namespace reader {

// Playfield layout, in text rows and columns.
constexpr uint8_t kMessageRow = 11;  // "Level:" and "GAME OVER"
constexpr uint8_t kBatRow = 19;      // rows 19-22
constexpr int kBatRows = 4;
constexpr uint8_t kStatusRow = 24;  // score, title, spare balls
constexpr uint8_t kBatMaxX = 67;    // the bat's 13 cells end in column 79
constexpr uint8_t kBallMinX = 1;
constexpr uint8_t kBallMaxX = 75;    // EraseBall's block reaches column 79
constexpr uint8_t kBallCatchY = 16;  // the ball's bottom row is just above the bat
constexpr uint8_t kEmptyAttribute = 0x07;

// Scan codes the game acts on.
constexpr uint8_t kKeyLeft = 0x4B;
constexpr uint8_t kKeyRight = 0x4D;

// The game's state, owned by the run (all zero at start, as DOS static storage).
struct Game {
    explicit Game(Reader& reader) : r(reader) {}
    Reader& r;
    uint8_t BatX = 0;
    uint8_t BallX = 0;
    uint8_t BallY = 0;
    uint8_t OldX = 0;
    uint8_t OldY = 0;
    bool DirLeft = false;  // DirX: true = left
    bool DirUp = false;    // DirY: true = up
    uint8_t Ceiling = 0;
    uint8_t FrameTick = 0;
    uint8_t BallDelay = 0;
    int16_t Score = 0;
    uint8_t Balls = 0;
};

// How a run of play frames ended.
enum class PlayEnd { BallLost, LevelCleared };

// Runs the game; ends the program itself (DOS exit), never returns.
void Zapbrik(Reader& r);

// The steps of the game, for the program above and for tests.
void GameFrame(Reader& r);
void GamePause(Reader& r);
void ClearBatRows(Reader& r);
void EraseBall(Game& g);
void DrawBat(Game& g);
void DrawBall(Game& g);
void LevelStart(Game& g);
void BallStart(Game& g);
// One frame of play; true when play ended, with how in `end`.
bool PlayFrame(Game& g, PlayEnd& end);
PlayEnd PlayFrames(Game& g);
// One diagonal step of the ball; true when it passed the bat and is lost.
bool BallStep(Game& g);
// Finds the row at which the rising ball turns, from the cells above it in column BallX.
uint8_t FindCeiling(Game& g);
// True when no cell of rows 0 and 1 is a brick any more.
bool LevelCleared(Reader& r);
// Shows the score and the spare balls on the bottom row.
void ShowCounters(Game& g);
// Handles a lost ball; after the last one the game is over and the program ends.
void BallLost(Game& g);
[[noreturn]] void GameOver(Game& g);

// A number right-aligned in `width` characters with leading spaces, a minus sign for negative
// values; wider numbers are written whole.
std::string FormatNumber(int value, int width);

}  // namespace reader
