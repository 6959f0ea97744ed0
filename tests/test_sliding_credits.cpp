// Sliding credits, frame by frame as the recorded frames show them: where each credit is, how far
// the picture is pushed down, where the panel stands, and how many frames each credit takes.
// links: intro_lib pc_lib
#include <gtest/gtest.h>

#include <algorithm>
#include <unordered_map>
#include <vector>

#include "intro/assets/assets.h"
#include "intro/effects/effects.h"
#include "intro/effects/sliding_credits.h"
#include "pc/bios.h"
#include "pc/vga.h"

namespace intro {
namespace {

using namespace sliding_credits;
namespace credits = assets::credits;

constexpr uint8_t kCreditColour = 1;
constexpr uint8_t kPanelColour = 2;
constexpr int kPictureBase = 100;  // picture row r has colour 100 + r

// A credits blob of our own: every credit a solid block of colour 1, the panel's top row in
// colour 2 and the rest of it transparent (so it hides nothing but row 64), a picture whose
// colour gives its row, a palette of 256 different colours and a swing table with a different
// column in each entry.
std::vector<uint8_t> TestBlob() {
    std::vector<uint8_t> blob(assets::kCreditsBlobBytes, 0);
    for (const Credit& c : kCreditTable) {
        std::fill_n(blob.begin() + c.sprite + 4, c.width * c.height, kCreditColour);
    }
    std::fill_n(blob.begin() + credits::kPanel + 4, 66, kPanelColour);
    for (int r = 0; r < 128; ++r) {
        std::fill_n(blob.begin() + credits::kBackground + 4 + 320 * r, 320, kPictureBase + r);
    }
    for (int n = 0; n < 256; ++n) {
        blob[credits::kPalette + 3 * n] = static_cast<uint8_t>((n & 63) << 2);
        blob[credits::kPalette + 3 * n + 1] = static_cast<uint8_t>((n >> 6) << 4);
    }
    for (int i = 0; i < 64; ++i) blob[credits::kSwingTable + i] = static_cast<uint8_t>(1 + 2 * i);
    return blob;
}

// What one frame's letterbox shows.
struct Seen {
    bool sprite = false;
    int top = 128, left = 320, right = -1, bottom = -1;  // the credit's pixels
    int panel = -1;                                      // first panel column on row 64
    int slide = 128;                                     // rows of black above the picture
};

class CreditsHost : public pc::Host {
  public:
    explicit CreditsHost(pc::Machine& m) : m_(m) {}
    void FrameDone(const pc::Frame& f) override {
        std::unordered_map<uint32_t, int> index;
        for (int n = 0; n < 256; ++n) index[m_.vga().DacRgb(n)] = n;
        Seen seen;
        for (int y = 0; y < 128; ++y) {
            for (int x = 0; x < 320; ++x) {
                const int p = 3 * (320 * (36 + y) + x);
                const int v = index[(f.rgb[p] << 16) | (f.rgb[p + 1] << 8) | f.rgb[p + 2]];
                if (v == kCreditColour) {
                    seen.sprite = true;
                    seen.top = std::min(seen.top, y);
                    seen.bottom = std::max(seen.bottom, y);
                    seen.left = std::min(seen.left, x);
                    seen.right = std::max(seen.right, x);
                }
                if (v == kPanelColour && y == 64 && seen.panel < 0) seen.panel = x;
                // Row 127 always shows some of the picture unless it is pushed out entirely.
                if (v >= kPictureBase && y == 127) seen.slide = 127 - (v - kPictureBase);
            }
        }
        frames.push_back(seen);
    }
    pc::Machine& m_;
    std::vector<Seen> frames;
};

class SlidingCreditsRun : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        pc::Machine m;
        CreditsHost host(m);
        m.SetHost(&host);
        Intro in(m);
        m.bios().SetVideoMode(0x13);
        const std::vector<uint8_t> blob = TestBlob();
        end = sliding_credits::Run(in, blob.data());
        WaitRetrace(in);  // the last frame goes out
        // The composed frames are those with the panel: from the first to the end.
        const auto first = std::find_if(host.frames.begin(), host.frames.end(),
                                        [](const Seen& s) { return s.panel >= 0; });
        shown = std::vector<Seen>(first, host.frames.end());
    }
    static std::vector<Seen> shown;
    static State end;
};
std::vector<Seen> SlidingCreditsRun::shown;
State SlidingCreditsRun::end;

