// Mirrored fan: rows of the fan image chosen through WaveTable, mirrored about the middle.
#pragma once

#include <cstdint>

#include "intro/intro.h"

namespace intro::mirrored_fan {

constexpr int kRowPairs = 64;
constexpr int kBlackRow = 128;  // the image's all-zero row
constexpr int kFirstPosition = 16;
constexpr int kLastPosition = 127;

void DrawRowPair(Intro& in, int i, int s);
// A pass at position s: row pairs 0..63, each after `adjust` has had its say on WaveTable[i].
void Pass(Intro& in, int s, uint8_t (*adjust)(uint8_t entry) = nullptr);
void SweepDown(Intro& in);
void Bounce(Intro& in);
void GrowSweep(Intro& in);
void ShrinkSweep(Intro& in);
void FinalSweep(Intro& in);

// The fan image into BUF and the fan table into WaveTable, from a block laid out as the fan block.
void LoadFan(Intro& in, const uint8_t* block);
void SetPalette(Intro& in);
// The whole effect with the fan block `block`.
void Run(Intro& in, const uint8_t* block);

}  // namespace intro::mirrored_fan
