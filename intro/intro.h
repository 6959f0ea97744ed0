// The intro: its state for one run, the frame routines shared by the effects, and the main
// program.
#pragma once

#include <array>
#include <cstdint>

#include "intro/music/player.h"
#include "pc/machine.h"

namespace intro {

constexpr int kWidth = 320;
constexpr int kHeight = 128;         // the letterbox
constexpr int kLetterboxTop = 36;    // first screen row of the letterbox
constexpr size_t kBufBytes = 41280;  // 129 rows of 320 bytes
constexpr size_t kVisibleBytes = 40960;
constexpr size_t kSpriteBufBytes = 3106;
// The module the intro plays, opened by name in the DOS current directory.
inline constexpr char kModuleFile[] = "VORTANE.MOD";

// Everything the intro keeps for the whole run (static storage on the original machine).
struct Intro {
    explicit Intro(pc::Machine& machine) : m(machine) {}
    pc::Machine& m;
    // The virtual screen: header slot, visible picture, spare tail. Square plasma's squares reach
    // down to row 158 of this 320-byte grid; the rows past the 129 of BUF give them room so that
    // nothing else is touched.
    std::array<uint8_t, 320 * 160> BUF{};
    std::array<uint8_t, kSpriteBufBytes> SpriteBuf{};
    std::array<uint8_t, 64> WaveTable{};
    uint32_t RandomState = 0;  // Square plasma's generator
    music::Player player;
};

// Frame routines.
void SetColor(Intro& in, uint8_t index, uint8_t red, uint8_t green, uint8_t blue);
void WaitRetrace(Intro& in);
void Pause(Intro& in);
void FillBuf(Intro& in, uint16_t count, uint16_t value);
void ShowBuf(Intro& in);
void DrawSprite(Intro& in, uint16_t width, uint16_t height, uint16_t destination);

// The program: player start-up, then the main program.
void Main(pc::Machine& m);

}  // namespace intro
