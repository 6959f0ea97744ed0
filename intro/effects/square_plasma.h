// Square plasma: random squares raised, then lowered, one step of colour at a time.
#pragma once

#include <cstdint>

#include "intro/intro.h"

namespace intro::square_plasma {

constexpr int kRisingFrames = 1751;
constexpr int kFallingFrames = 2001;

// One square: column 0..318, row 0..95, side 1..64, in the 320-byte grid of BUF counted from its
// first byte.
struct Square {
    int x;
    int y;
    int size;
};

// One draw of the intro's generator: a number in 0..n - 1.
uint32_t Draw(uint32_t& state, uint32_t n);
// The next square from the generator: column, row, then size, in that order.
Square NextSquare(Intro& in);

void RaiseSquare(Intro& in, const Square& square);
void LowerSquare(Intro& in, const Square& square);

void SetPalette(Intro& in);
// The two phases, each frame a new square, the caption on top and the picture shown.
void Rise(Intro& in);
void Fall(Intro& in);

}  // namespace intro::square_plasma
