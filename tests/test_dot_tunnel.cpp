// Dot tunnel: its tables, the ring layout, the dot shapes, the motion of the starting offsets and
// the length of the run, and frames that show what video memory holds (no tearing).
// links: intro_lib pc_lib
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <vector>

#include "intro/assets/assets.h"
#include "intro/effects/dot_tunnel.h"
#include "intro/effects/effects.h"
#include "pc/bios.h"
#include "pc/vga.h"

namespace intro {
namespace {

using namespace dot_tunnel;

TEST(DotTunnel, RayTableSamples) {
    const RayTables rays = BuildRayTables();
    const std::map<int, std::pair<int, int>> samples = {
        {0, {210, 7}},    {1, {209, 13}},   {2, {208, 20}},   {34, {3, 150}},
        {35, {-6, 150}},  {69, {-210, 5}},  {70, {-210, -2}}, {104, {-10, -150}},
        {105, {0, -150}}, {139, {210, -9}}, {140, {210, -2}},
    };
    for (const auto& [i, xy] : samples) {
        EXPECT_EQ(rays.x[i], xy.first) << "ray " << i;
        EXPECT_EQ(rays.y[i], xy.second) << "ray " << i;
    }
}

TEST(DotTunnel, DotSizeTableBands) {
    const DotSizeTable sizes = BuildDotSizeTable();
    const struct {
        int first, last, size;
    } bands[] = {{10, 14, 9}, {15, 20, 7}, {21, 30, 5}, {31, 49, 4}, {50, 59, 3}, {60, 89, 2}};
    for (const auto& band : bands) {
        for (int i = band.first; i <= band.last; ++i) EXPECT_EQ(sizes[i], band.size) << i;
    }
}

TEST(DotTunnel, RingLayout) {
    const std::vector<Ring> rings = BuildRings(BuildRayTables(), BuildDotSizeTable());
    ASSERT_EQ(rings.size(), 42u);
    EXPECT_EQ(rings[0].depth, 1.0f);
    EXPECT_NEAR(rings[1].depth, 1.0512820, 1e-7);
    EXPECT_NEAR(rings[4].depth, 1.2214537, 1e-7);
    EXPECT_NEAR(rings[41].depth, 7.7712216, 1e-6);
    // Dot sizes by ring: 0..7 size 9, 8..14 size 7, 15..22 size 5, 23..31 size 4, 32..35 size 3,
    // 36..41 size 2.
    const int firstOfSize[][2] = {{0, 9}, {8, 7}, {15, 5}, {23, 4}, {32, 3}, {36, 2}, {42, 0}};
    for (int band = 0; band < 6; ++band) {
        for (int k = firstOfSize[band][0]; k < firstOfSize[band + 1][0]; ++k) {
            EXPECT_EQ(rings[k].size, firstOfSize[band][1]) << "ring " << k;
        }
    }
    EXPECT_EQ(rings[0].dots.size(), 71u);
    EXPECT_EQ(rings[1].dots.size(), 77u);
    // Rays 0..16 of the nearest ring lie beyond x = 149 (ray 17 at x = 146 is the first drawn):
    // its first dot shows texture column round(32 + 17 x 0.8488) = 46.
    EXPECT_EQ(rings[0].dots.front().offset, (96 + 54) * 320 + 156 + 146);
    EXPECT_EQ(std::nearbyint(rings[0].dots.front().texU), 46);
    // Ray 34 (x 3, y 150) is the nearest ring's dot at column 159, row 96 + 75.
    const auto at = [](int col, int row) { return static_cast<uint16_t>(row * 320 + col); };
    const auto has = [&](const Ring& r, uint16_t offset) {
        return std::any_of(r.dots.begin(), r.dots.end(),
                           [&](const Dot& d) { return d.offset == offset; });
    };
    EXPECT_TRUE(has(rings[0], at(159, 171)));
    // Halves go to the even neighbour: ray 20 (x 125, y 121) lands on y 60, ray 23 (x 101,
    // y 131) on y 66.
    EXPECT_TRUE(has(rings[0], at(156 + 125, 96 + 60)));
    EXPECT_FALSE(has(rings[0], at(156 + 125, 96 + 61)));
    EXPECT_TRUE(has(rings[0], at(156 + 101, 96 + 66)));
    // Every dot of every ring fits the 320x200 screen with its shape.
    for (const Ring& r : rings) {
        for (const Dot& d : r.dots) {
            const int col = d.offset % 320, row = d.offset / 320;
            EXPECT_GE(col, 7);
            EXPECT_LE(col + r.size, 319);
            EXPECT_GE(row, 7);
            EXPECT_LE(row + (r.size + 1) / 2 - 1, 199);
        }
    }
}

TEST(DotTunnel, TextureColumnsAdvanceInSinglePrecision) {
    const std::vector<Ring> rings = BuildRings(BuildRayTables(), BuildDotSizeTable());
    // The last ring shows all 141 rays; their rounded columns run 32..151.
    const Ring& far = rings.back();
    ASSERT_EQ(far.dots.size(), 141u);
    for (int i = 0; i < 141; ++i) {
        EXPECT_EQ(std::nearbyint(far.dots[i].texU), std::nearbyint(32 + i * 0.8488270801303374))
            << "ray " << i;
    }
    EXPECT_EQ(std::nearbyint(far.dots[140].texU), 151);
}

// A dot's shape, as rows of widths: the first row one wider and one column further left.
TEST(DotTunnel, DotShapes) {
    const std::vector<std::vector<int>> widths = {
        {2, 3}, {3, 4, 3}, {4, 5, 4}, {5, 6, 5, 5}, {7, 8, 7, 7, 7}, {9, 10, 9, 9, 9, 9}};
    const uint16_t top = 50 * 320 + 100;
    for (const auto& shape : widths) {
        const int size = shape[0];
        std::vector<uint16_t> expected;
        for (size_t r = 1; r < shape.size(); ++r) {
            const int first = r == 1 ? 100 : 101;
            for (int c = 0; c < shape[r]; ++c) {
                expected.push_back(static_cast<uint16_t>((49 + r) * 320 + first + c));
            }
        }
        EXPECT_EQ(DotPixels(size, top), expected) << "size " << size;
    }
}

// A tunnel block of our own: every texel non-zero and every palette entry a different colour, so
// that a dot drawn late, or with the wrong texel, shows.
std::vector<uint8_t> TestBlock() {
    std::vector<uint8_t> block(assets::kTunnelBlockBytes);
    block[0] = 120, block[2] = 120;
    for (int row = 0; row < 120; ++row) {
        for (int col = 0; col < 120; ++col) block[4 + row * 120 + col] = 1 + (row * 7 + col) % 255;
    }
    for (int n = 0; n < 256; ++n) {
        block[assets::tunnel::kPalette + 3 * n] = static_cast<uint8_t>((n & 63) << 2);
        block[assets::tunnel::kPalette + 3 * n + 1] = static_cast<uint8_t>((n >> 6) << 4);
    }
    return block;
}

// Runs the frames' rings and bookkeeping and records each frame's starting offset and step.
struct Motion {
    std::vector<int> startOffset{0};  // index = frame number (from 1)
    std::vector<int> ringStep{0};
    std::vector<int> ringsDrawn{0};
    int frames = 0;
    float farLimit = 0;
};

Motion RunMotion() {
    pc::Machine m;
    Intro in(m);
    m.bios().SetVideoMode(0x13);
    const std::vector<Ring> rings = BuildRings(BuildRayTables(), BuildDotSizeTable());
    const Coverage coverage = BuildCoverage(rings);
    const Texels texels = LoadTexels(TestBlock().data());
    State state;
    Motion motion;
    do {
        ++motion.frames;
        motion.startOffset.push_back(state.ringOffset);
        motion.ringStep.push_back(state.ringStep);
        motion.ringsDrawn.push_back(DrawRings(in, rings, coverage, texels, state));
        EndFrame(in, state);
    } while (state.farLimit >= 1.0f);
    motion.farLimit = state.farLimit;
    return motion;
}

TEST(DotTunnel, StartingOffsetsStepsAndRings) {
    const Motion motion = RunMotion();
    // In single precision the limit ends just below 1.0, not on it, so frame 641 never comes.
    EXPECT_EQ(motion.frames, 640);
    EXPECT_NEAR(motion.farLimit, 0.99998778f, 1e-8);
    const std::map<int, int> offsets = {
        {1, 0},       {2, 120},     {51, 6000},   {52, 6120},   {53, 6241},
        {101, 12049}, {102, 12170}, {103, 12293}, {151, 3797},  {152, 3920},
        {153, 4042},  {201, 9898},  {202, 10020}, {203, 10140}, {640, 4980},
    };
    for (const auto& [frame, offset] : offsets) {
        EXPECT_EQ(motion.startOffset[frame], offset) << "frame " << frame;
    }
    EXPECT_EQ(motion.ringStep[301], 120);
    EXPECT_EQ(motion.ringStep[302], 119);
    EXPECT_EQ(motion.ringStep[401], 119);
    EXPECT_EQ(motion.ringStep[402], 121);
    EXPECT_EQ(motion.ringStep[501], 121);
    EXPECT_EQ(motion.ringStep[502], 120);
    const std::map<int, int> rings = {{1, 42},   {501, 42}, {502, 42}, {505, 42}, {506, 41},
                                      {560, 33}, {600, 23}, {630, 9},  {640, 1}};
    for (const auto& [frame, count] : rings) {
        EXPECT_EQ(motion.ringsDrawn[frame], count) << "frame " << frame;
    }
}

TEST(DotTunnel, TexelsAreTheTextureThenZeros) {
    const std::vector<uint8_t> block = TestBlock();
    const Texels texels = LoadTexels(block.data());
    EXPECT_TRUE(std::equal(texels.begin(), texels.begin() + kTextureBytes, block.begin() + 4));
    // Reads from 14400 on (up to 14535) give palette entry 0.
    EXPECT_TRUE(std::all_of(texels.begin() + kTextureBytes, texels.end(),
                            [](uint8_t t) { return t == 0; }));
}

// Each frame paints, ring after ring and ray after ray, dots in the colour of texel
// round(ringOffset + texU). Paints that into a plain screen and compares with what the effect
// leaves in video memory, for a full tunnel, a shrinking one and the nearest ring alone, each
// drawn over the previous picture.
TEST(DotTunnel, FramesEqualTheRingsPaintedInOrder) {
    pc::Machine m;
    Intro in(m);
    m.bios().SetVideoMode(0x13);
    const std::vector<Ring> rings = BuildRings(BuildRayTables(), BuildDotSizeTable());
    const Coverage coverage = BuildCoverage(rings);
    const std::vector<uint8_t> block = TestBlock();
    const Texels texels = LoadTexels(block.data());
    std::vector<uint8_t> screen(320 * 200, 0);
    const struct {
        int16_t start;
        uint8_t step;
        float farLimit;
        int rings;
    } frames[] = {
        {0, 120, 8.0f, 42}, {7311, 119, 8.0f, 42}, {14350, 121, 4.0f, 28}, {200, 120, 1.0f, 1}};
    for (const auto& frame : frames) {
        int16_t offset = frame.start;
        for (int k = 0; k < frame.rings; ++k) {
            for (const Dot& dot : rings[k].dots) {
                // The sum in double: in single precision 14350 + 37.50000x would round to even.
                const double column = static_cast<double>(offset) + dot.texU;
                const uint8_t colour = texels[static_cast<int>(std::nearbyint(column))];
                for (uint16_t p : DotPixels(rings[k].size, dot.offset)) screen[p] = colour;
            }
            offset = static_cast<int16_t>((offset + frame.step) % 14400);
        }
        State state;
        state.ringOffset = frame.start;
        state.ringStep = frame.step;
        state.farLimit = frame.farLimit;
        EXPECT_EQ(DrawRings(in, rings, coverage, texels, state), frame.rings);
        EXPECT_EQ(state.ringOffset, offset);
        EXPECT_TRUE(std::equal(screen.begin(), screen.end(), m.vga().graphicsMemory()))
            << "frame from " << frame.start;
    }
    // The nearest ring's dot of ray 34 (x 3, y 75) at column 159, row 171 shows texel
    // round(32 + 34 x 0.8488) = 61 of the row the ring reads; its right neighbour paints over
    // column 159, so look one column further in.
    EXPECT_EQ(m.vga().graphicsMemory()[171 * 320 + 160], texels[200 + 61]);
}

// Records each frame's rows showing palette entry 0 as white, and whether the rest of its
// picture equals video memory as it stood when the frame was finished: a dot drawn after the beam
// passed its row would show the previous frame's colour there.
class TunnelHost : public pc::Host {
  public:
    explicit TunnelHost(pc::Machine& m) : m_(m) {}
    void FrameDone(const pc::Frame& f) override {
        ++frames;
        if (!f.graphics) return;
        const uint8_t* vram = m_.vga().graphicsMemory();
        if (firstDrawn < 0 && std::any_of(vram, vram + 320 * 200, [](uint8_t v) { return v; })) {
            firstDrawn = frames;
        }
        bool same = true;
        int firstWhite = -1, lastWhite = -1;
        for (int p = 0; p < 320 * 200; ++p) {
            const uint32_t rgb = (f.rgb[3 * p] << 16) | (f.rgb[3 * p + 1] << 8) | f.rgb[3 * p + 2];
            if (vram[p] == 0) {
                // Entry 0 may change in the middle of a frame: the flashes.
                if (rgb == 0xFFFFFF) {
                    if (firstWhite < 0) firstWhite = p / 320;
                    lastWhite = p / 320;
                }
                continue;
            }
            same &= rgb == m_.vga().DacRgb(vram[p]);
        }
        torn += same ? 0 : 1;
        if (firstWhite >= 0) white[frames] = {firstWhite, lastWhite};
    }
    pc::Machine& m_;
    int frames = 0;
    int firstDrawn = -1;  // the first frame that shows any dot
    int torn = 0;
    std::map<int, std::pair<int, int>> white;  // frame -> first and last white row
};

TEST(DotTunnel, WholeRunDrawsAheadOfTheBeamAndFlashesForOneFrame) {
    pc::Machine m;
    TunnelHost host(m);
    m.SetHost(&host);
    Intro in(m);
    m.bios().SetVideoMode(0x13);
    WaitRetrace(in);
    const int before = host.frames;
    const std::vector<uint8_t> block = TestBlock();
    dot_tunnel::Run(in, block.data());
    WaitRetrace(in);  // the last frame goes out
    // After the blank screen of the mode set (one refresh, or two when the palette upload runs
    // past the end of the mode set's retrace), the 640 frames of the tunnel, each in one refresh:
    // every texel of the test block is non-zero, so the first frame shows dots.
    ASSERT_GT(host.firstDrawn, before + 1);
    EXPECT_LE(host.firstDrawn, before + 3);
    EXPECT_EQ(host.frames - host.firstDrawn + 1, 640);
    // Tunnel frame n (from 1) is refresh firstDrawn + n - 1.
    const int zero = host.firstDrawn - 1;
    EXPECT_EQ(host.torn, 0);
    // Entry 0 turns white when frame T is drawn and black again when frame T + 1 is: the
    // beam shows white from there to the same point of the next refresh, one frame in all.
    std::vector<int> flashed;
    for (const auto& [frame, rows] : host.white) flashed.push_back(frame - zero);
    EXPECT_EQ(flashed, (std::vector<int>{50, 51, 100, 101, 150, 151, 200, 201, 300, 301, 400, 401,
                                         500, 501}));
    for (int t : {50, 100, 150, 200, 300, 400, 500}) {
        const auto first = host.white[zero + t], second = host.white[zero + t + 1];
        EXPECT_EQ(first.second, 199) << t;
        EXPECT_EQ(second.first, 0) << t;
        EXPECT_EQ(second.second + 1, first.first) << t;
    }
}

}  // namespace
}  // namespace intro
