// The intro as a whole: start-up checks, the sequence, and the end in text mode.
// links: intro_lib pc_lib
#include <gtest/gtest.h>

#include <filesystem>

#include "intro/intro.h"
#include "pc/bios.h"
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

TEST(IntroSequence, TwoRunsAreIdentical) {
    IntroRun a, b;
    EXPECT_EQ(a.m.Now(), b.m.Now());
    EXPECT_EQ(a.host.frames.size(), b.host.frames.size());
}

}  // namespace
