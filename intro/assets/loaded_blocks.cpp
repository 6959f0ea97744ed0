// The seven data blocks as storage, filled in by the web page before the first run; the build
// uses this source instead of assets.cpp there.
#include "intro/assets/loaded_blocks.h"

#include <cstring>
#include <initializer_list>
#include <utility>

#include "intro/assets/assets.h"

namespace intro::assets {

namespace {

// Static storage starts as zeros, so a block read before LoadBlocks has succeeded gives zeros.
uint8_t storedTitleCard4[kPictureBytes];
uint8_t storedTitleCard3[kPictureBytes];
uint8_t storedTitleCard2[kPictureBytes];
uint8_t storedTitleBlock[kTitleBlockBytes];
uint8_t storedFanBlock[kFanBlockBytes];
uint8_t storedCreditsBlob[kCreditsBlobBytes];
uint8_t storedTunnelBlock[kTunnelBlockBytes];

}  // namespace

// Each reference binds to the storage itself, not to a copy, so bytes loaded later show through
// it.
const uint8_t (&TitleCard4)[kPictureBytes] = storedTitleCard4;
const uint8_t (&TitleCard3)[kPictureBytes] = storedTitleCard3;
const uint8_t (&TitleCard2)[kPictureBytes] = storedTitleCard2;
const uint8_t (&TitleBlock)[kTitleBlockBytes] = storedTitleBlock;
const uint8_t (&FanBlock)[kFanBlockBytes] = storedFanBlock;
const uint8_t (&CreditsBlob)[kCreditsBlobBytes] = storedCreditsBlob;
const uint8_t (&TunnelBlock)[kTunnelBlockBytes] = storedTunnelBlock;

// The one check up front covers all seven copies: 276722 bytes are needed, and bytes beyond that
// are ignored.
bool LoadBlocks(const uint8_t* bytes, size_t size) {
    if (size < kAllBlocksBytes) return false;
    // The order here decides which bytes land in which block. The three title cards are equally
    // long, so swapping two would still copy cleanly but exchange their pictures.
    for (auto [block, blockBytes] : {std::pair<uint8_t*, size_t>{storedTitleCard4, kPictureBytes},
                                     {storedTitleCard3, kPictureBytes},
                                     {storedTitleCard2, kPictureBytes},
                                     {storedTitleBlock, kTitleBlockBytes},
                                     {storedFanBlock, kFanBlockBytes},
                                     {storedCreditsBlob, kCreditsBlobBytes},
                                     {storedTunnelBlock, kTunnelBlockBytes}}) {
        std::memcpy(block, bytes, blockBytes);
        // Blocks follow each other without padding: storedTitleCard3 is read from offset 40964,
        // storedTitleBlock from 122892.
        bytes += blockBytes;
    }
    return true;
}

}  // namespace intro::assets
