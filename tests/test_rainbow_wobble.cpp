// Rainbow row wobble: its tables, its row choice and the frames it shows.
// links: intro_lib pc_lib
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "intro/effects/effects.h"
#include "intro/effects/rainbow_wobble.h"
#include "pc/bios.h"
#include "pc/vga.h"
#include "tests/support/recording_host.h"

namespace {

TEST(RainbowWobble, TablesMatchTheirEntries) {
    auto t = intro::BuildRainbowTables();
    struct Entry {
        int i, cosine, sine;
    };
    for (Entry e : {Entry{0, 127, 70}, Entry{1, 126, 77}, Entry{2, 124, 83}, Entry{14, 68, 127},
                    Entry{30, 1, 67}, Entry{31, 1, 60}, Entry{45, 57, 1}, Entry{62, 127, 65}}) {
        EXPECT_EQ(t.cosine[e.i], e.cosine) << e.i;
        EXPECT_EQ(t.sine[e.i], e.sine) << e.i;
    }
    for (int i = 0; i < 64; ++i) {
        EXPECT_GE(t.sine[i], 1);
        EXPECT_LE(t.cosine[i], 127);
    }
}

TEST(RainbowWobble, SourceRows) {
    auto t = intro::BuildRainbowTables();
    EXPECT_EQ(intro::RainbowSourceRow(t, 162, 0, 0), 9);
    EXPECT_EQ(intro::RainbowSourceRow(t, 163, 0, 0), 4);
    const int top[] = {10, 5, 3, 1, 0};
    for (int y = 36; y <= 40; ++y) EXPECT_EQ(intro::RainbowSourceRow(t, y, 0, 0), top[y - 36]);
    EXPECT_EQ(intro::RainbowSourceRow(t, 100, 5, 2), 100);
}

// Runs the effect on a fresh machine in mode 13h and keeps every frame.
struct EffectRun {
    pc::Machine m;
    testing_support::RecordingHost host;
    EffectRun() {
        m.SetHost(&host);
        m.bios().SetVideoMode(0x13);
        auto in = std::make_unique<intro::Intro>(m);
        intro::WaitRetrace(*in);
        // The effect waits once more before drawing its frame 0, so that shows in the frame after
        // the next one.
        first = host.frames.size() + 1;
        intro::RainbowWobble(*in);
        intro::WaitRetrace(*in);
        intro::WaitRetrace(*in);
    }
    size_t first = 0;
};

// The effect's tables and row choice, written here from their definition and not taken from
// the effect: entries round(63 x cos((i + 1) / 10)) + 64 and the same with sin; the source row
// of screen row y a sum of lookups, as the rules give it.
struct RuleTables {
    int cosine[64], sine[64];
    RuleTables() {
        for (int i = 0; i < 64; ++i) {
            cosine[i] = static_cast<int>(std::lround(63.0 * std::cos((i + 1) / 10.0))) + 64;
            sine[i] = static_cast<int>(std::lround(63.0 * std::sin((i + 1) / 10.0))) + 64;
        }
    }
    int SourceRow(int y, int phase, int block) const {
        const int a = sine[(y + phase) % 63];
        return ((a + sine[(y + block) % 63] + cosine[a % 63] / 8 + 2 * y) / 2 +
                sine[(phase + block) % 63]) %
               127;
    }
};

// The reference itself against the rules' own examples.
TEST(RainbowWobble, TheReferenceRowsAreTheRulesExamples) {
    const RuleTables t;
    EXPECT_EQ(t.cosine[0], 127);
    EXPECT_EQ(t.sine[45], 1);
    EXPECT_EQ(t.SourceRow(162, 0, 0), 9);
    EXPECT_EQ(t.SourceRow(163, 0, 0), 4);
    const int top[] = {10, 5, 3, 1, 0};
    for (int y = 36; y <= 40; ++y) EXPECT_EQ(t.SourceRow(y, 0, 0), top[y - 36]) << y;
    EXPECT_EQ(t.SourceRow(100, 5, 2), 100);
}

// What the screen must show in effect frame n, computed from the rules alone.
uint32_t Expected(const RuleTables& t, int frame, int x, int y) {
    int phase = frame % 64, block = frame / 64;
    int top = std::max(162 - frame, 36);
    int wiped = frame >= 575 ? frame - 575 : -1;  // rows 36..36+wiped-1 black before this frame
    bool drawn = y >= top && y <= 163;
    if (frame >= 575) drawn = y >= 36 + wiped && y <= 163;
    if (!drawn) return 0;
    int row = t.SourceRow(y, phase, block);
    int index = (2 * row + x) % 256;
    // The rainbow palette, 6-bit levels expanded to 8 bits.
    int s = index % 32, band = index / 32;
    int up = 2 * s, down = 63 - 2 * s, r = 0, g = 0, b = 0;
    switch (band) {
        case 0:
            r = up;
            break;
        case 1:
            r = 63, b = up;
            break;
        case 2:
            r = down, b = 63;
            break;
        case 3:
            g = up, b = 63;
            break;
        case 4:
            g = 63, b = down;
            break;
        case 5:
            r = up, g = 63;
            break;
        case 6:
            r = 63, g = 63, b = up;
            break;
        default:
            r = g = b = down;
            break;
    }
    auto e = [](int v) { return static_cast<uint32_t>((v << 2) | (v >> 4)); };
    return e(r) << 16 | e(g) << 8 | e(b);
}

TEST(RainbowWobble, EveryFrameIsExactlyTheDefinedPicture) {
    EffectRun run;
    const RuleTables t;
    ASSERT_GE(run.host.frames.size(), run.first + 702);
    // The frame scanned out after each retrace wait shows that frame's rows.
    for (int n = 0; n < 702; n += 1) {
        const pc::Frame& f = run.host.frames[run.first + n];
        for (int y : {0, 35, 36, 37, 60, 99, 100, 140, 162, 163, 164, 199}) {
            for (int x : {0, 1, 200, 319}) {
                uint32_t got = testing_support::PixelAt(f, x, y);
                // The row blacked out at the end of a wipe frame is written after all the others;
                // whether the beam got there first depends on how far down it is, so that one row
                // may already be black in the same frame.
                if (n >= 575 && y == 36 + (n - 575) && got == 0) continue;
                ASSERT_EQ(got, Expected(t, n, x, y)) << "frame " << n << " x " << x << " y " << y;
            }
        }
    }
}

TEST(RainbowWobble, EndsWithRow163StillShowingAndTheRestBlack) {
    EffectRun run;
    const pc::Frame& last = run.host.frames.back();
    for (int y = 36; y <= 162; ++y) EXPECT_EQ(testing_support::PixelAt(last, 10, y), 0u) << y;
    EXPECT_NE(testing_support::PixelAt(last, 10, 163), 0u);
}

}  // namespace
