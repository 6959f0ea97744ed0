// The intro as a whole: start-up checks, the sequence, and the end in text mode.
// links: intro_lib pc_lib
#include <gtest/gtest.h>

#include <bitset>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <vector>

#include "intro/intro.h"
#include "pc/bios.h"
#include "pc/pit.h"
#include "pc/vga.h"
#include "tests/support/recording_host.h"

namespace {

// A DOS current directory without the module: the intro runs silent.
pc::Config Silent() {
    pc::Config c;
    c.directory = std::filesystem::temp_directory_path() / "vortane-intro-no-module";
    std::filesystem::create_directories(c.directory);
    return c;
}

struct IntroRun {
    explicit IntroRun(pc::Config c = Silent()) : m((c.stdoutToHost = true, c)), host(false) {
        m.SetHost(&host);
        code = m.Run(intro::Main);
    }
    std::string TextRow(int row) {
        std::string s;
        for (int c = 0; c < 80; ++c) s += static_cast<char>(m.vga().ReadText(row * 160 + c * 2));
        return s.substr(0, s.find_last_not_of(' ') + 1);
    }
    pc::Machine m;
    testing_support::RecordingHost host;
    int code = -1;
};

TEST(IntroSequence, RunsToTheFarewellInTextMode) {
    IntroRun run;
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(run.host.output,
              "Hee, mafkees waar is je Ultrasound???\r\n"
              "Vortane, Tyndrel's Kelmora'98 64kB entry!\r\n");
    EXPECT_EQ(run.m.vga().mode(), pc::Vga::Mode::Text);
    EXPECT_EQ(run.TextRow(0), "Vortane, Tyndrel's Kelmora'98 64kB entry!");
    for (int row = 1; row < 25; ++row) EXPECT_EQ(run.TextRow(row), "") << row;
    EXPECT_EQ(run.m.bios().cursorRow(), 1);
    EXPECT_EQ(run.m.bios().cursorColumn(), 0);
    // Text mode for the player's line and the 50-retrace pause, then graphics, then text again.
    ASSERT_FALSE(run.host.frames.empty());
    EXPECT_FALSE(run.host.frames.front().graphics);
    size_t firstGraphics = 0;
    while (firstGraphics < run.host.frames.size() && !run.host.frames[firstGraphics].graphics) {
        ++firstGraphics;
    }
    EXPECT_GE(firstGraphics, 50u);
    EXPECT_LE(firstGraphics, 53u);
}

TEST(IntroSequence, RefusesWindowsBeforeTouchingAnything) {
    pc::Config c = Silent();
    c.windows = true;
    c.environment["ULTRASND"] = "240,1,1,5,5";
    IntroRun run(c);
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(run.host.output,
              "Hey! I've found an Ultrasound at 240h... You rule!\r\n"
              "Only DOS, NURT!\r\n");
    for (const auto& f : run.host.frames) EXPECT_FALSE(f.graphics);
    EXPECT_LT(run.m.Now(), pc::kSecond / 10);
}

// For each graphics frame, what shows in the letterbox and around it, row by row: whether each
// screen row is all black, whether the whole screen is white.
class GapHost : public pc::Host {
  public:
    struct Seen {
        std::bitset<200> lit;  // rows with any pixel that is not black
        bool white = true;     // every pixel white
    };
    void FrameDone(const pc::Frame& f) override {
        if (!f.graphics) return;
        Seen seen;
        for (int y = 0; y < 200; ++y) {
            for (int x = 0; x < 320; ++x) {
                const uint8_t* p = &f.rgb[3 * (320 * y + x)];
                seen.lit[y] = seen.lit[y] || p[0] || p[1] || p[2];
                seen.white = seen.white && p[0] == 255 && p[1] == 255 && p[2] == 255;
            }
        }
        frames.push_back(seen);
    }
    std::vector<Seen> frames;
};

// The gaps between the effects as a viewer sees them: the cleared letterbox shown after an effect,
// where the next effect's first picture would otherwise mix with the old one.
TEST(IntroSequence, EffectsStartFromAClearedLetterbox) {
    pc::Machine m(Silent());
    GapHost host;
    m.SetHost(&host);
    m.Run(intro::Main);
    const auto& frames = host.frames;
    ASSERT_GT(frames.size(), 6000u);
    const auto rows = [](const GapHost::Seen& s, int from, int to, bool lit) {
        for (int y = from; y <= to; ++y) {
            if (s.lit[y] != lit) return false;
        }
        return true;
    };
    const auto find = [&](size_t from, auto&& pred) {
        for (size_t k = from; k < frames.size(); ++k) {
            if (pred(frames[k])) return k;
        }
        return frames.size();
    };
    // Title cards, first run: the mode set's black screen flashes white all over, once; the flashes
    // before cards 2..4 leave the letters of the card still shown.
    const size_t firstFlash = find(0, [](const auto& s) { return s.white; });
    ASSERT_LE(firstFlash, 2u);
    for (size_t k = 0; k < firstFlash; ++k) EXPECT_TRUE(frames[k].lit.none()) << k;
    // Rainbow row wobble's first frame draws screen rows 162 and 163 only; above them the last
    // title card has been cleared away.
    const size_t rainbow = find(firstFlash, [&](const auto& s) {
        return rows(s, 0, 161, false) && rows(s, 162, 163, true) && rows(s, 164, 199, false);
    });
    ASSERT_LT(rainbow, frames.size());
    // Its wipe never reaches row 163; the gap blacks it out before Square plasma shows anything.
    const auto wiped = [&](const auto& s) {
        return rows(s, 0, 159, false) && s.lit[163] && rows(s, 164, 199, false);
    };
    size_t rainbowEnd = find(rainbow + 600, wiped);
    ASSERT_LT(rainbowEnd, frames.size());
    while (rainbowEnd + 1 < frames.size() && wiped(frames[rainbowEnd + 1])) ++rainbowEnd;
    EXPECT_TRUE(frames[rainbowEnd + 1].lit.none()) << rainbowEnd;
    // Dot tunnel draws over the whole screen; after it the letterbox is shown cleared while the
    // rows above and below still show its dots.
    const size_t tunnelGap = find(rainbowEnd, [&](const auto& s) {
        return rows(s, 36, 163, false) && s.lit[30] && s.lit[170];
    });
    EXPECT_LT(tunnelGap, frames.size());
    // The second run of Title cards flashes the whole screen white again, the first frame of its
    // kind since the first run: the letterbox it starts from shows nothing but colour 0.
    const size_t secondFlash = find(firstFlash + 1, [](const auto& s) { return s.white; });
    EXPECT_GT(secondFlash, tunnelGap);
    EXPECT_EQ(find(secondFlash + 1, [](const auto& s) { return s.white; }), frames.size());
    // After the second run nothing is cleared: the last graphics frame still shows title card 4.
    EXPECT_TRUE(rows(frames.back(), 0, 35, false) && rows(frames.back(), 164, 199, false));
    EXPECT_TRUE(frames.back().lit.any());
}

// A recording host that also keeps a hash of every frame's pixels.
class HashingHost : public testing_support::RecordingHost {
  public:
    HashingHost() : RecordingHost(false) {}
    void FrameDone(const pc::Frame& f) override {
        RecordingHost::FrameDone(f);
        // FNV-1a over 8-byte words, the tail byte by byte: any changed pixel changes it.
        uint64_t h = 14695981039346656037ull;
        size_t i = 0;
        for (; i + 8 <= f.rgb.size(); i += 8) {
            uint64_t w;
            std::memcpy(&w, f.rgb.data() + i, 8);
            h = (h ^ w) * 1099511628211ull;
        }
        for (; i < f.rgb.size(); ++i) h = (h ^ f.rgb[i]) * 1099511628211ull;
        hashes.push_back(h);
    }
    std::vector<uint64_t> hashes;
};

// Two runs of the intro on fresh machines show the same pictures, frame for frame, and end at
// the same picosecond.
TEST(IntroSequence, TwoRunsAreIdentical) {
    auto run = [](HashingHost& host) {
        pc::Config c = Silent();
        c.stdoutToHost = true;
        pc::Machine m(c);
        m.SetHost(&host);
        EXPECT_EQ(m.Run(intro::Main), 0);
        return m.Now();
    };
    HashingHost a, b;
    const pc::Time endA = run(a), endB = run(b);
    EXPECT_EQ(endA, endB);
    EXPECT_EQ(a.output, b.output);
    ASSERT_GT(a.hashes.size(), 1000u);
    ASSERT_EQ(a.hashes.size(), b.hashes.size());
    for (size_t i = 0; i < a.hashes.size(); ++i) {
        ASSERT_EQ(a.hashes[i], b.hashes[i]) << "frame " << a.frames[i].number;
    }
}

// With the module playing, the intro's mode sets and busy-waits never keep a timer interrupt
// from being served: over the whole run every edge of the timer reached a handler.
TEST(IntroSequence, EveryTimerEdgeOfTheRunIsServed) {
    pc::Config c;
    c.directory = VORTANE_SOURCE_DIR "/intro/music";
    c.environment["ULTRASND"] = "220,1,1,5,5";
    IntroRun run(c);
    EXPECT_EQ(run.code, 0);
    const uint64_t edges = run.m.pit().irqCount();
    EXPECT_GT(edges, 80'000u);  // some 89 s at about 1000 Hz, the music playing
    EXPECT_EQ(run.m.interruptsTaken(0), edges);
}

}  // namespace
