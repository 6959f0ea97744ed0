// Sliding credits. Each caption rises from below the letterbox to its top edge while the
// background picture slides up into place, slides to the left or right edge, and drops out while
// the picture slides down again. A panel sprite swings across the middle the whole time. Every
// frame is composed in BUF and shown after the retrace.
#include "intro/effects/sliding_credits.h"

#include <algorithm>

#include "intro/assets/assets.h"
#include "intro/effects/effects.h"

namespace intro {
namespace sliding_credits {

namespace credits = assets::credits;

const Credit kCreditTable[kCredits] = {
    {credits::kNameCaption1, 38, 16, 141, Direction::Left},
    {credits::kRoleCode, 52, 18, 133, Direction::Right},
    {credits::kRoleGraphics, 86, 24, 117, Direction::Right},
    {credits::kRoleMusic, 60, 18, 129, Direction::Right},
    {credits::kNameCaption2, 66, 16, 125, Direction::Left},
    {credits::kRoleGraphics, 86, 24, 117, Direction::Right},
    {credits::kRoleSupport, 78, 24, 121, Direction::Right},
    {credits::kNameCaption3, 40, 16, 139, Direction::Left},
    {credits::kRoleSupport, 78, 24, 121, Direction::Right},
};

namespace {

constexpr int kWidth = 320;
constexpr int kRows = 128;
constexpr int kSlideStep = 4;  // picture rows per frame
constexpr int kSwingEntries = 63;

constexpr uint16_t kPanelWidth = 66;
constexpr uint16_t kPanelHeight = 47;
constexpr int kPanelRow = 64;

// The sprite section, header included, goes into SpriteBuf just before it is drawn.
void Sprite(Intro& in, const uint8_t* section, uint16_t width, uint16_t height, int row,
            int column) {
    const size_t bytes = 4 + size_t{width} * height;
    std::copy(section, section + bytes, in.SpriteBuf.begin());
    DrawSprite(in, width, height, static_cast<uint16_t>(row * kWidth + column));
}

void NextSwing(State& state) {
    state.swing = (state.swing + 1) % kSwingEntries;
}

}  // namespace

int EndColumn(const Credit& credit) {
    return credit.direction == Direction::Left ? 0 : kWidth - credit.width;
}

void Compose(Intro& in, const uint8_t* blob, const Credit& credit, int slide, int row, int column,
             uint8_t swing) {
    const uint8_t* picture = blob + credits::kBackground + 4;
    uint8_t* visible = in.BUF.data() + 4;
    std::copy(picture, picture + (kRows - slide) * kWidth, visible + slide * kWidth);
    FillBuf(in, static_cast<uint16_t>(slide * kWidth / 2), 0);
    Sprite(in, blob + credit.sprite, credit.width, credit.height, row, column);
    Sprite(in, blob + credits::kPanel, kPanelWidth, kPanelHeight, kPanelRow, in.WaveTable[swing]);
    WaitRetrace(in);
    ShowBuf(in);
}

void RunCredit(Intro& in, const uint8_t* blob, State& state, const Credit& credit) {
    // Rise from below the letterbox to its top edge while the picture slides up.
    for (int row = 129; row >= 1; row -= 2) {
        Compose(in, blob, credit, state.slide, row, credit.startColumn, state.swing);
        if (state.slide != 0) state.slide -= kSlideStep;
        NextSwing(state);
    }
    // Along the top edge over the full picture. The start columns are chosen so that the last
    // two-column step lands exactly on the edge.
    if (credit.direction == Direction::Left) {
        for (int column = credit.startColumn; column >= 1; column -= 2) {
            Compose(in, blob, credit, 0, 0, column, state.swing);
            NextSwing(state);
        }
    } else {
        for (int column = credit.startColumn; column <= kWidth - 1 - credit.width; column += 2) {
            Compose(in, blob, credit, 0, 0, column, state.swing);
            NextSwing(state);
        }
    }
    // Drop out at the bottom while the picture slides down and out.
    const int end = EndColumn(credit);
    for (int row = 0; row <= 128; row += 2) {
        Compose(in, blob, credit, state.slide, row, end, state.swing);
        if (state.slide != kRows) state.slide += kSlideStep;
        NextSwing(state);
    }
}

void SetUp(Intro& in, const uint8_t* blob, State& state) {
    state.swing = 0;
    const uint8_t* table = blob + credits::kSwingTable;
    std::copy(table, table + in.WaveTable.size(), in.WaveTable.begin());
    const uint8_t* palette = blob + credits::kPalette;
    SetColor(in, 0, 0, 0, 0);
    for (int i = 1; i < 256; ++i) {
        SetColor(in, static_cast<uint8_t>(i), palette[3 * i] >> 2, palette[3 * i + 1] >> 2,
                 palette[3 * i + 2] >> 2);
    }
    FillBuf(in, 20480, 0);
    WaitRetrace(in);
    ShowBuf(in);
    state.slide = 128;
}

State Run(Intro& in, const uint8_t* blob) {
    State state;
    SetUp(in, blob, state);
    for (const Credit& credit : kCreditTable) RunCredit(in, blob, state, credit);
    return state;
}

}  // namespace sliding_credits

void SlidingCredits(Intro& in) {
    sliding_credits::Run(in, assets::CreditsBlob);
}

}  // namespace intro
