// Tiled plasma: a 64x64 plasma tile repeated five times across and twice down, drawn interlaced.
#pragma once

#include <array>
#include <cstddef>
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
// A pass's bytes for video memory in the order they are written, handed to the machine at once:
// five for each pixel of half the tile's rows in both tile rows.
struct Writes {
    static constexpr size_t kMost = 5 * 2 * kTile * kTile / 2;
    std::array<uint32_t, kMost> addrs;
    std::array<uint8_t, kMost> values;
    size_t count = 0;
    void Add(uint32_t addr, uint8_t value) {
        addrs[count] = addr;
        values[count] = value;
        ++count;
    }
};
// Pixel x of each of the five tiles across screen row y, in colours k, k + 64, k + 128, k + 192
// and k again.
void FiveTilePixel(Writes& w, uint8_t x, uint8_t y, uint8_t k);
// One retrace pass over tile rows first, first + 2, ..., 62 + first of both tile rows.
void DrawRows(Intro& in, const Tables& t, int first, int phase);
void SetPalette(Intro& in);

}  // namespace intro::tiled_plasma
