// The web page's build of the data blocks: storage the page fills from its data file before the
// first run, in place of the constants the native build embeds.
#pragma once

#include <cstddef>
#include <cstdint>

namespace intro::assets {

// Fills the blocks from `bytes`, which holds them in the order of assets.h. False, leaving them
// as they were, when it is shorter than that.
bool LoadBlocks(const uint8_t* bytes, size_t size);

}  // namespace intro::assets
