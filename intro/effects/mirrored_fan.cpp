// Mirrored fan. Each of the 64 upper letterbox rows shows the fan image's row WaveTable[i] + s,
// and the lower half shows the same rows mirrored. Sweeping s shrinks and grows a glowing diamond;
// the passes are not paced, so their speed is the speed of video memory.
#include "intro/effects/mirrored_fan.h"

#include <algorithm>

#include "intro/assets/assets.h"
#include "intro/effects/effects.h"
#include "pc/bios.h"

namespace intro {
namespace mirrored_fan {

namespace {

constexpr int kRowBytes = 320;
constexpr int kCopyBytes = 319;  // column 319 is never written
constexpr int kUpperTop = 36;    // row pair i: screen rows 36 + i and 163 - i
constexpr int kLowerBottom = 163;
constexpr size_t kImageBytes = 129 * kRowBytes;

uint8_t Grow(uint8_t entry) {
    return entry < 31 ? static_cast<uint8_t>(entry + 1) : entry;
}
uint8_t Shrink(uint8_t entry) {
    return entry > 32 ? static_cast<uint8_t>(entry - 1) : entry;
}
uint8_t Decrease(uint8_t entry) {
    return entry != 0 ? static_cast<uint8_t>(entry - 1) : entry;
}

void Sweep(Intro& in, uint8_t (*adjust)(uint8_t)) {
    for (int s = kFirstPosition; s <= kLastPosition; ++s) Pass(in, s, adjust);
}

}  // namespace

void DrawRowPair(Intro& in, int i, int s) {
    const int r = std::min(in.WaveTable[i] + s, kBlackRow);
    const uint8_t* row = in.BUF.data() + kRowBytes * r;
    in.m.PokeBlock(pc::kGraphicsMemory + kRowBytes * (kUpperTop + i), row, kCopyBytes);
    in.m.PokeBlock(pc::kGraphicsMemory + kRowBytes * (kLowerBottom - i), row, kCopyBytes);
}

void Pass(Intro& in, int s, uint8_t (*adjust)(uint8_t)) {
    for (int i = 0; i < kRowPairs; ++i) {
        if (adjust) in.WaveTable[i] = adjust(in.WaveTable[i]);
        DrawRowPair(in, i, s);
    }
}

void SweepDown(Intro& in) {
    WaitRetrace(in);
    for (int s = 126; s >= 17; --s) Pass(in, s);
    WaitRetrace(in);
}

void Bounce(Intro& in) {
    for (int s = kFirstPosition; s <= kLastPosition; ++s) Pass(in, s);
    SweepDown(in);
}

void GrowSweep(Intro& in) {
    Sweep(in, Grow);
}
void ShrinkSweep(Intro& in) {
    Sweep(in, Shrink);
}
void FinalSweep(Intro& in) {
    Sweep(in, Decrease);
}

void LoadFan(Intro& in, const uint8_t* block) {
    const uint8_t* image = block + assets::fan::kImage;
    std::copy(image, image + kImageBytes, in.BUF.begin());
    const uint8_t* table = block + assets::fan::kTable;
    std::copy(table, table + in.WaveTable.size(), in.WaveTable.begin());
}

// Magenta over entries 0..127 and blue over 128..255, each brightest in its middle: with the fan
// image's ramps the glow sits halfway along each wedge.
void SetPalette(Intro& in) {
    for (int i = 0; i < 64; ++i) {
        const auto v = static_cast<uint8_t>(i);
        SetColor(in, v, v, 0, v);
        SetColor(in, static_cast<uint8_t>(127 - i), v, 0, v);
        SetColor(in, static_cast<uint8_t>(128 + i), 0, 0, v);
        SetColor(in, static_cast<uint8_t>(255 - i), 0, 0, v);
    }
}

void Run(Intro& in, const uint8_t* block) {
    in.m.bios().SetVideoMode(0x13);
    LoadFan(in, block);
    SetPalette(in);
    for (int bounce = 0; bounce < 3; ++bounce) Bounce(in);
    GrowSweep(in);
    SweepDown(in);
    ShrinkSweep(in);
    in.WaveTable.fill(0);
    SweepDown(in);
    FinalSweep(in);
}

}  // namespace mirrored_fan

void MirroredFan(Intro& in) {
    mirrored_fan::Run(in, assets::FanBlock);
}

}  // namespace intro
