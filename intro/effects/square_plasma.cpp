// Square plasma. Every frame one random square of BUF is raised (later lowered) by one colour
// index; overlapping squares pile up into blocky bands of the four colour ramps. The loop is not
// paced: frames follow as fast as ShowBuf reaches video memory.
#include "intro/effects/square_plasma.h"

#include <algorithm>

#include "intro/assets/assets.h"
#include "intro/effects/effects.h"

namespace intro {
namespace square_plasma {

namespace {

// Linear congruential generator, multiplier 08088405h, increment 1.
constexpr uint32_t kMultiplier = 134'775'813;

// The caption in the top right corner: 104x23, its left edge at column 216 of row 0.
constexpr uint16_t kCaptionWidth = 104;
constexpr uint16_t kCaptionHeight = 23;
constexpr uint16_t kCaptionDestination = 216;
constexpr size_t kCaptionBytes = 4 + kCaptionWidth * kCaptionHeight;

constexpr int kRowBytes = 320;
// The lowest byte a square reaches: row 95 + 63, column 318 + 63.
static_assert(sizeof(Intro::BUF) > kRowBytes * (95 + 63) + 318 + 63);

// Adds `delta` (1 or 255) to every byte of the square. The square is addressed from BUF's first
// byte, so it sits 4 bytes left of the visible grid, and a row running past column 319 carries on
// at the left of the next row, as one linear run of memory does.
void AddSquare(Intro& in, const Square& square, uint8_t delta) {
    for (int r = 0; r < square.size; ++r) {
        uint8_t* row = in.BUF.data() + kRowBytes * (square.y + r) + square.x;
        for (int c = 0; c < square.size; ++c) row[c] = static_cast<uint8_t>(row[c] + delta);
    }
}

void Frame(Intro& in, void (*step)(Intro&, const Square&)) {
    const Square square = NextSquare(in);
    step(in, square);
    const uint8_t* caption = assets::CreditsBlob + assets::credits::kPlasmaCaption;
    std::copy(caption, caption + kCaptionBytes, in.SpriteBuf.begin());
    DrawSprite(in, kCaptionWidth, kCaptionHeight, kCaptionDestination);
    ShowBuf(in);
}

}  // namespace

uint32_t Draw(uint32_t& state, uint32_t n) {
    state = state * kMultiplier + 1;  // modulo 2^32 by unsigned wrap-around
    return static_cast<uint32_t>((static_cast<uint64_t>(state) * n) >> 32);
}

Square NextSquare(Intro& in) {
    Square square;
    square.x = static_cast<int>(Draw(in.RandomState, 319));
    square.y = static_cast<int>(Draw(in.RandomState, 96));
    square.size = static_cast<int>(Draw(in.RandomState, 64)) + 1;
    return square;
}

void RaiseSquare(Intro& in, const Square& square) {
    AddSquare(in, square, 1);
}
void LowerSquare(Intro& in, const Square& square) {
    AddSquare(in, square, 0xFF);
}

// Grey 0..12 for the caption (5i written as is: the DAC keeps six bits, so from entry 13 on the
// levels wrap), black 32..96, then blue, magenta, red and yellow ramps. Entries 224..255 keep
// whatever the previous effect left.
void SetPalette(Intro& in) {
    for (int i = 0; i < 32; ++i) {
        const auto g = static_cast<uint8_t>(5 * i);
        const auto v = static_cast<uint8_t>(2 * i);
        const auto n = static_cast<uint8_t>(i);
        SetColor(in, n, g, g, g);
        SetColor(in, 32 + n, 0, 0, 0);
        SetColor(in, 64 + n, 0, 0, 0);
        SetColor(in, 96 + n, 0, 0, v);
        SetColor(in, 128 + n, v, 0, v);
        SetColor(in, 160 + n, v, 0, 0);
        SetColor(in, 192 + n, v, v, 0);
    }
}

void Rise(Intro& in) {
    for (int frame = 0; frame < kRisingFrames; ++frame) Frame(in, RaiseSquare);
}

void Fall(Intro& in) {
    for (int frame = 0; frame < kFallingFrames; ++frame) Frame(in, LowerSquare);
}

}  // namespace square_plasma

void SquarePlasma(Intro& in) {
    square_plasma::SetPalette(in);
    FillBuf(in, 20480, 0x6060);  // colour 96 everywhere: black at the foot of the blue ramp
    square_plasma::Rise(in);
    square_plasma::Fall(in);
}

}  // namespace intro
