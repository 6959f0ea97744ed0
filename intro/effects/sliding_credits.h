// Sliding credits: nine captions rise, slide along the top edge and drop, over a sliding picture.
#pragma once

#include <cstddef>
#include <cstdint>

#include "intro/intro.h"

namespace intro::sliding_credits {

enum class Direction { Left, Right };

struct Credit {
    size_t sprite;  // offset of its sprite blob in the credits blob
    uint16_t width;
    uint16_t height;
    int startColumn;
    Direction direction;
};

constexpr int kCredits = 9;
extern const Credit kCreditTable[kCredits];

// What carries over from one credit to the next.
struct State {
    uint8_t slide = 128;  // rows the picture is pushed down; 128 shows none of it
    uint8_t swing = 0;    // WaveTable index of the panel's column, 0..62
};

// Column at which a credit drops: the left edge, or its right edge on column 319.
int EndColumn(const Credit& credit);

// Everything below reads its pictures, palette and tables from `blob`, laid out as the credits
// blob is (the effect passes assets::CreditsBlob).
// One frame: picture pushed down by `slide` rows, the credit at (row, column), the panel over it,
// then retrace and ShowBuf.
void Compose(Intro& in, const uint8_t* blob, const Credit& credit, int slide, int row, int column,
             uint8_t swing);
void RunCredit(Intro& in, const uint8_t* blob, State& state, const Credit& credit);
void SetUp(Intro& in, const uint8_t* blob, State& state);
// The whole effect; returns the state it ends with.
State Run(Intro& in, const uint8_t* blob);

}  // namespace intro::sliding_credits
