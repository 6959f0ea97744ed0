// Title cards: a one-frame white flash of colour 0 before each of the four cards, each card held
// for the rest of its 102 retraces, alone and in both slots of the intro's run.
// links: intro_lib pc_lib
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "intro/assets/assets.h"
#include "intro/effects/effects.h"
#include "pc/bios.h"
#include "pc/vga.h"
#include "tests/support/recording_host.h"

namespace {

namespace assets = intro::assets;
using testing_support::PixelAt;

constexpr int kTop = intro::kLetterboxTop;
constexpr int kBottom = kTop + intro::kHeight;  // first border row below the letterbox
constexpr int kFramesPerCard = 102;

const uint8_t* Card(int k) {
    const uint8_t* cards[4] = {assets::TitleBlock + assets::title::kCard1, assets::TitleCard2,
                               assets::TitleCard3, assets::TitleCard4};
    return cards[k];
}

// How the DAC shows 6-bit level v on the host: the six bits widened to eight.
uint32_t Grey(int level) {
    const uint32_t v = uint32_t(level << 2 | level >> 4);
    return v << 16 | v << 8 | v;
}

// The RGB a title-palette index shows as, with colour 0 black or flashed white.
uint32_t Shown(uint8_t index, bool flash) {
    if (index == 0) return flash ? Grey(63) : Grey(0);
    return Grey(index >> 2);
}

// Does the frame show `card` (or black, for nullptr) in the letterbox and colour 0 everywhere
// else, with colour 0 white when `flash`? Returns the first mismatch as text, empty when none.
std::string Compare(const pc::Frame& f, const uint8_t* card, bool flash) {
    for (int y = 0; y < 200; ++y) {
        for (int x = 0; x < 320; ++x) {
            uint8_t index = 0;
            if (card && y >= kTop && y < kBottom) index = card[4 + (y - kTop) * 320 + x];
            if (PixelAt(f, x, y) != Shown(index, flash)) {
                return "frame " + std::to_string(f.number) + " pixel (" + std::to_string(x) + ", " +
                       std::to_string(y) + ")";
            }
        }
    }
    return "";
}

struct Rig {
    Rig() : in(m) {
        m.SetHost(&host);
        m.vga().SetMode(0x13);
    }
    pc::Machine m;
    testing_support::RecordingHost host;
    intro::Intro in;
};

constexpr size_t kRunFrames = 4 * kFramesPerCard;  // 408 retraces

// The first slot comes straight from the BIOS mode set, which returns as a retrace begins; the
// second slot just after a retrace. Either way the run starts in the vertical blank, and each
// flash fills one whole frame.
class TitleCardsStart : public ::testing::TestWithParam<bool> {};

TEST_P(TitleCardsStart, FlashBeforeEachCardThenHoldItFor101Frames) {
    Rig rig;
    if (GetParam()) {
        intro::WaitRetrace(rig.in);
    } else {
        rig.m.bios().SetVideoMode(0x13);
    }
    const size_t first = rig.host.frames.size();
    intro::TitleCards(rig.in);
    const auto& frames = rig.host.frames;
    ASSERT_EQ(frames.size() - first, kRunFrames);
    EXPECT_EQ(Compare(frames[first - 1], nullptr, false), "");  // still the black screen

    for (int k = 0; k < 4; ++k) {
        SCOPED_TRACE("card " + std::to_string(k + 1));
        const size_t flash = first + size_t(k) * kFramesPerCard;
        // The flash shows the previous card (none before the first) with colour 0 white:
        // the ground and the borders flash, its letters stay as they were.
        EXPECT_EQ(Compare(frames[flash], k == 0 ? nullptr : Card(k - 1), true), "");
        // Then the new card on black, the whole time it is held.
        for (size_t n = flash + 1; n < flash + kFramesPerCard; n += 20) {
            EXPECT_EQ(Compare(frames[n], Card(k), false), "");
        }
        EXPECT_EQ(Compare(frames[flash + kFramesPerCard - 1], Card(k), false), "");
    }
    // No flash after the fourth card: it stays up, in BUF too, with colour 0 black.
    intro::WaitRetrace(rig.in);
    EXPECT_EQ(Compare(rig.host.frames.back(), Card(3), false), "");
    EXPECT_TRUE(std::equal(Card(3), Card(3) + assets::kPictureBytes, rig.in.BUF.begin()));
    const auto& dac = rig.m.vga().dac();
    EXPECT_EQ(dac[0] | dac[1] | dac[2], 0);
    EXPECT_EQ(dac[3 * 255], 63);
}

INSTANTIATE_TEST_SUITE_P(TitleCards, TitleCardsStart, ::testing::Values(false, true),
                         [](const auto& start) {
                             return start.param ? "AfterRetrace" : "AfterModeSet";
                         });

// A second run does exactly what the first did.
TEST(TitleCards, SecondRunRepeatsTheFirst) {
    Rig rig;
    intro::WaitRetrace(rig.in);
    intro::TitleCards(rig.in);
    const size_t mid = rig.host.frames.size();
    intro::FillBuf(rig.in, 20480, 0);
    intro::ShowBuf(rig.in);
    intro::WaitRetrace(rig.in);
    const size_t second = rig.host.frames.size();
    intro::TitleCards(rig.in);
    ASSERT_EQ(rig.host.frames.size() - second, kRunFrames);
    ASSERT_EQ(second - mid, 1u);
    for (size_t n = 0; n < kRunFrames; n += kFramesPerCard / 2) {
        EXPECT_EQ(rig.host.frames[second + n].rgb, rig.host.frames[mid - kRunFrames + n].rgb) << n;
    }
}

// The whole intro, as it is seen: every frame sorted by what it shows, without keeping pixels.
class FlashSpotter : public pc::Host {
  public:
    struct Seen {
        bool graphics = false;
        bool bordersWhite = false;  // every border pixel white: colour 0 flashed
        bool bordersBlack = false;
        int card = -1;  // the title card the letterbox shows exactly, if any
    };
    void FrameDone(const pc::Frame& f) override {
        Seen s;
        s.graphics = f.graphics;
        if (f.graphics) {
            s.bordersWhite = s.bordersBlack = true;
            for (int y : {0, 35, 164, 199, 17, 180}) {
                for (int x = 0; x < 320; ++x) {
                    const uint32_t p = PixelAt(f, x, y);
                    s.bordersWhite &= p == 0xFFFFFF;
                    s.bordersBlack &= p == 0;
                }
            }
            for (int k = 0; k < 4 && s.card < 0; ++k) {
                if (Shows(f, Card(k))) s.card = k;
            }
        }
        seen.push_back(s);
    }
    std::vector<Seen> seen;

