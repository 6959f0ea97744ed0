// Tables and row choice of the rainbow row wobble, exposed for tests.
#pragma once

#include <array>
#include <cstdint>

namespace intro {

struct RainbowTables {
    std::array<int16_t, 64> cosine{};  // round(63 cos((i + 1) / 10)) + 64
    std::array<int16_t, 64> sine{};    // round(63 sin((i + 1) / 10)) + 64
};

RainbowTables BuildRainbowTables();
// The picture row shown on screen row y (36..163) at the given phase and block.
int RainbowSourceRow(const RainbowTables& t, int y, int phase, int block);

}  // namespace intro