TEST_F(SlidingCreditsRun, FramesPerCredit) {
    ASSERT_EQ(shown.size(), 1748u);
    // A credit's first frame (still below the letterbox) and its last (dropped out) show no
    // credit; two such frames in a row mark where one credit ends and the next begins.
    std::vector<int> lengths;
    int start = 0;
    for (int k = 1; k < static_cast<int>(shown.size()); ++k) {
        if (!shown[k - 1].sprite && !shown[k].sprite) {
            lengths.push_back(k - start);
            start = k;
        }
    }
    lengths.push_back(static_cast<int>(shown.size()) - start);
    EXPECT_EQ(lengths, (std::vector<int>{201, 198, 189, 196, 193, 189, 191, 200, 191}));
    EXPECT_FALSE(shown.front().sprite);
    EXPECT_FALSE(shown.back().sprite);
}

TEST_F(SlidingCreditsRun, PanelSwingsThroughEntries0To62) {
    ASSERT_EQ(shown.size(), 1748u);
    for (size_t k = 0; k < shown.size(); ++k) {
        ASSERT_EQ(shown[k].panel, 1 + 2 * static_cast<int>(k % 63)) << "frame " << k;
    }
    EXPECT_EQ(shown[201].panel, 1 + 2 * 12);  // credit 2 starts with swing 12
    EXPECT_EQ(end.swing, 47);
    EXPECT_EQ(end.slide, 128);
}

TEST_F(SlidingCreditsRun, PictureSlidesInAndOutFourRowsAFrame) {
    ASSERT_EQ(shown.size(), 1748u);
    // Credit 1: 65 rise frames, 71 slide frames, 65 drop frames.
    for (int j = 0; j < 65; ++j) {
        EXPECT_EQ(shown[j].slide, std::max(128 - 4 * j, 0)) << "rise " << j;
        EXPECT_EQ(shown[65 + 71 + j].slide, std::min(4 * j, 128)) << "drop " << j;
    }
    for (int j = 0; j < 71; ++j) EXPECT_EQ(shown[65 + j].slide, 0) << "slide " << j;
    EXPECT_EQ(shown[201].slide, 128);  // every credit starts with the picture pushed out
}

// Expects the credit's block with its top-left pixel at (row, column), cut at the bottom of the
// letterbox.
void ExpectCreditAt(const Seen& s, int row, int column, int width, int height, int frame) {
    ASSERT_TRUE(s.sprite) << "frame " << frame;
    EXPECT_EQ(s.top, row) << "frame " << frame;
    EXPECT_EQ(s.left, column) << "frame " << frame;
    EXPECT_EQ(s.right, column + width - 1) << "frame " << frame;
    EXPECT_EQ(s.bottom, std::min(row + height - 1, 127)) << "frame " << frame;
}

TEST_F(SlidingCreditsRun, Credit1SlidesLeftToColumn1AndDropsAtColumn0) {
    ASSERT_EQ(shown.size(), 1748u);
    for (int j = 1; j < 65; ++j) ExpectCreditAt(shown[j], 129 - 2 * j, 141, 38, 16, j);
    for (int j = 0; j < 71; ++j) ExpectCreditAt(shown[65 + j], 0, 141 - 2 * j, 38, 16, 65 + j);
    EXPECT_EQ(shown[65 + 70].left, 1);
    for (int j = 0; j < 64; ++j) ExpectCreditAt(shown[136 + j], 2 * j, 0, 38, 16, 136 + j);
}

TEST_F(SlidingCreditsRun, Credit2SlidesRightToColumn267AndDropsAtColumn268) {
    ASSERT_EQ(shown.size(), 1748u);
    const int first = 201;
    EXPECT_FALSE(shown[first].sprite);
    for (int j = 1; j < 65; ++j)
        ExpectCreditAt(shown[first + j], 129 - 2 * j, 133, 52, 18, first + j);
    for (int j = 0; j < 68; ++j) {
        ExpectCreditAt(shown[first + 65 + j], 0, 133 + 2 * j, 52, 18, first + 65 + j);
    }
    EXPECT_EQ(shown[first + 65 + 67].right, 318);
    // The drop: its right edge on column 319, except on the last row, where a sprite never
    // reaches the last three pixels.
    for (int j = 0; j < 63; ++j) {
        ExpectCreditAt(shown[first + 133 + j], 2 * j, 268, 52, 18, first + 133 + j);
    }
    EXPECT_FALSE(shown[first + 197].sprite);
}

}  // namespace
}  // namespace intro
