// The embedded blocks: their layout, the items that follow a rule byte for byte, and the colour
// rules of the drawn art that the effects' palettes rely on.
// links: intro_lib pc_lib
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "intro/assets/assets.h"
#include "intro/effects/rainbow_wobble.h"
#include "intro/intro.h"
#include "pc/machine.h"
#include "pc/vga.h"

namespace {

namespace assets = intro::assets;
namespace cr = assets::credits;

// The first two header bytes hold the width, low byte first: 320 is stored as 0x40, 0x01 and comes
// back as 64 + 256.
int Width(const uint8_t* blob) {
    return blob[0] | blob[1] << 8;
}
// The height follows in bytes 2 and 3, so pixels begin at byte 4. That is the 4 that Pixels skips
// and that the layout sums below add to each picture or sprite.
int Height(const uint8_t* blob) {
    return blob[2] | blob[3] << 8;
}

// Where an item lies and the size it ought to have. The size is written out by hand, not read from
// the block, so the header test compares two independent values.
struct BlobItem {
    const char* name;
    const uint8_t* block;
    size_t offset;
    int width, height;
};

// The names double as keys for Item(), so renaming an entry means changing the tests that look it
// up. The palettes and tables of the blocks are absent because they carry no size header.
const BlobItem kBlobs[] = {
    {"title card 1", assets::TitleBlock, assets::title::kCard1, 320, 128},
    {"title card 2", assets::TitleCard2, 0, 320, 128},
    {"title card 3", assets::TitleCard3, 0, 320, 128},
    {"title card 4", assets::TitleCard4, 0, 320, 128},
    {"name caption 1", assets::CreditsBlob, cr::kNameCaption1, 38, 16},
    {"name caption 2", assets::CreditsBlob, cr::kNameCaption2, 66, 16},
    {"name caption 3", assets::CreditsBlob, cr::kNameCaption3, 40, 16},
    {"credits background", assets::CreditsBlob, cr::kBackground, 320, 128},
    {"role Code", assets::CreditsBlob, cr::kRoleCode, 52, 18},
    {"role Music", assets::CreditsBlob, cr::kRoleMusic, 60, 18},
    {"role Graphics", assets::CreditsBlob, cr::kRoleGraphics, 86, 24},
    {"role Support", assets::CreditsBlob, cr::kRoleSupport, 78, 24},
    {"plasma caption", assets::CreditsBlob, cr::kPlasmaCaption, 104, 23},
    {"panel", assets::CreditsBlob, cr::kPanel, 66, 47},
    {"tunnel texture", assets::TunnelBlock, assets::tunnel::kTexture, 120, 120},
};

const uint8_t* At(const BlobItem& item) {
    return item.block + item.offset;
}
// Finds an item by its exact name. An unknown name throws, which fails the test using it instead
// of letting it read some other picture.
const BlobItem& Item(const std::string& name) {
    for (const auto& item : kBlobs) {
        if (name == item.name) return item;
    }
    throw std::runtime_error(name);
}

// A drawn picture's pixels, row after row.
struct Pixels {
    // Takes the size from the table, not from the header, and points straight into the block after
    // the 4 header bytes. Nothing is copied.
    explicit Pixels(const BlobItem& item) : w(item.width), h(item.height), p(At(item) + 4) {}
    // No bounds check: the caller keeps x below w and y below h.
    uint8_t operator()(int x, int y) const { return p[y * w + x]; }
    // The distinct colour indices in ascending order, so a caller can take the smallest from
    // begin() and the largest from rbegin().
    std::set<int> Used() const { return std::set<int>(p, p + w * h); }
    int w, h;
    const uint8_t* p;
};

TEST(AssetLayout, EveryPictureAndSpriteHeaderHoldsItsTrueSize) {
    for (const auto& item : kBlobs) {
        EXPECT_EQ(Width(At(item)), item.width) << item.name;
        EXPECT_EQ(Height(At(item)), item.height) << item.name;
    }
}

TEST(AssetLayout, ItemsFollowEachOtherWithoutGapsToTheEndOfTheirBlock) {
    // Credits blob: each sprite or picture ends where the next item begins.
    const struct {
        size_t offset;
        size_t bytes;
    } credits[] = {
        {cr::kNameCaption1, 4 + 38 * 16},
        {cr::kNameCaption2, 4 + 66 * 16},
        {cr::kNameCaption3, 4 + 40 * 16},
        {cr::kBackground, 4 + 320 * 128},
        {cr::kPalette, 768},
        {cr::kRoleCode, 4 + 52 * 18},
        {cr::kRoleMusic, 4 + 60 * 18},
        {cr::kRoleGraphics, 4 + 86 * 24},
        {cr::kRoleSupport, 4 + 78 * 24},
        {cr::kPlasmaCaption, 4 + 104 * 23},
        {cr::kPanel, 4 + 66 * 47},
        {cr::kSwingTable, 64},
    };
    // Where the next item must start. Caption 1 takes 4 + 38 * 16 = 612 bytes, so caption 2 has to
    // sit at 612, and caption 3 at 612 + 1060 = 1672. Equality catches a gap as well as an
    // overlap, provided the table above stays in block order.
    size_t next = 0;
    for (const auto& item : credits) {
        EXPECT_EQ(item.offset, next);
        next = item.offset + item.bytes;
    }
    // After the last item the running offset is the size of the whole block, so bytes left over at
    // the end would show here.
    EXPECT_EQ(next, assets::kCreditsBlobBytes);
    EXPECT_EQ(assets::kCreditsBlobBytes, 55582u);

    EXPECT_EQ(assets::kPictureBytes, 4u + 320 * 128);
    EXPECT_EQ(assets::title::kCard1 + assets::kPictureBytes, assets::kTitleBlockBytes);
    EXPECT_EQ(assets::fan::kImage + 129 * 320, assets::kFanBlockBytes);
    EXPECT_EQ(assets::tunnel::kPalette, 4u + 120 * 120);
    EXPECT_EQ(assets::tunnel::kPalette + 768, assets::kTunnelBlockBytes);
    // The panel is the largest sprite and sets the least size of SpriteBuf.
    EXPECT_EQ(4u + 66 * 47, intro::kSpriteBufBytes);
}

TEST(AssetLayout, TitleCardInBufShowsItsFirstPixelAtRow36) {
    pc::Machine m;
    intro::Intro in(m);
    m.vga().SetMode(0x13);
    std::copy(assets::TitleCard2, assets::TitleCard2 + assets::kPictureBytes, in.BUF.begin());
    intro::ShowBuf(in);
    EXPECT_TRUE(std::equal(assets::TitleCard2, assets::TitleCard2 + 4, in.BUF.begin()));
    // Offsets into the picture: its first two pixels, one in the middle and the very last one, at
    // column 319 of row 127.
    for (int offset : {0, 1, 160 + 64 * 320, 319 + 127 * 320}) {
        // On screen the picture starts at row 36, which centres 128 rows in 200: (200 - 128) / 2 =
        // 36. In the asset the same pixel lies 4 bytes further on, behind the header.
        EXPECT_EQ(m.vga().ReadGraphics(36 * 320 + offset), assets::TitleCard2[4 + offset]);
    }
    // The pixel just before the picture is still 0, as the mode change left it.
    EXPECT_EQ(m.vga().ReadGraphics(35 * 320 + 319), 0);
}

// ---- content that follows a rule ----

TEST(RuleAssets, TitlePaletteIsAGreyRamp) {
    const uint8_t* p = assets::TitleBlock + assets::title::kPalette;
    for (int i = 0; i < 256; ++i) {
        EXPECT_EQ(p[3 * i], i);
        EXPECT_EQ(p[3 * i + 1], i);
        EXPECT_EQ(p[3 * i + 2], i);
    }
}

// round(128 k / (h + 1)) in integers; no value falls on a half.
int Ramp(int k, int h) {
    // Adding h + 1 before dividing by 2 * (h + 1) does the rounding. For k = 1 and h = 64 this is
    // (256 + 65) / 130 = 2, and for k = 64 it is 16449 / 130 = 126.
    return (256 * k + (h + 1)) / (2 * (h + 1));
}

TEST(RuleAssets, FanImageIsTheMirroredWedgeByteForByte) {
    const uint8_t* img = assets::FanBlock + assets::fan::kImage;
    // Starts as all zeros, so rows 0 and 128 and the centre column 160, which the loops below do
    // not touch, are expected to be black.
    std::vector<uint8_t> expected(129 * 320, 0);
    for (int y = 1; y <= 127; ++y) {
        // The wedge reaches h pixels to either side of column 160 and narrows by one a row: 127 at
        // row 1, 64 at row 64 and 1 at row 127.
        const int h = 128 - y;
        for (int k = 1; k <= h; ++k) {
            expected[y * 320 + 160 + k] = uint8_t(Ramp(k, h));
            // The left side holds the right side's value negated modulo 256. Ramp gives 1 to 127
            // here, so the left half stays within 129 to 255 and the halves cannot share a value.
            expected[y * 320 + 160 - k] = uint8_t(256 - Ramp(k, h));
        }
    }
    EXPECT_EQ(std::memcmp(img, expected.data(), expected.size()), 0);

    // Reads the stored image, not the expected one, so the literal numbers below also check the
    // rule in Ramp itself.
    auto px = [&](int x, int y) { return int(img[y * 320 + x]); };
    // Row 64: 2 at column 161, 126 at 224, 254 at 159 and 130 at 96.
    EXPECT_EQ(px(161, 64), 2);
    EXPECT_EQ(px(224, 64), 126);
    EXPECT_EQ(px(159, 64), 254);
    EXPECT_EQ(px(96, 64), 130);
    // Row 127: exactly two pixels, 192 at column 159 and 64 at column 161.
    int lit = 0;
    for (int x = 0; x < 320; ++x) lit += px(x, 127) != 0;
    EXPECT_EQ(lit, 2);
    EXPECT_EQ(px(159, 127), 192);
    EXPECT_EQ(px(161, 127), 64);
    // Row 1 spans columns 33 to 287: 129..255 on the left, 0 at 160, 1..127 on the right.
    for (int x = 0; x < 320; ++x) {
        SCOPED_TRACE(x);
        // Row 1 has h = 127, so its ends are 160 - 127 = 33 and 160 + 127 = 287.
        if (x < 33 || x > 287 || x == 160) {
            EXPECT_EQ(px(x, 1), 0);
        } else if (x < 160) {
            EXPECT_GE(px(x, 1), 129);
        } else {
            EXPECT_LE(px(x, 1), 127);
            EXPECT_GE(px(x, 1), 1);
        }
    }
    EXPECT_EQ(px(33, 1), 129);
    EXPECT_EQ(px(159, 1), 255);
    EXPECT_EQ(px(161, 1), 1);
    EXPECT_EQ(px(287, 1), 127);
    for (int x = 0; x < 320; ++x) {
        EXPECT_EQ(px(x, 0), 0);
        EXPECT_EQ(px(x, 128), 0);
    }
}

TEST(RuleAssets, FanTableHoldsItsSixtyFourValues) {
    const uint8_t expected[64] = {
        127, 127, 127, 126, 125, 124, 124, 124, 123, 121, 118, 116, 115, 115, 114, 111,
        107, 103, 101, 101, 100, 98,  93,  87,  84,  83,  83,  81,  76,  70,  65,  64,
        64,  62,  58,  51,  47,  45,  45,  44,  40,  35,  30,  27,  27,  27,  24,  20,
        16,  14,  13,  13,  12,  9,   6,   5,   4,   4,   4,   3,   2,   1,   1,   1,
    };
    EXPECT_EQ(std::memcmp(assets::FanBlock + assets::fan::kTable, expected, 64), 0);
}

TEST(RuleAssets, SwingTableIsTheRainbowCosineTable) {
    const uint8_t* swing = assets::CreditsBlob + cr::kSwingTable;
    const intro::RainbowTables rainbow = intro::BuildRainbowTables();
    for (int i = 0; i < 64; ++i) EXPECT_EQ(swing[i], rainbow.cosine[i]) << i;
    // Fixed numbers as well, because the comparison above would still pass if both tables changed
    // together.
    const int firstFive[] = {127, 126, 124, 122, 119};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(swing[i], firstFive[i]) << i;
    EXPECT_EQ(swing[30], 1);
    EXPECT_EQ(swing[31], 1);
    for (int i = 61; i < 64; ++i) EXPECT_EQ(swing[i], 127) << i;
    // A table of its own, not the fan's.
    EXPECT_NE(std::memcmp(swing, assets::FanBlock + assets::fan::kTable, 64), 0);
}

// ---- colour rules of the drawn art ----

// Levels of a stored palette entry as the DAC receives them.
struct Dac6 {
    int r, g, b;
    bool operator==(const Dac6&) const = default;
};
// Drops the two low bits of each stored 8-bit level, as the DAC takes 6 bits: 255 becomes 63 and
// 128 becomes 32.
Dac6 Entry(const uint8_t* palette, int i) {
    return {palette[3 * i] >> 2, palette[3 * i + 1] >> 2, palette[3 * i + 2] >> 2};
}

TEST(DrawnAssets, TitleCardsAreWhiteLetteringWithGreyEdgesCentredOnBlack) {
    for (const char* name : {"title card 1", "title card 2", "title card 3", "title card 4"}) {
        SCOPED_TRACE(name);
        const Pixels card(Item(name));
        std::set<int> greys = card.Used();
        // Both extremes must be present before they are erased below; what remains in the set is
        // then just the greys in between.
        ASSERT_TRUE(greys.count(0) && greys.count(255));
        greys.erase(0), greys.erase(255);
        EXPECT_GE(greys.size(), 15u);  // some twenty greys at the letter edges
        EXPECT_LE(greys.size(), 25u);
        // The bounds start inside out, so the first inked pixel sets both ends of each range.
        int x0 = 320, x1 = -1, y0 = 128, y1 = -1, white = 0, grey = 0;
        for (int y = 0; y < 128; ++y) {
            for (int x = 0; x < 320; ++x) {
                const int v = card(x, y);
                if (v == 0) continue;
                x0 = std::min(x0, x), x1 = std::max(x1, x);
                y0 = std::min(y0, y), y1 = std::max(y1, y);
                if (v == 255) {
                    ++white;
                    continue;
                }
                ++grey;
                // A grey pixel is an edge: black and white both lie within three pixels of it.
                bool black = false, letter = false;
                for (int dy = -3; dy <= 3; ++dy) {
                    for (int dx = -3; dx <= 3; ++dx) {
                        // Clamping keeps the 7 by 7 neighbourhood inside the card; near a border
                        // some pixels are simply looked at twice.
                        const int nx = std::clamp(x + dx, 0, 319), ny = std::clamp(y + dy, 0, 127);
                        black |= card(nx, ny) == 0;
                        letter |= card(nx, ny) == 255;
                    }
                }
                EXPECT_TRUE(black && letter) << "grey " << v << " at " << x << "," << y;
            }
        }
        EXPECT_GT(white, 2000);  // large letters
        EXPECT_LT(grey, white);
        // Nothing clipped: a blank margin all round, and the ink centred.
        EXPECT_GE(x0, 8);
        EXPECT_LE(x1, 311);
        EXPECT_GE(y0, 8);
        EXPECT_LE(y1, 119);
        // The middle of columns 0 to 319 is 159.5. Dividing by 2.0 keeps that half, which integer
        // division would lose.
        EXPECT_NEAR((x0 + x1) / 2.0, 159.5, 1.0);
        EXPECT_NEAR((y0 + y1) / 2.0, 63.5, 1.0);
    }
}

TEST(DrawnAssets, CreditsPaletteHoldsTheEntriesTheCaptionsRelyOn) {
    const uint8_t* pal = assets::CreditsBlob + cr::kPalette;
    const struct {
        int index;
        Dac6 level;
    } named[] = {
        {0, {0, 0, 0}},      {1, {18, 14, 12}},   {28, {30, 30, 30}},
        {63, {39, 39, 39}},  {113, {47, 47, 47}}, {168, {55, 55, 55}},
        {217, {63, 63, 63}}, {252, {0, 0, 32}},   {253, {0, 0, 63}},
    };
    for (const auto& e : named) EXPECT_EQ(Entry(pal, e.index), e.level) << e.index;
}

TEST(DrawnAssets, CaptionsAreWhiteWithNamedGreysOnColourZero) {
    const uint8_t* pal = assets::CreditsBlob + cr::kPalette;
    std::set<int> all;
    for (const char* name : {"name caption 1", "name caption 2", "name caption 3", "role Code",
                             "role Music", "role Graphics", "role Support"}) {
        SCOPED_TRACE(name);
        const Pixels caption(Item(name));
        const std::set<int> used = caption.Used();
        EXPECT_TRUE(used.count(0) && used.count(217));
        for (int v : used) {
            const Dac6 e = Entry(pal, v);
            // Index 1 is let through by number because its levels, 18, 14 and 12, are not a grey.
            // The other inks need three equal levels of at least 18.
            EXPECT_TRUE(v == 0 || v == 1 || (e.r == e.g && e.g == e.b && e.r >= 18)) << v;
        }
        all.insert(used.begin(), used.end());
        // The white letters stay clear of the sprite's edge: nothing clipped.
        for (int x = 0; x < caption.w; ++x) {
            // Tests for white alone, so the grey edge of a letter may still touch the first or
            // last row.
            EXPECT_NE(caption(x, 0), 217);
            EXPECT_NE(caption(x, caption.h - 1), 217);
        }
    }
    // Checked on the union of the captions: one caption need not use each of these greys.
    for (int grey : {1, 28, 63, 113, 168}) EXPECT_TRUE(all.count(grey)) << grey;
}

TEST(DrawnAssets, PlasmaCaptionUsesOnlyIndicesOneToTwelve) {
    const std::set<int> used = Pixels(Item("plasma caption")).Used();
    EXPECT_EQ(*used.begin(), 0);
    EXPECT_LE(*used.rbegin(), 12);
    EXPECT_GE(*used.rbegin(), 10);  // bright at the top
    EXPECT_GE(used.size(), 8u);     // anti-aliased, not two-tone
}

TEST(DrawnAssets, PanelIsBlueTextOnColourZero) {
    const Pixels panel(Item("panel"));
    EXPECT_EQ(panel.Used(), (std::set<int>{0, 252, 253}));
    // Eight lines of text, six rows apart.
    for (int line = 0; line < 8; ++line) {
        int lit = 0;
        // Each line of text is read for five rows and the sixth is skipped. The last line covers
        // rows 42 to 46, the end of the 47-row panel.
        for (int y = line * 6; y < line * 6 + 5; ++y) {
            for (int x = 0; x < panel.w; ++x) lit += panel(x, y) == 253;
        }
        EXPECT_GT(lit, 15) << line;
    }
}

TEST(DrawnAssets, CreditsBackgroundUsesAboutOneHundredSixtyIndices) {
    const std::set<int> used = Pixels(Item("credits background")).Used();
    EXPECT_GE(used.size(), 120u);
    EXPECT_LE(used.size(), 200u);
}

TEST(DrawnAssets, TunnelPaletteStartsNearlyBlack) {
    const uint8_t* pal = assets::TunnelBlock + assets::tunnel::kPalette;
    EXPECT_EQ(Entry(pal, 0), (Dac6{1, 0, 1}));
    // The texture shows the letter, its glow and black ground, not one flat colour.
    EXPECT_GE(Pixels(Item("tunnel texture")).Used().size(), 40u);
}

}  // namespace
