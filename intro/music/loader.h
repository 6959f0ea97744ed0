// The MOD module loader: reads a module file through DOS, keeps its patterns in a DOS memory
// block, uploads its samples into the card's memory and sets the voices' pan positions.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "intro/music/card.h"
#include "intro/music/module.h"
#include "pc/machine.h"

namespace intro::music {

// LoadStatus values.
constexpr uint8_t kLoadOk = 0;
constexpr uint8_t kLoadFileNotOpened = 1;
constexpr uint8_t kLoadNoMemory = 3;

// Longest sample the 16-bit byte counts and the 64 KiB staging block hold: 32767 words.
constexpr uint32_t kMaxSampleBytes = 65534;

// Pan position (0 left, 7 middle, 15 right) of voices 0..15 for 4, 6 and 8 channels.
extern const std::array<std::array<uint8_t, 16>, 3> PanTable;

// Loads the named module file into `mod`, the pattern block and card memory; returns and records
// LoadStatus. The name goes to DOS as it stands (it ends at a NUL, if it holds one).
uint8_t LoadModuleFile(pc::Machine& m, Card& card, Module& mod, std::string_view fileName);

// Returns the pattern block to DOS. The card memory keeps its samples until the next load.
void ReleaseModule(pc::Machine& m, Module& mod);

}  // namespace intro::music
