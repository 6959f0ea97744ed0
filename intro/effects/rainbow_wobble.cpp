// Rainbow row wobble: rows of a diagonal-stripe picture copied straight to the screen, each row
// choosing its source row through a sum of sine and cosine terms.
#include "intro/effects/rainbow_wobble.h"

#include <cmath>

#include "intro/effects/effects.h"

namespace intro {

namespace {
constexpr int kBlackRow = 128;
}

RainbowTables BuildRainbowTables() {
    RainbowTables t;
    // Single-precision constants 63.0 and 10.0, products in double, rounded to nearest even.
    constexpr float kAmplitude = 63.0f;
    constexpr float kDivisor = 10.0f;
    for (int i = 0; i < 64; ++i) {
        double angle = (i + 1) / static_cast<double>(kDivisor);
        t.cosine[i] = static_cast<int16_t>(std::nearbyint(kAmplitude * std::cos(angle)) + 64);
        t.sine[i] = static_cast<int16_t>(std::nearbyint(kAmplitude * std::sin(angle)) + 64);
    }
    return t;
}

int RainbowSourceRow(const RainbowTables& t, int y, int phase, int block) {
    int a = t.sine[(y + phase) % 63];
    return ((a + t.sine[(y + block) % 63] + t.cosine[a % 63] / 8 + 2 * y) / 2 +
            t.sine[(phase + block) % 63]) %
           127;
}

void RainbowWobble(Intro& in) {
    // Rainbow palette: eight bands of 32 entries.
    for (int s = 0; s < 32; ++s) {
        const uint8_t up = static_cast<uint8_t>(2 * s), down = static_cast<uint8_t>(63 - 2 * s);
        SetColor(in, static_cast<uint8_t>(s), up, 0, 0);                // black to red
        SetColor(in, static_cast<uint8_t>(32 + s), 63, 0, up);          // red to magenta
        SetColor(in, static_cast<uint8_t>(64 + s), down, 0, 63);        // magenta to blue
        SetColor(in, static_cast<uint8_t>(96 + s), 0, up, 63);          // blue to cyan
        SetColor(in, static_cast<uint8_t>(128 + s), 0, 63, down);       // cyan to green
        SetColor(in, static_cast<uint8_t>(160 + s), up, 63, 0);         // green to yellow
        SetColor(in, static_cast<uint8_t>(192 + s), 63, 63, up);        // yellow to white
        SetColor(in, static_cast<uint8_t>(224 + s), down, down, down);  // white to black
    }
    // The stripe picture fills BUF from its first byte: 128 rows and a black row.
    for (int r = 0; r < 128; ++r) {
        for (int x = 0; x < 320; ++x) in.BUF[r * 320 + x] = static_cast<uint8_t>((2 * r + x) % 256);
    }
    std::fill_n(&in.BUF[kBlackRow * 320], 320, 0);
    const RainbowTables t = BuildRainbowTables();

    uint16_t phase = 0;
    uint8_t block = 0;
    uint8_t top = 162;
    do {
        WaitRetrace(in);
        for (int y = top; y <= 163; ++y) {
            int source = RainbowSourceRow(t, y, phase, block);
            in.m.PokeBlock(pc::kGraphicsMemory + y * 320, &in.BUF[source * 320], 320);
        }
        phase = (phase + 1) % 64;
        if (phase == 0) ++block;
        if (top > 36 && block < 8) --top;  // the image grows upward a row a frame
        if (block > 8) {                   // the wipe, top down
            in.m.PokeBlock(pc::kGraphicsMemory + top * 320, &in.BUF[kBlackRow * 320], 320);
            ++top;
        }
    } while (top != 163);
}

}  // namespace intro
