// The seven data blocks: embedded from the committed files in intro/assets/data, or, in the web
// build, filled in by the page before the first run.
#include "intro/assets/assets.h"

#ifdef __EMSCRIPTEN__
#include <cstring>
#include <initializer_list>
#include <utility>
#endif

namespace intro::assets {

#ifdef __EMSCRIPTEN__

BlockByte TitleCard4[kPictureBytes];
BlockByte TitleCard3[kPictureBytes];
BlockByte TitleCard2[kPictureBytes];
BlockByte TitleBlock[kTitleBlockBytes];
BlockByte FanBlock[kFanBlockBytes];
BlockByte CreditsBlob[kCreditsBlobBytes];
BlockByte TunnelBlock[kTunnelBlockBytes];

bool LoadBlocks(const uint8_t* bytes, size_t size) {
    if (size < kAllBlocksBytes) return false;
    for (auto [block, blockBytes] : {std::pair<uint8_t*, size_t>{TitleCard4, kPictureBytes},
                                     {TitleCard3, kPictureBytes},
                                     {TitleCard2, kPictureBytes},
                                     {TitleBlock, kTitleBlockBytes},
                                     {FanBlock, kFanBlockBytes},
                                     {CreditsBlob, kCreditsBlobBytes},
                                     {TunnelBlock, kTunnelBlockBytes}}) {
        std::memcpy(block, bytes, blockBytes);
        bytes += blockBytes;
    }
    return true;
}

#else

// Each body holds exactly the block's bytes; a block of the wrong size fails to compile when it
// is too long, and the layout tests catch one that is too short.
const uint8_t TitleCard4[kPictureBytes] = {
#include "intro_assets/title_card_4.inc"
};
const uint8_t TitleCard3[kPictureBytes] = {
#include "intro_assets/title_card_3.inc"
};
const uint8_t TitleCard2[kPictureBytes] = {
#include "intro_assets/title_card_2.inc"
};
const uint8_t TitleBlock[kTitleBlockBytes] = {
#include "intro_assets/title.inc"
};
const uint8_t FanBlock[kFanBlockBytes] = {
#include "intro_assets/fan.inc"
};
const uint8_t CreditsBlob[kCreditsBlobBytes] = {
#include "intro_assets/credits.inc"
};
const uint8_t TunnelBlock[kTunnelBlockBytes] = {
#include "intro_assets/tunnel.inc"
};

#endif

}  // namespace intro::assets
