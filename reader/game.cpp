// The hidden breakout game. The text buffer is the playfield: the ball finds the bricks above it
// by their attributes, knocks them out by blanking its old place, and the level is won when the
// top two rows hold no brick.
#include "reader/game.h"

#include <array>
#include <string_view>

#include "pc/dos.h"
#include "reader/brick_wall.h"

namespace reader {

namespace {

constexpr uint8_t kTextMode = 0x03;  // 80x25 colour text
constexpr uint8_t kBrightWhite = 0x0F;
constexpr uint8_t kBrightRed = 0x0C;

constexpr uint8_t kFirstBallDelay = 4;  // level 1: a step every 5 frames
constexpr uint8_t kLastBallDelay = 1;   // level 4: a step every 2 frames
constexpr uint8_t kLevels = 5;          // the level shown is kLevels - BallDelay
constexpr uint8_t kFirstBalls = 3;
constexpr int kPoints = 100;  // every turn at the top

constexpr uint8_t kBatStartX = 33;
constexpr uint8_t kBallStartX = 36;
constexpr uint8_t kBallStartY = 14;

// GameFrame's gradient: colour 0 runs through 64 blues, two scan lines each, from line 206 (the
// middle of row 14 of the 14-line cells) to line 333.
constexpr int kGradientFirstLine = 206;
constexpr int kGradientSteps = 64;
constexpr int kPauseFrames = 192;  // about 2.7 s at 70 frames a second

constexpr std::string_view kTitle = "Zapbrik";
constexpr std::string_view kCredits = "code Quillo,ansi Dravik^TdQ";
constexpr uint8_t kTitleColumn = 35;

// The bat: 4 rows of 13 cells (character, attribute). The blank cells at both ends wipe the
// bat's old place when it moves by one column.
constexpr int kBatCells = 13;
constexpr int kBatBytes = kBatRows * kBatCells * 2;
constexpr std::array<uint8_t, kBatBytes> BatImage = {
    // the top: shaded and solid blocks in grey and white
    0x20, 0x07, 0xB2, 0x78, 0xDB, 0x07, 0xDB, 0x07, 0xDB, 0x07, 0xDC, 0x7F, 0xDC, 0x7F, 0x20, 0x7F,
    0xB0, 0x7F, 0xB0, 0x7F, 0xB2, 0x7F, 0xDB, 0x0F, 0x20, 0x07,  //
    // the underside: upper half blocks
    0x20, 0x07, 0x20, 0x07, 0xDF, 0x08, 0xDF, 0x07, 0xDF, 0x07, 0xDF, 0x07, 0xDF, 0x07, 0xDF, 0x07,
    0xDF, 0x07, 0xDF, 0x07, 0xDF, 0x0F, 0x20, 0x07, 0x20, 0x07,  //
    // a gap
    0x20, 0x07, 0x20, 0x07, 0x20, 0x07, 0x20, 0x07, 0x20, 0x07, 0x20, 0x07, 0x20, 0x07, 0x20, 0x07,
    0x20, 0x07, 0x20, 0x07, 0x20, 0x07, 0x20, 0x07, 0x20, 0x07,  //
    // its shadow: a box-drawing line with corners
    0x20, 0x07, 0xC0, 0x08, 0xC4, 0x08, 0xC4, 0x08, 0xC4, 0x07, 0xC4, 0x07, 0xC4, 0x0F, 0xC4, 0x07,
    0xC4, 0x07, 0xC4, 0x08, 0xC4, 0x08, 0xD9, 0x08, 0x20, 0x07,  //
};

// The ball: 3 rows of 5 cells.
constexpr int kBallRows = 3;
constexpr int kBallCells = 5;
constexpr int kBallBytes = kBallRows * kBallCells * 2;
constexpr std::array<uint8_t, kBallBytes> BallImage = {
    0x20, 0x07, 0xDC, 0x07, 0xDC, 0x0F, 0xDC, 0x0F, 0x20, 0x07,  //
    0xDB, 0x07, 0xB0, 0x7F, 0xB2, 0x7F, 0xB2, 0x7F, 0xDB, 0x0F,  //
    0x20, 0x07, 0xDF, 0x07, 0xDF, 0x0F, 0xDF, 0x0F, 0x20, 0x07,  //
};

// EraseBall's block: the ball's 5 columns and one more to the left, which the ball left behind
// when it moved right.
constexpr int kEraseCells = 6;
constexpr int kEraseRows = 4;

uint32_t CellAddress(int column, int row) {
    return TextBuffer + row * kRowBytes + column * 2;
}

// Writes all cells of an image row but the last, and only the last one's character: that cell
// keeps the attribute already on screen (a row of n cells is 2n - 1 bytes).
void DrawImageRow(Reader& r, int column, int row, const uint8_t* cells, int count) {
    r.m.PokeBlock(CellAddress(column, row), cells, count * 2 - 1);
}

void WriteBlanks(Reader& r, int column, int row, int count) {
    for (int i = 0; i < count; ++i) {
        r.m.Poke(CellAddress(column + i, row), ' ');
        r.m.Poke(CellAddress(column + i, row) + 1, kEmptyAttribute);
    }
}

uint8_t Attribute(Reader& r, int column, int row) {
    return r.m.Peek(CellAddress(column, row) + 1);
}

}  // namespace

std::string FormatNumber(int value, int width) {
    std::string text = std::to_string(value);
    if (static_cast<int>(text.size()) < width) text.insert(0, width - text.size(), ' ');
    return text;
}

void GameFrame(Reader& r) {
    // Interrupts off, so that no handler delays a palette write past its line's blanking.
    r.m.Cli();
    WaitFrameStart(r);
    for (int i = 0; i < kGradientFirstLine; ++i) WaitLineBlank(r);
    for (int i = 0; i < kGradientSteps; ++i) {
        const uint8_t blue = static_cast<uint8_t>(i);
        SetDacColor(r, 0, 0, 0, blue);
        WaitLineBlank(r);
        SetDacColor(r, 0, 0, 0, blue);
        WaitLineBlank(r);
    }
    SetDacColor(r, 0, 0, 0, 0);
    r.m.Sti();
}

void GamePause(Reader& r) {
    for (int i = 0; i < kPauseFrames; ++i) GameFrame(r);
    FlushKeys(r);  // keys pressed while waiting do not count
}

void ClearBatRows(Reader& r) {
    WriteBlanks(r, 0, kBatRow, kBatRows * 80);
}

void EraseBall(Game& g) {
    for (int k = 0; k < kEraseRows; ++k) {
        const int row = g.OldY - 1 + k;
        if (row < 0) continue;  // after a turn at row 0 the block starts above the screen
        WriteBlanks(g.r, g.OldX - 1, row, kEraseCells);
    }
}

void DrawBat(Game& g) {
    for (int k = 0; k < kBatRows; ++k) {
        DrawImageRow(g.r, g.BatX, kBatRow + k, &BatImage[k * kBatCells * 2], kBatCells);
    }
}

void DrawBall(Game& g) {
    for (int k = 0; k < kBallRows; ++k) {
        DrawImageRow(g.r, g.BallX, g.BallY + k, &BallImage[k * kBallCells * 2], kBallCells);
    }
}

void ShowCounters(Game& g) {
    WriteAt(g.r, 6, kStatusRow, kBrightRed, FormatNumber(g.Score, 6));
    WriteAt(g.r, 78, kStatusRow, kBrightRed, FormatNumber(g.Balls - 1, 2));
}

void LevelStart(Game& g) {
    ClearBatRows(g.r);
    g.OldX = kBallStartX;
    g.OldY = kBallStartY;
    g.FrameTick = 0;
    g.r.m.PokeBlock(TextBuffer, BrickWall.data(), BrickWall.size());
    WriteAt(g.r, 0, kStatusRow, kBrightRed, "Score:");
    WriteAt(g.r, 72, kStatusRow, kBrightRed, "Balls:");
    WriteAt(g.r, kTitleColumn, kStatusRow, kBrightWhite, kTitle);
}

void BallStart(Game& g) {
    g.BatX = kBatStartX;
    g.BallX = kBallStartX;
    g.BallY = kBallStartY;
    g.DirLeft = true;
    g.DirUp = true;
    g.r.LastKey = kKeyNone;
    WriteAt(g.r, 36, kMessageRow, kBrightWhite, "Level:");
    WriteAt(g.r, 42, kMessageRow, kBrightWhite, FormatNumber(kLevels - g.BallDelay, 2));
    GamePause(g.r);
    WriteBlanks(g.r, 36, kMessageRow, 8);
}

uint8_t FindCeiling(Game& g) {
    // Row 0 is never looked at: it always stops the ball, brick or not.
    for (int row = g.BallY - 1; row >= 1; --row) {
        if (Attribute(g.r, g.BallX, row) != kEmptyAttribute) return static_cast<uint8_t>(row);
    }
    return 0;
}

bool BallStep(Game& g) {
    if (g.DirLeft) {
        if (g.BallX > kBallMinX) {
            g.OldX = g.BallX--;
            if (g.BallX == kBallMinX) g.DirLeft = false;
        }
    } else if (g.BallX < kBallMaxX) {
        g.OldX = g.BallX++;
        if (g.BallX == kBallMaxX) g.DirLeft = true;
    }

    if (g.DirUp) {
        g.Ceiling = FindCeiling(g);
        g.OldY = g.BallY--;
        if (g.BallY == g.Ceiling) {
            // The top row has moved into the brick's row; turn and score.
            g.DirUp = false;
            g.Score = static_cast<int16_t>(static_cast<uint16_t>(g.Score) + kPoints);
        }
        return false;
    }

    g.OldY = g.BallY++;
    if (g.BallY == kBallCatchY) {
        g.DirUp = true;
        // The bat's 13 cells reach from BatX to BatX + 12; the ball's 5 from BallX to BallX + 4.
        if (g.BallX + 1 < g.BatX || g.BallX > g.BatX + 10) return true;
    }
    return false;
}

bool LevelCleared(Reader& r) {
    for (int row = 0; row < 2; ++row) {
        for (int column = 0; column < 80; ++column) {
            if (Attribute(r, column, row) != kEmptyAttribute) return false;
        }
    }
    return true;
}

bool PlayFrame(Game& g, PlayEnd& end) {
    Reader& r = g.r;
    if (PollKey(r)) FlushKeys(r);
    // LastKey stays: the bat keeps moving with the last arrow key until another key comes.
    switch (r.LastKey) {
        case kKeyLeft:
            if (g.BatX > 0) --g.BatX;
            break;
        case kKeyRight:
            if (g.BatX < kBatMaxX) ++g.BatX;
            break;
        case kKeyEscape:
            g.Balls = 1;  // the ball lost next is the last
            end = PlayEnd::BallLost;
            return true;
        default:
            break;
    }

    if (g.FrameTick == g.BallDelay) {
        g.FrameTick = 0;
        if (BallStep(g)) {
            end = PlayEnd::BallLost;  // before anything is drawn
            return true;
        }
    } else {
        ++g.FrameTick;
    }

    // The gradient ends at scan line 333; all drawing falls into the bottom lines and the
    // vertical blank, so nothing tears.
    GameFrame(r);
    DrawBat(g);
    EraseBall(g);
    DrawBall(g);
    ShowCounters(g);

    if (LevelCleared(r)) {
        if (g.BallDelay == kLastBallDelay) {
            g.Balls = 1;  // the fourth level won: the game ends as after the last ball
            end = PlayEnd::BallLost;
        } else {
            --g.BallDelay;
            end = PlayEnd::LevelCleared;
        }
        return true;
    }
    return false;
}

PlayEnd PlayFrames(Game& g) {
    PlayEnd end = PlayEnd::BallLost;
    while (!PlayFrame(g, end)) {
    }
    return end;
}

void BallLost(Game& g) {
    ClearBatRows(g.r);
    EraseBall(g);
    --g.Balls;
    if (g.Balls == 0) GameOver(g);
}

void GameOver(Game& g) {
    Reader& r = g.r;
    WriteAt(r, 35, kMessageRow, kBrightWhite, "GAME OVER");
    GamePause(r);
    SelectScanLines(r, 400);
    SetVideoMode(r, kTextMode);
    WriteAt(r, 0, 0, kBrightWhite, kTitle);
    WriteAt(r, static_cast<uint8_t>(80 - kCredits.size()), 1, kBrightRed, kCredits);
    // The one use of DOS output: two empty lines move the cursor below the texts for the prompt.
    r.m.dos().Write("\r\n\r\n");
    r.m.dos().Exit(0);
}

void Zapbrik(Reader& r) {
    Game g(r);
    SetVideoMode(r, kTextMode);  // the 350-line setting of the start-up still holds
    HideCursor(r);
    g.Score = 0;
    g.Balls = kFirstBalls;
    g.BallDelay = kFirstBallDelay;
    for (;;) {
        LevelStart(g);
        for (;;) {
            BallStart(g);
            if (PlayFrames(g) == PlayEnd::LevelCleared) break;
            BallLost(g);  // the wall keeps its holes for the next ball
        }
    }
}

}  // namespace reader
