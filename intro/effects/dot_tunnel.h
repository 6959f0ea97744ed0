// Dot tunnel: rings of dots whose colours stream out of a texture towards the viewer.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "intro/intro.h"

namespace intro::dot_tunnel {

constexpr int kRays = 141;                // dots per ring
constexpr int kTextureBytes = 120 * 120;  // texel offsets wrap modulo this
constexpr int kTexelBytes = 14641;        // the texture and a zero tail for reads past its end
constexpr int kDotSizeEntries = 90;       // indexed by round(10 x depth)

struct RayTables {
    std::array<int16_t, kRays> x;  // round(210 cos((i + 1) / 22.5))
    std::array<int16_t, kRays> y;  // round(150 sin((i + 1) / 22.5))
};
using DotSizeTable = std::array<uint8_t, kDotSizeEntries>;
using Texels = std::array<uint8_t, kTexelBytes>;

RayTables BuildRayTables();
DotSizeTable BuildDotSizeTable();

// One dot of a ring that lies on screen: where it is drawn and which texture column it shows.
struct Dot {
    uint16_t offset;  // video memory offset of its top-left pixel
    float texU;       // texture column of its ray
};

// The rings are the same in every frame: their depths, dot sizes and visible dots depend only on
// the ray tables, so they are laid out once.
struct Ring {
    float depth;
    uint8_t size;
    std::vector<Dot> dots;
};

// All rings up to the initial far limit, nearest first.
std::vector<Ring> BuildRings(const RayTables& rays, const DotSizeTable& sizes);

// The pixels of a dot of size s in the order they are painted: (s + 1) div 2 rows, the first
// s + 1 pixels wide from its column, the others s pixels wide from the next column.
std::vector<uint16_t> DotPixels(int size, uint16_t offset);

// Which dots paint each screen pixel, in painting order. Dots are numbered ring after ring, ray
// after ray, as a frame draws them.
struct Coverage {
    struct Pixel {
        uint16_t offset;  // in video memory
        uint32_t first;   // its painters: painters[first .. first + count - 1]
        uint32_t count;
    };
    std::vector<Pixel> pixels;  // by increasing offset
    std::vector<uint16_t> painters;
    std::vector<uint8_t> ringOfDot;
};
Coverage BuildCoverage(const std::vector<Ring>& rings);

struct State {
    float farLimit = 8.0f;   // the deepest ring drawn
    int16_t ringOffset = 0;  // texel index of the row the current ring shows
    int16_t baseOffset = 0;  // where the next frame's first ring starts
    uint8_t ringStep = 120;  // texels from one ring to the next deeper one
    uint16_t frameCount = 0;
    // Which dot each covered pixel ends up showing depends only on how many rings are drawn:
    // kept from the frame that last drew that many, as the runs of adjacent pixels written and
    // the dot number of each of their pixels in order.
    struct Run {
        uint16_t offset;  // in video memory
        uint16_t length;
    };
    const Coverage* shownFor = nullptr;
    size_t shownRings = 0;
    std::vector<Run> shownRuns;
    std::vector<uint16_t> shownDots;
    std::vector<uint8_t> colours;  // this frame's colour of each drawn dot, by dot number
};

// From a block laid out as the tunnel block: texture picture, then palette.
Texels LoadTexels(const uint8_t* block);
void SetPalette(Intro& in, const uint8_t* block);
// Draws the rings of one frame from the nearest outwards; returns how many were drawn.
int DrawRings(Intro& in, const std::vector<Ring>& rings, const Coverage& coverage,
              const Texels& texels, State& state);
// The end of a frame: next starting offset, frame count, flashes and motion changes.
void EndFrame(Intro& in, State& state);
// The whole effect with the texture and palette of `block` (the effect passes the tunnel block).
void Run(Intro& in, const uint8_t* block);

}  // namespace intro::dot_tunnel
