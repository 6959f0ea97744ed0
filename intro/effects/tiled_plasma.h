// Tiled plasma: a 64x64 plasma tile repeated five times across and twice down, drawn interlaced.
#pragma once

#include <array>
#include <cstdint>

#include "intro/intro.h"

namespace intro::tiled_plasma {

constexpr int kTile = 64;
constexpr int kPhases = 63;  // the phase runs 0..62
constexpr int kDoublePasses = 256;

struct Tables {
    std::array<int16_t, 64> cosine;  // round(7 cos((i + 1) / 10)) + 32
    std::array<int16_t, 64> sine;    // round(7 sin((i + 1) / 10)) + 32
};

Tables BuildTables();
// The plasma value 0..62 of tile column x, tile row y at phase t.
uint8_t PlasmaValue(const Tables& t, int x, int y, int phase);
// Pixel x of each of the five tiles across screen row y, in colours k, k + 64, k + 128, k + 192
// and k again.
void FiveTilePixel(Intro& in, uint8_t x, uint8_t y, uint8_t k);
// One retrace pass over tile rows first, first + 2, ..., 62 + first of both tile rows.
void DrawRows(Intro& in, const Tables& t, int first, int phase);
void SetPalette(Intro& in);

}  // namespace intro::tiled_plasma
