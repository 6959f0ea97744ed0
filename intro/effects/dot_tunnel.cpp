// Dot tunnel. Up to 42 elliptical rings of 141 dots, drawn straight into video memory after each
// retrace over the whole 320x200 screen. The dots never move; their colours come from a 120x120
// texture whose rows step one ring outwards per frame, so the pattern streams towards the viewer.
// The ring depths use single-precision steps, and that rounding decides how many frames the far
// limit takes to fall below 1.0.
#include "intro/effects/dot_tunnel.h"

#include <algorithm>
#include <cmath>

#include "intro/assets/assets.h"
#include "intro/effects/effects.h"
#include "pc/bios.h"

namespace intro {
namespace dot_tunnel {

namespace {

// Rays are 1 / 22.5 radian apart; the ellipse is 210 wide and 150 high at depth 1, with y halved
// again for the screen's aspect.
constexpr float kRayDivisor = 22.5f;
constexpr float kRayWidth = 210.0f;
constexpr float kRayHeight = 150.0f;

// 120 texture columns over one turn of rays: 120 / (45 x 3.14159), held in single precision.
constexpr float kColumnStep = static_cast<float>(120.0 / (45.0 * 3.14159));
constexpr float kFirstColumn = 32.0f;

// Each ring lies 1 / 19.5 of its depth beyond the previous one.
constexpr float kDepthDivisor = 19.5f;
constexpr float kStartFarLimit = 8.0f;
constexpr float kFarLimitStep = 0.05f;

// Dots outside this box are not drawn; with it every dot fits the 320x200 screen.
constexpr int kMaxX = 149;
constexpr int kMaxY = 89;
constexpr int kCentreColumn = 156;
constexpr int kCentreRow = 96;
constexpr int kRowBytes = 320;
constexpr int kScreenBytes = 320 * 200;

constexpr int kRowTexels = 120;

// Round to nearest, halves to even: the FPU's default mode. Adding 1.5 x 2^52 leaves no bits
// below the units, so the sum is rounded in that mode, and taking it away again is exact: the
// same result as nearbyint for every |v| below 2^51, without a library call.
int Round(double v) {
    constexpr double kShift = 6755399441055744.0;
    return static_cast<int>((v + kShift) - kShift);
}

int16_t Wrap(int offset) {
    return static_cast<int16_t>(((offset % kTextureBytes) + kTextureBytes) % kTextureBytes);
}

// Frame thresholds: the frame after each one is drawn with palette entry 0 white, and from then
// on the change acts at the end of every frame.
enum class Change { Turn1, Turn2, Back1, Back2, Twist, Untwist, Shrink };
struct Phase {
    uint16_t threshold;
    Change change;
};
constexpr Phase kPhases[] = {
    {50, Change::Turn1},     // baseOffset + 1: the texture turns one column a frame
    {100, Change::Turn2},    // + 2 more: three columns
    {150, Change::Back1},    // - 1: two columns
    {200, Change::Back2},    // - 2: no turning
    {300, Change::Twist},    // ringStep 119: rings shear into a twist
    {400, Change::Untwist},  // ringStep 121: the twist runs the other way
    {500, Change::Shrink},   // ringStep 120; the far rings stop being drawn one after another
};

}  // namespace

RayTables BuildRayTables() {
    RayTables rays{};
    for (int i = 0; i < kRays; ++i) {
        const double angle = static_cast<double>(i + 1) / kRayDivisor;
        rays.x[i] = static_cast<int16_t>(Round(kRayWidth * std::cos(angle)));
        rays.y[i] = static_cast<int16_t>(Round(kRayHeight * std::sin(angle)));
    }
    return rays;
}

DotSizeTable BuildDotSizeTable() {
    DotSizeTable sizes{};
    for (int index = 0; index < kDotSizeEntries; ++index) {
        uint8_t size = 2;
        if (index < 15) {
            size = 9;
        } else if (index < 21) {
            size = 7;
        } else if (index < 31) {
            size = 5;
        } else if (index < 50) {
            size = 4;
        } else if (index < 60) {
            size = 3;
        }
        sizes[index] = size;
    }
    return sizes;
}

std::vector<Ring> BuildRings(const RayTables& rays, const DotSizeTable& sizes) {
    std::vector<Ring> rings;
    float depth = 1.0f;
    do {
        Ring ring;
        ring.depth = depth;
        ring.size = sizes[Round(10.0 * depth)];
        float texU = kFirstColumn;
        for (int i = 0; i < kRays; ++i) {
            const int x = Round(rays.x[i] / static_cast<double>(depth));
            const int y = Round(rays.y[i] / (2.0 * depth));
            if (-kMaxX <= x && x <= kMaxX && -kMaxY <= y && y <= kMaxY) {
                const int offset = (kCentreRow + y) * kRowBytes + kCentreColumn + x;
                ring.dots.push_back({static_cast<uint16_t>(offset), texU});
            }
            texU = static_cast<float>(static_cast<double>(texU) + kColumnStep);
        }
        rings.push_back(std::move(ring));
        depth = static_cast<float>(static_cast<double>(depth) + depth / double{kDepthDivisor});
    } while (depth <= kStartFarLimit);
    return rings;
}

std::vector<uint16_t> DotPixels(int size, uint16_t offset) {
    std::vector<uint16_t> pixels;
    for (int column = 0; column <= size; ++column) {
        pixels.push_back(static_cast<uint16_t>(offset + column));
    }
    for (int row = 1; row < (size + 1) / 2; ++row) {
        for (int column = 1; column <= size; ++column) {
            pixels.push_back(static_cast<uint16_t>(offset + row * kRowBytes + column));
        }
    }
    return pixels;
}

Coverage BuildCoverage(const std::vector<Ring>& rings) {
    std::vector<std::vector<uint16_t>> byPixel(kScreenBytes);
    Coverage coverage;
    for (size_t k = 0; k < rings.size(); ++k) {
        for (const Dot& dot : rings[k].dots) {
            const auto number = static_cast<uint16_t>(coverage.ringOfDot.size());
            coverage.ringOfDot.push_back(static_cast<uint8_t>(k));
            for (uint16_t p : DotPixels(rings[k].size, dot.offset)) byPixel[p].push_back(number);
        }
    }
    for (int p = 0; p < kScreenBytes; ++p) {
        if (byPixel[p].empty()) continue;
        coverage.pixels.push_back({static_cast<uint16_t>(p),
                                   static_cast<uint32_t>(coverage.painters.size()),
                                   static_cast<uint32_t>(byPixel[p].size())});
        coverage.painters.insert(coverage.painters.end(), byPixel[p].begin(), byPixel[p].end());
    }
    return coverage;
}

Texels LoadTexels(const uint8_t* block) {
    Texels texels{};  // the tail past the texture stays 0
    const uint8_t* texture = block + assets::tunnel::kTexture + 4;
    std::copy(texture, texture + kTextureBytes, texels.begin());
    return texels;
}

void SetPalette(Intro& in, const uint8_t* block) {
    const uint8_t* palette = block + assets::tunnel::kPalette;
    for (int n = 0; n < 256; ++n) {
        SetColor(in, static_cast<uint8_t>(n), palette[3 * n] >> 2, palette[3 * n + 1] >> 2,
                 palette[3 * n + 2] >> 2);
    }
}

// The rings are taken from the nearest outwards and each dot's colour is looked up in that order,
// as the dots are painted one over the other. The nearer rings' dots overlap heavily, so a frame
// paints some 100,000 bytes of which only about 42,000 stay visible; at the speed of video memory
// those extra bytes would let the beam overtake the drawing in the middle of the screen. Only the
// colour that each pixel ends up with is written, once, from the top of the screen down, which
// gives the same picture well ahead of the beam.
int DrawRings(Intro& in, const std::vector<Ring>& rings, const Coverage& coverage,
              const Texels& texels, State& state) {
    std::vector<uint8_t>& colours = state.colours;
    colours.clear();
    size_t ring = 0;
    for (;;) {
        for (const Dot& dot : rings[ring].dots) {
            colours.push_back(texels[Round(static_cast<double>(state.ringOffset) + dot.texU)]);
        }
        state.ringOffset = Wrap(state.ringOffset + state.ringStep);
        ++ring;
        // The nearest ring is always drawn; the next one only while it lies within the limit.
        if (ring == rings.size() || rings[ring].depth > state.farLimit) break;
    }
    // Pixels of rings not drawn keep their colours from earlier frames; a pixel that a drawn ring
    // covers gets the colour of the last drawn dot over it. The pixels written go in runs of
    // adjacent ones, at most a row long.
    if (state.shownFor != &coverage || state.shownRings != ring) {
        state.shownFor = &coverage;
        state.shownRings = ring;
        state.shownRuns.clear();
        state.shownDots.clear();
        uint32_t runEnd = 0;
        for (const Coverage::Pixel& pixel : coverage.pixels) {
            uint32_t i = pixel.count;
            while (i > 0 && coverage.ringOfDot[coverage.painters[pixel.first + i - 1]] >= ring) --i;
            if (i == 0) continue;
            State::Run* run = state.shownRuns.empty() ? nullptr : &state.shownRuns.back();
            if (!run || pixel.offset != runEnd || run->length == kRowBytes) {
                state.shownRuns.push_back({pixel.offset, 0});
                run = &state.shownRuns.back();
            }
            ++run->length;
            runEnd = pixel.offset + 1u;
            state.shownDots.push_back(coverage.painters[pixel.first + i - 1]);
        }
    }
    std::array<uint8_t, kRowBytes> bytes;
    const uint16_t* dot = state.shownDots.data();
    const uint8_t* colour = colours.data();
    for (const State::Run& run : state.shownRuns) {
        const size_t length = run.length;
        for (size_t i = 0; i < length; ++i) bytes[i] = colour[dot[i]];
        dot += length;
        in.m.PokeBlock(pc::kGraphicsMemory + run.offset, bytes.data(), length);
    }
    return static_cast<int>(ring);
}

void EndFrame(Intro& in, State& state) {
    state.baseOffset = Wrap(state.baseOffset + kRowTexels);
    state.ringOffset = state.baseOffset;
    ++state.frameCount;
    for (const Phase& phase : kPhases) {
        if (state.frameCount == phase.threshold) SetColor(in, 0, 63, 63, 63);
        if (state.frameCount == phase.threshold + 1) SetColor(in, 0, 0, 0, 0);
        if (state.frameCount <= phase.threshold) continue;
        switch (phase.change) {
            case Change::Turn1:
                state.baseOffset = Wrap(state.baseOffset + 1);
                break;
            case Change::Turn2:
                state.baseOffset = Wrap(state.baseOffset + 2);
                break;
            case Change::Back1:
                state.baseOffset = Wrap(state.baseOffset - 1);
                break;
            case Change::Back2:
                state.baseOffset = Wrap(state.baseOffset - 2);
                break;
            case Change::Twist:
                state.ringStep = 119;
                break;
            case Change::Untwist:
                state.ringStep = 121;
                break;
            case Change::Shrink:
                state.ringStep = 120;
                state.farLimit = static_cast<float>(state.farLimit - double{kFarLimitStep});
                break;
        }
    }
}

void Run(Intro& in, const uint8_t* block) {
    in.m.bios().SetVideoMode(0x13);  // the whole screen becomes colour 0
    const RayTables rays = BuildRayTables();
    const DotSizeTable sizes = BuildDotSizeTable();
    const std::vector<Ring> rings = BuildRings(rays, sizes);
    const Coverage coverage = BuildCoverage(rings);
    SetPalette(in, block);
    const Texels texels = LoadTexels(block);
    State state;
    do {
        WaitRetrace(in);
        DrawRings(in, rings, coverage, texels, state);
        EndFrame(in, state);
    } while (state.farLimit >= 1.0f);
}

}  // namespace dot_tunnel

void DotTunnel(Intro& in) {
    dot_tunnel::Run(in, assets::TunnelBlock);
}

}  // namespace intro
