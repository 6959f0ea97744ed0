// links: host_lib intro_lib reader_lib pc_lib
// Key scripts as a careless or hostile user gives them: each bad item said once with what is
// wrong, bytes that are not text escaped, keys out of order refused, and files bounded so that a
// device or an endless pipe is refused at once.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "host/keys/key_script.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using testing_support::TempDir;

struct Parsed {
    bool ok;
    std::vector<host::ScriptedKey> keys;
    std::string error;
};

// "@FILE", as --keys takes a file (built up rather than added to a literal, which GCC 12 warns of
// as a possible overlap).
std::string FileArgument(const std::string& path) {
    std::string arg = "@";
    arg += path;
    return arg;
}

Parsed Parse(const std::string& script) {
    Parsed p;
    p.ok = host::ParseKeysOption(script, p.keys, &p.error);
    return p;
}

TEST(KeyScriptItems, TheLastFramesAcceptedAndTheFirstRefused) {
    const std::string last = std::to_string(host::kMaxRunFrame);
    const std::string past = std::to_string(host::kMaxRunFrame + 1);
    const struct {
        std::string script;
        bool ok;
    } cases[] = {
        {"1:Esc", true},
        {"0:Esc", false},
        {"1r:Esc", true},
        {"0r:Esc", false},
        {last + ":Esc", true},
        {past + ":Esc", false},
        {last + "r:Esc", true},
        {past + "r:Esc", false},
        {"18446744073709551616:Esc", false},  // past 64 bits
        {"0x10:Esc", false},                  // one number grammar: digits alone
        {"+5:Esc", false},
        {"5:0xFFFF", true},  // the BIOS key word's whole range
        {"5:0x0000", true},
        {"5:0x10000", false},
        {"5:0xFFF", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        const Parsed p = Parse(c.script);
        EXPECT_EQ(p.ok, c.ok) << p.error;
    }
    EXPECT_EQ(Parse(last + "r:0xFFFF").keys.at(0).frame, host::kMaxRunFrame);
}

TEST(KeyScriptItems, ABadItemIsSaidOnceWithWhatIsWrong) {
    const struct {
        std::string script;
        std::string said;  // the whole message
    } cases[] = {
        {"X", "bad key script \"X\": expected FRAME:KEY (FRAMEr:KEY at the frame's retrace)"},
        {"10:Up,,20:Down", "bad key script item 2 \"\": empty (a comma too many?)"},
        {"10:Up,", "bad key script item 2 \"\": empty (a comma too many?)"},
        {"10:F1",
         "bad key script \"10:F1\": no key \"F1\": a letter, a digit, Up, Down, Left, Right, "
         "Esc, Enter, Space or a BIOS key word 0xSSCC"},
        {"x:Up",
         "bad key script \"x:Up\": the frame is a whole number from 1 to 70100000, with r after "
         "it for the frame's retrace"},
        // Control bytes and bytes past ASCII are escaped, not sent to the terminal.
        {std::string("10:\x01\x1b[2J\xff", 9),
         "bad key script \"10:\\x01\\x1B[2J\\xFF\": no key \"\\x01\\x1B[2J\\xFF\": a letter, a "
         "digit, Up, Down, Left, Right, Esc, Enter, Space or a BIOS key word 0xSSCC"},
        // A long item is cut short in the message.
        {"1:" + std::string(100, 'q'),
         "bad key script \"1:" + std::string(38, 'q') + "...\": no key \"" + std::string(40, 'q') +
             "...\": a letter, a digit, Up, Down, Left, Right, Esc, Enter, Space or a BIOS key "
             "word 0xSSCC"},
        {"30:Down,10:Up",
         "bad key script item 2 \"10:Up\": goes back to frame 10 after 30: a script's keys go "
         "in the order of their frames"},
        {"10r:Down,10:Up",
         "bad key script item 2 \"10:Up\": goes back to frame 10 after 10r: a script's keys go "
         "in the order of their frames"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        const Parsed p = Parse(c.script);
        EXPECT_FALSE(p.ok);
        EXPECT_EQ(p.error, c.said);
    }
    // In order: the same frame again, its retrace after its start.
    const Parsed fine = Parse("10:Up, 10:Down,10r:Up,11:Esc");
    ASSERT_TRUE(fine.ok) << fine.error;
    EXPECT_EQ(fine.keys.size(), 4u);
}

class KeyScriptFiles : public ::testing::Test {
  protected:
    std::string Write(const std::string& text) {
        std::ofstream(path_, std::ios::binary) << text;
        return FileArgument(path_.string());
    }
    TempDir dir_;
    fs::path path_ = dir_.path() / "keys.txt";
};

TEST_F(KeyScriptFiles, ABackwardRecordingIsRefusedAtItsLine) {
    const Parsed p = Parse(Write("# keys\n30:Down\n10:Up\n"));
    EXPECT_FALSE(p.ok);
    EXPECT_EQ(p.error, path_.string() +
                           ":3: bad key script \"10:Up\": goes back to frame 10 after 30: a "
                           "script's keys go in the order of their frames");
    // Keys given by a second --keys are a script of their own.
    std::vector<host::ScriptedKey> keys;
    std::string error;
    ASSERT_TRUE(host::ParseKeysOption("100:Up", keys, &error));
    EXPECT_TRUE(host::ParseKeysOption(Write("10:Up\n"), keys, &error)) << error;
}

TEST_F(KeyScriptFiles, SizeAndLineLengthAreBoundedToTheByte) {
    // A comment line of exactly the longest length, and one byte more.
    const std::string longest = "1:Up #" + std::string(host::kMaxKeyScriptLine - 6, 'x');
    ASSERT_EQ(longest.size(), host::kMaxKeyScriptLine);
    EXPECT_TRUE(Parse(Write(longest + "\n2:Up\n")).ok);
    const Parsed tooLong = Parse(Write("1:Up\n" + longest + "x\n"));
    EXPECT_FALSE(tooLong.ok);
    EXPECT_EQ(tooLong.error, path_.string() +
                                 ":2: a line of more than 65536 bytes, far more than any key "
                                 "script has");

    // A file of exactly the largest size, in comment lines, and one byte more.
    std::string big;
    const std::string line = "# " + std::string(1000, '.') + "\n";
    while (big.size() + line.size() <= host::kMaxKeyScriptBytes) big += line;
    big += std::string(host::kMaxKeyScriptBytes - big.size() - 5, '#') + "\n1:Up";
    ASSERT_EQ(big.size(), host::kMaxKeyScriptBytes);
    const Parsed whole = Parse(Write(big));
    EXPECT_TRUE(whole.ok) << whole.error;
    EXPECT_EQ(whole.keys.size(), 1u);
    const Parsed tooBig = Parse(Write(big + "\n"));
    EXPECT_FALSE(tooBig.ok);
    EXPECT_EQ(tooBig.error, "cannot read the key script " + path_.string() +
                                ": more than 16 MiB, far more than any key script");
}

TEST_F(KeyScriptFiles, DevicesAndEndlessPipesAreRefusedAtOnce) {
    const struct {
        std::string path;
        std::string said;
    } cases[] = {
        {"/dev/zero", "cannot read the key script /dev/zero: a device, not a file"},
        {"/dev/null", "cannot read the key script /dev/null: a device, not a file"},
        {dir_.path().string(),
         "cannot read the key script " + dir_.path().string() + ": a directory"},
        {(dir_.path() / "none").string(), "cannot read the key script " +
                                              (dir_.path() / "none").string() +
                                              ": No such file or directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const Parsed p = Parse(FileArgument(c.path));
        EXPECT_FALSE(p.ok);
        EXPECT_EQ(p.error, c.said);
    }

    // A pipe is read as far as the bound: an endless one is refused there, a short one read.
    const fs::path fifo = dir_.path() / "fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::signal(SIGPIPE, SIG_IGN);
    for (const bool endless : {true, false}) {
        SCOPED_TRACE(endless ? "endless" : "short");
        const pid_t writer = fork();
        ASSERT_GE(writer, 0);
        if (writer == 0) {
            std::FILE* f = std::fopen(fifo.c_str(), "w");
            const char text[] = "5:Up\n";
            do {
                if (std::fwrite(text, 1, sizeof text - 1, f) != sizeof text - 1) break;
            } while (endless);
            std::fclose(f);
            _exit(0);
        }
        const Parsed p = Parse(FileArgument(fifo.string()));
        EXPECT_EQ(p.ok, !endless) << p.error;
        if (endless) {
            EXPECT_NE(p.error.find("more than 16 MiB"), std::string::npos) << p.error;
        }
        kill(writer, SIGKILL);  // the endless writer, still writing into the closed pipe
        waitpid(writer, nullptr, 0);
    }
}

}  // namespace
