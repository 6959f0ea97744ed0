// The pictures, palettes and tables the intro carries, as the seven blocks they lie in.
#pragma once

#include <cstddef>
#include <cstdint>

namespace intro::assets {

// Sizes of the blocks.
constexpr size_t kPictureBytes = 40964;  // 16-bit width, 16-bit height, 320 x 128 pixels
constexpr size_t kTitleBlockBytes = 41732;
constexpr size_t kFanBlockBytes = 41344;
constexpr size_t kCreditsBlobBytes = 55582;
constexpr size_t kTunnelBlockBytes = 15172;

// The blocks, read-only to the intro. Natively they are constants built into the program
// (assets.cpp); the web page's build carries them beside its program, compressed, and fills
// them in before the first run (loaded_blocks.h): the build picks one of the two sources.
extern const uint8_t (&TitleCard4)[kPictureBytes];
extern const uint8_t (&TitleCard3)[kPictureBytes];
extern const uint8_t (&TitleCard2)[kPictureBytes];
extern const uint8_t (&TitleBlock)[kTitleBlockBytes];  // title palette, then title card 1
extern const uint8_t (&FanBlock)[kFanBlockBytes];      // fan table, then fan image
extern const uint8_t (&CreditsBlob)[kCreditsBlobBytes];
extern const uint8_t (&TunnelBlock)[kTunnelBlockBytes];  // tunnel texture, then tunnel palette

// The seven blocks one after the other, in the order above.
constexpr size_t kAllBlocksBytes =
    3 * kPictureBytes + kTitleBlockBytes + kFanBlockBytes + kCreditsBlobBytes + kTunnelBlockBytes;

// Offsets inside the blocks.
namespace title {
constexpr size_t kPalette = 0;
constexpr size_t kCard1 = 768;
}  // namespace title
namespace fan {
constexpr size_t kTable = 0;
constexpr size_t kImage = 64;  // 129 rows of 320, no header
}  // namespace fan
namespace credits {
constexpr size_t kNameCaption1 = 0;     // 38x16
constexpr size_t kNameCaption2 = 612;   // 66x16
constexpr size_t kNameCaption3 = 1672;  // 40x16
constexpr size_t kBackground = 2316;    // 320x128 picture
constexpr size_t kPalette = 43280;
constexpr size_t kRoleCode = 44048;       // 52x18
constexpr size_t kRoleMusic = 44988;      // 60x18
constexpr size_t kRoleGraphics = 46072;   // 86x24
constexpr size_t kRoleSupport = 48140;    // 78x24
constexpr size_t kPlasmaCaption = 50016;  // 104x23
constexpr size_t kPanel = 52412;          // 66x47
constexpr size_t kSwingTable = 55518;     // 64 entries
}  // namespace credits
namespace tunnel {
constexpr size_t kTexture = 0;  // 120x120 picture
constexpr size_t kPalette = 14404;
}  // namespace tunnel

}  // namespace intro::assets
