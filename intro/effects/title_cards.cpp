// Title cards: the grey title palette, then four cards one after another, each brought in by a
// one-frame white flash of colour 0 (the card's black ground and the borders around the
// letterbox) and held for 101 more retraces. A run takes 4 x 102 = 408 retraces.
#include <algorithm>

#include "intro/assets/assets.h"
#include "intro/effects/effects.h"

namespace intro {

namespace {

// Stored palettes hold 8-bit levels; the DAC takes six.
constexpr int kPaletteShift = 2;
constexpr uint8_t kWhite = 63;

}  // namespace

void TitleCards(Intro& in) {
    const uint8_t* palette = assets::TitleBlock + assets::title::kPalette;
    for (int i = 0; i < 256; ++i) {
        SetColor(in, static_cast<uint8_t>(i), palette[3 * i] >> kPaletteShift,
                 palette[3 * i + 1] >> kPaletteShift, palette[3 * i + 2] >> kPaletteShift);
    }
    // A flash turns colour 0 white from the moment it is set until the end of the next retrace.
    // Both runs start in the vertical blank (after the mode set's retrace, or after the gap's
    // WaitRetrace), so each flash covers one whole frame, borders included.
    const uint8_t* const cards[4] = {assets::TitleBlock + assets::title::kCard1, assets::TitleCard2,
                                     assets::TitleCard3, assets::TitleCard4};
    for (const uint8_t* card : cards) {
        // The whole blob, header into BUF's header slot.
        std::copy(card, card + assets::kPictureBytes, in.BUF.begin());
        // Colour 0 white for one frame: the old card's ground and the borders flash.
        SetColor(in, 0, kWhite, kWhite, kWhite);
        WaitRetrace(in);
        SetColor(in, 0, 0, 0, 0);
        ShowBuf(in);
        WaitRetrace(in);
        Pause(in);
        Pause(in);
    }
}

}  // namespace intro
