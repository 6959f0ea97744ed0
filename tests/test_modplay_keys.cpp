// links: modplay_lib host_lib intro_lib reader_lib pc_lib z
// The live player's keys: bytes a terminal sends, one sequence split anywhere, Esc alone.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "host/modplay/keys.h"

namespace {

using modplay::Command;
using modplay::KeyDecoder;
using modplay::KeyPress;

std::vector<KeyPress> Decode(const std::string& bytes) {
    KeyDecoder d;
    std::vector<KeyPress> out;
    d.Feed(bytes, out);
    d.Quiet(out);
    return out;
}

TEST(ModplayKeys, BytesBecomeCommands) {
    struct Case {
        const char* name;
        std::string bytes;
        std::vector<KeyPress> want;
    };
    const std::vector<Case> cases = {
        {"space", " ", {{Command::Pause}}},
        {"arrows",
         "\x1b[C\x1b[D\x1b[A\x1b[B",
         {{Command::Forward}, {Command::Back}, {Command::NextFile}, {Command::PreviousFile}}},
        {"application-mode arrows", "\x1bOC\x1bOD", {{Command::Forward}, {Command::Back}}},
        {"arrow with Ctrl", "\x1b[1;5C", {{Command::Forward}}},
        {"letters",
         "npnPNlLiIqQ",
         {{Command::NextFile},
          {Command::PreviousFile},
          {Command::NextFile},
          {Command::PreviousFile},
          {Command::NextFile},
          {Command::ToggleLoop},
          {Command::ToggleLoop},
          {Command::ShowSamples},
          {Command::ShowSamples},
          {Command::Quit},
          {Command::Quit}}},
        {"volume",
         "+=-_",
         {{Command::VolumeUp}, {Command::VolumeUp}, {Command::VolumeDown}, {Command::VolumeDown}}},
        {"channels, then 0 for all",
         "1580",
         {{Command::Mute, 0}, {Command::Mute, 4}, {Command::Mute, 7}, {Command::UnmuteAll}}},
        {"Esc alone", "\x1b", {{Command::Quit}}},
        {"Esc twice", "\x1b\x1b", {{Command::Quit}, {Command::Quit}}},
        {"Esc then a key (Alt+key)", "\x1bl", {{Command::ToggleLoop}}},
        // Page Up, F5: sequences that are no command leave nothing, and what follows is read.
        {"other sequences", "\x1b[5~\x1b[15~ ", {{Command::Pause}}},
        {"letters that are no command", "xyz\r\n9", {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Decode(c.bytes), c.want) << c.name;
    }
}

TEST(ModplayKeys, SequenceSplitBetweenReadsIsOneKey) {
    const std::string right = "\x1b[1;5C";
    for (size_t cut = 1; cut < right.size(); ++cut) {
        KeyDecoder d;
        std::vector<KeyPress> out;
        d.Feed(right.substr(0, cut), out);
        EXPECT_TRUE(out.empty()) << "cut at " << cut;
        EXPECT_TRUE(d.pending());
        d.Feed(right.substr(cut), out);
        EXPECT_EQ(out, (std::vector<KeyPress>{{Command::Forward}})) << "cut at " << cut;
        EXPECT_FALSE(d.pending());
    }
}

// Through a pipe as from the terminal: Esc that waits for nothing more is Esc; an arrow whose
// bytes come in two writes is still the arrow.
TEST(ModplayKeys, ReadKeysWaitsOutALoneEsc) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    KeyDecoder d;
    EXPECT_TRUE(modplay::ReadKeys(fds[0], d, 0).empty());

    ASSERT_EQ(write(fds[1], "\x1b", 1), 1);
    EXPECT_EQ(modplay::ReadKeys(fds[0], d, 0), (std::vector<KeyPress>{{Command::Quit}}));
    EXPECT_FALSE(d.pending());

    ASSERT_EQ(write(fds[1], "\x1b[", 2), 2);
    std::vector<KeyPress> first = modplay::ReadKeys(fds[0], d, 0);  // the rest never came
    EXPECT_TRUE(first.empty());
    ASSERT_EQ(write(fds[1], "\x1b[", 2), 2);
    ASSERT_EQ(write(fds[1], "D q", 3), 3);
    EXPECT_EQ(modplay::ReadKeys(fds[0], d, 0),
              (std::vector<KeyPress>{{Command::Back}, {Command::Pause}, {Command::Quit}}));
    close(fds[0]);
    close(fds[1]);
}

}  // namespace
