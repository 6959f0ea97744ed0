// Tiled plasma. One 64x64 plasma tile fills the letterbox five times across and twice down, each
// copy in another band of a four-band palette. Every retrace pass draws half the tile's rows,
// even and odd in turn, and the phase steps between the two halves.
#include "intro/effects/tiled_plasma.h"

#include <cmath>

#include "intro/effects/effects.h"

namespace intro {
namespace tiled_plasma {

namespace {

constexpr float kAngleDivisor = 10.0f;
constexpr float kAmplitude = 7.0f;
constexpr int kMiddle = 32;

constexpr int kRowBytes = 320;
constexpr int kUpperTop = 36;   // first screen row of the upper tile row
constexpr int kLowerTop = 100;  // first screen row of the lower tile row
constexpr uint8_t kBand = 64;   // palette entries per band

}  // namespace

Tables BuildTables() {
    Tables t{};
    for (int i = 0; i < 64; ++i) {
        const double angle = static_cast<double>(i + 1) / kAngleDivisor;
        t.cosine[i] = static_cast<int16_t>(std::nearbyint(kAmplitude * std::cos(angle)) + kMiddle);
        t.sine[i] = static_cast<int16_t>(std::nearbyint(kAmplitude * std::sin(angle)) + kMiddle);
    }
    return t;
}

// Every operand is non-negative; the terms indexed by y alone read entries 0..63, every other
// index wraps modulo 63. The sum lies in 100..156.
uint8_t PlasmaValue(const Tables& t, int x, int y, int phase) {
    const auto& C = t.cosine;
    const auto& S = t.sine;
    const int sum = S[(x + phase + C[y]) % kPhases] +
                    C[(x + y + S[(x + phase) % kPhases]) % kPhases] + S[y] +
                    C[(y + phase) % kPhases];
    return static_cast<uint8_t>(sum % kPhases);
}

void FiveTilePixel(Writes& w, uint8_t x, uint8_t y, uint8_t k) {
    const uint32_t row = pc::kGraphicsMemory + kRowBytes * y + x;
    w.Add(row, k);
    w.Add(row + 64, static_cast<uint8_t>(k + kBand));
    w.Add(row + 128, static_cast<uint8_t>(k + 2 * kBand));
    w.Add(row + 192, static_cast<uint8_t>(k + 3 * kBand));
    w.Add(row + 256, k);
}

void DrawRows(Intro& in, const Tables& t, int first, int phase) {
    // The values depend on nothing the machine holds: worked out first, the bytes then land
    // one after another in the same order.
    Writes w;
    for (int y = first; y < kTile; y += 2) {
        for (int x = 0; x < kTile; ++x) {
            const uint8_t v = PlasmaValue(t, x, y, phase);
            FiveTilePixel(w, static_cast<uint8_t>(x), static_cast<uint8_t>(y + kUpperTop), v);
            FiveTilePixel(w, static_cast<uint8_t>(x), static_cast<uint8_t>(y + kLowerTop),
                          static_cast<uint8_t>(v + kBand));
        }
    }
    in.m.PokeEach(w.addrs.data(), w.values.data(), w.count);
}

// Four bands of 64 entries, each rising from black to its brightest at entries 31 and 32 of the
// band and falling back: blue, blue with half green, cyan, grey.
void SetPalette(Intro& in) {
    for (int s = 0; s < 32; ++s) {
        const auto up = static_cast<uint8_t>(s);
        const auto down = static_cast<uint8_t>(63 - s);
        const auto v = static_cast<uint8_t>(2 * s);
        const auto h = static_cast<uint8_t>(s);
        SetColor(in, up, 0, 0, v);
        SetColor(in, down, 0, 0, v);
        SetColor(in, 64 + up, 0, h, v);
        SetColor(in, 64 + down, 0, h, v);
        SetColor(in, 128 + up, 0, v, v);
        SetColor(in, 128 + down, 0, v, v);
        SetColor(in, 192 + up, v, v, v);
        SetColor(in, 192 + down, v, v, v);
    }
}

}  // namespace tiled_plasma

void TiledPlasma(Intro& in) {
    using namespace tiled_plasma;
    SetPalette(in);
    const Tables tables = BuildTables();
    int phase = 0;
    for (int frameCount = 0; frameCount < kDoublePasses; ++frameCount) {
        WaitRetrace(in);
        DrawRows(in, tables, 0, phase);
        phase = (phase + 1) % kPhases;
        WaitRetrace(in);
        DrawRows(in, tables, 1, phase);
        phase = (phase + 1) % kPhases;
    }
}

}  // namespace intro