  private:
    static bool Shows(const pc::Frame& f, const uint8_t* card) {
        for (int y = 0; y < intro::kHeight; y += 3) {
            for (int x = 0; x < 320; ++x) {
                const uint8_t index = card[4 + y * 320 + x];
                if (index != 0 && PixelAt(f, x, kTop + y) != Grey(index >> 2)) return false;
                if (index == 0 && PixelAt(f, x, kTop + y) != 0) return false;
            }
        }
        return true;
    }
};

TEST(TitleCards, BothSlotsOfTheIntroFlashBeforeEveryCard) {
    pc::Machine m;
    FlashSpotter host;
    m.SetHost(&host);
    ASSERT_EQ(m.Run(intro::Main), 0);
    const auto& seen = host.seen;
    size_t graphicsEnd = seen.size();
    while (graphicsEnd > 0 && !seen[graphicsEnd - 1].graphics) --graphicsEnd;

    // Every frame whose borders flashed white and that a title card follows.
    std::vector<size_t> flashes;
    for (size_t n = 0; n + 1 < graphicsEnd; ++n) {
        if (seen[n].bordersWhite && seen[n + 1].card >= 0) flashes.push_back(n);
    }
    ASSERT_EQ(flashes.size(), 8u);
    for (size_t i = 0; i < 8; ++i) {
        SCOPED_TRACE("flash " + std::to_string(i));
        const int k = int(i % 4);
        if (k > 0) {
            EXPECT_EQ(flashes[i], flashes[i - 1] + kFramesPerCard);
        }
        // The card follows its flash on black and is held until the next flash.
        for (size_t n = flashes[i] + 1; n < flashes[i] + kFramesPerCard; ++n) {
            ASSERT_EQ(seen[n].card, k) << "frame " << n;
            ASSERT_TRUE(seen[n].bordersBlack) << "frame " << n;
        }
    }
    EXPECT_GT(flashes[4], flashes[3] + 1000);  // the effects between the two slots
    // No flash after the fourth card: the last card stays on screen until the text mode.
    for (size_t n = flashes[7] + 1; n < graphicsEnd; ++n) {
        ASSERT_EQ(seen[n].card, 3) << "frame " << n;
        ASSERT_FALSE(seen[n].bordersWhite) << "frame " << n;
    }
    EXPECT_EQ(m.vga().mode(), pc::Vga::Mode::Text);
}

}  // namespace
