// The seven data blocks, embedded from the committed files in intro/assets/data.
#include "intro/assets/assets.h"

namespace intro::assets {

namespace {

// Each body holds exactly the block's bytes; a block of the wrong size fails to compile when it
// is too long, and the layout tests catch one that is too short.
const uint8_t kTitleCard4[kPictureBytes] = {
#include "intro_assets/title_card_4.inc"
};
const uint8_t kTitleCard3[kPictureBytes] = {
#include "intro_assets/title_card_3.inc"
};
const uint8_t kTitleCard2[kPictureBytes] = {
#include "intro_assets/title_card_2.inc"
};
const uint8_t kTitleBlock[kTitleBlockBytes] = {
#include "intro_assets/title.inc"
};
const uint8_t kFanBlock[kFanBlockBytes] = {
#include "intro_assets/fan.inc"
};
const uint8_t kCreditsBlob[kCreditsBlobBytes] = {
#include "intro_assets/credits.inc"
};
const uint8_t kTunnelBlock[kTunnelBlockBytes] = {
#include "intro_assets/tunnel.inc"
};

}  // namespace

const uint8_t (&TitleCard4)[kPictureBytes] = kTitleCard4;
const uint8_t (&TitleCard3)[kPictureBytes] = kTitleCard3;
const uint8_t (&TitleCard2)[kPictureBytes] = kTitleCard2;
const uint8_t (&TitleBlock)[kTitleBlockBytes] = kTitleBlock;
const uint8_t (&FanBlock)[kFanBlockBytes] = kFanBlock;
const uint8_t (&CreditsBlob)[kCreditsBlobBytes] = kCreditsBlob;
const uint8_t (&TunnelBlock)[kTunnelBlockBytes] = kTunnelBlock;

}  // namespace intro::assets
