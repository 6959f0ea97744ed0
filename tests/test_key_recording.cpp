// Key scripts and recordings: naming every key a session can send, the script file, and a
// session's keys replayed by capture giving the session's frames.
// links: host_lib intro_lib reader_lib pc_lib
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "host/capture.h"
#include "host/key_script.h"
#include "host/pc_keys.h"
#include "pc/keyboard.h"
#include "pc/machine.h"
#include "reader/screen.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using testing_support::TempDir;

std::string ReadAll(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

void WriteAll(const fs::path& p, const std::string& text) {
    std::ofstream(p, std::ios::binary) << text;
}

// "@FILE", as --keys takes a script file.
std::string FileArgument(const fs::path& p) {
    std::string arg = "@";
    arg += p.string();
    return arg;
}

TEST(KeyNames, NamedKeysByNameOthersAsTheBiosWord) {
    const struct {
        uint8_t scan, character;
        const char* name;
    } cases[] = {
        {0x48, 0, "Up"},        {0x01, 27, "Esc"}, {0x1C, 13, "Enter"}, {0x39, ' ', "Space"},
        {0x1E, 'a', "a"},       {0x1E, 'A', "A"},  {0x0B, '0', "0"},    {0x3B, 0, "0x3B00"},  // F1
        {0x4B, '4', "0x4B34"},   // keypad 4 with Num Lock: Left's scan code with a digit
        {0x1E, 0x01, "0x1E01"},  // Ctrl+A
        {0x02, '!', "0x0221"},   // Shift+1: a character no single-letter name reads back
    };
    for (const auto& c : cases) {
        EXPECT_EQ(host::KeyName(c.scan, c.character), c.name);
    }
}

// Whatever the live window can send the PC (every key position, with and without the modifiers
// and locks) is written so that a script reads back that same key.
TEST(KeyNames, EveryKeyASessionSendsReadsBackAsItself) {
    const unsigned modifierSets[] = {0,
                                     host::mod::kShift,
                                     host::mod::kCtrl,
                                     host::mod::kAlt,
                                     host::mod::kCapsLock,
                                     host::mod::kNumLock,
                                     host::mod::kShift | host::mod::kNumLock};
    int keys = 0;
    for (int usage = 0; usage < 0x100; ++usage) {
        for (unsigned mods : modifierSets) {
            const auto key = host::PcKeyForUsage(usage, mods);
            if (!key) continue;
            ++keys;
            const std::string item = "7:" + host::KeyName(key->scanCode, key->character);
            std::vector<host::ScriptedKey> parsed;
            std::string error;
            ASSERT_TRUE(host::ParseKeyScript(item, parsed, &error)) << item << ": " << error;
            ASSERT_EQ(parsed.size(), 1u);
            EXPECT_EQ(parsed[0].frame, 7u);
            EXPECT_EQ(parsed[0].scanCode, key->scanCode) << item;
            EXPECT_EQ(parsed[0].character, key->character) << item;
        }
    }
    EXPECT_GT(keys, 100);  // the table was really walked
}

TEST(KeyScriptFile, ARecordingReadsBackAsItsKeysInOrder) {
    TempDir dir;
    host::KeyRecording rec;
    rec.Add(5, 0x48, 0);
    rec.Add(5, 0x1E, 'A');  // two in one frame keep their order
    rec.Add(12, 0x4B, '4');
    rec.Add(3000, 0x01, 27);
    const std::string path = (dir.path() / "keys.txt").string();
    std::string error;
    ASSERT_TRUE(rec.Write(path, &error)) << error;
    EXPECT_EQ(ReadAll(path).substr(ReadAll(path).find('\n') + 1),
              "5:Up\n5:A\n12:0x4B34\n3000:Esc\n");

    std::vector<host::ScriptedKey> back;
    ASSERT_TRUE(host::ParseKeysOption(FileArgument(path), back, &error)) << error;
    ASSERT_EQ(back.size(), rec.keys().size());
    for (size_t i = 0; i < back.size(); ++i) {
        EXPECT_EQ(back[i].frame, rec.keys()[i].frame) << i;
        EXPECT_EQ(back[i].scanCode, rec.keys()[i].scanCode) << i;
        EXPECT_EQ(back[i].character, rec.keys()[i].character) << i;
    }

    // A seek back to frame 12 drops the keys from there on; new ones follow.
    rec.KeepBefore(12);
    rec.Add(20, 0x50, 0);
    ASSERT_EQ(rec.keys().size(), 3u);
    EXPECT_EQ(rec.keys()[2].frame, 20u);
    EXPECT_EQ(rec.keys()[1].character, 'A');
}

TEST(KeyScriptFile, TakesCommentsBlankLinesAndSeveralKeysALine) {
    TempDir dir;
    const fs::path path = dir.path() / "hand.txt";
    WriteAll(path, "# by hand\r\n\n 10:Down, 10:Down # twice\n\t20:0x3b00\n");
    std::vector<host::ScriptedKey> keys;
    std::string error;
    ASSERT_TRUE(host::ParseKeysOption(FileArgument(path), keys, &error)) << error;
    ASSERT_EQ(keys.size(), 3u);
    EXPECT_EQ(keys[1].frame, 10u);
    EXPECT_EQ(keys[1].scanCode, 0x50);
    EXPECT_EQ(keys[2].scanCode, 0x3B);
    EXPECT_EQ(keys[2].character, 0);
}

TEST(KeyScriptFile, BadFilesAndLinesAreNamed) {
    TempDir dir;
    const struct {
        const char* text;  // nullptr: no file at all
        const char* said;
    } cases[] = {
        {nullptr, "cannot read"},
        {"10:Up\n\n11:F1\n", "bad.txt:3: "},  // line numbers count blank lines
        {"10:0x4B3\n", "bad.txt:1: "},        // a key word has four hex digits
        {"10:0x4B3G\n", "bad.txt:1: "},
        {"0:Up\n", "bad.txt:1: "},
        {"10 Up\n", "bad.txt:1: "},
    };
    for (const auto& c : cases) {
        const fs::path path = dir.path() / "bad.txt";
        fs::remove(path);
        if (c.text) WriteAll(path, c.text);
        std::vector<host::ScriptedKey> keys;
        std::string error;
        EXPECT_FALSE(host::ParseKeysOption(FileArgument(path), keys, &error)) << c.said;
        EXPECT_NE(error.find(c.said), std::string::npos) << error;
    }
}

// A stand-in for a live session: keys come from the keyboard (here a plan of key positions, as
// the window gets them) and enter the machine as a frame begins, where the recording says.
class Session : public pc::Host {
  public:
    struct Press {
        uint64_t frame;
        int usage;
        unsigned modifiers;
    };
    Session(std::vector<Press> plan, uint64_t frames) : plan_(std::move(plan)), frames_(frames) {}
    void FrameBegins(pc::Machine& m, uint64_t number) override {
        for (const Press& p : plan_) {
            if (p.frame != number) continue;
            const auto key = host::PcKeyForUsage(p.usage, p.modifiers);
            m.keyboard().Press(key->scanCode, key->character);
            recording.Add(number, key->scanCode, key->character);
        }
        if (number > frames_) m.RequestQuit();
    }
    void FrameDone(const pc::Frame& f) override {
        if (f.number <= frames_) log += host::FrameLogLine(f) + "\n";
    }
    host::KeyRecording recording;
    std::string log;

  private:
    std::vector<Press> plan_;
    uint64_t frames_;
};

int Capture(const std::vector<std::string>& args) {
    host::CaptureOptions o;
    std::string error;
    EXPECT_EQ(host::ParseCaptureArgs(args, o, &error), host::ParseResult::Run) << error;
    std::FILE* sink = std::fopen("/dev/null", "w");
    const int code = host::RunCapture(o, sink, sink);
    std::fclose(sink);
    return code;
}

TEST(KeyRecordingReplay, CaptureOfASessionsRecordingGivesItsFrames) {
    // The game, with the bat sent left by the keypad (a key with no name in scripts), right by
    // the arrow, and a shifted letter the game ignores.
    constexpr uint64_t kFrames = 400;
    Session session({{40, host::usb::kKp4, host::mod::kNumLock},
                     {120, host::usb::kRight, 0},
                     {121, host::usb::kP, host::mod::kShift},
                     {250, host::usb::kLeft, 0}},
                    kFrames);
    {
        pc::Config c;
        c.commandTail = " -poing";
        c.stdoutToHost = true;
        pc::Machine m(c);
        m.SetHost(&session);
        try {
            m.Run(reader::Main);
        } catch (const pc::HostQuit&) {
        }
    }
    TempDir dir;
    const std::string keys = (dir.path() / "session.keys").string();
    std::string error;
    ASSERT_TRUE(session.recording.Write(keys, &error)) << error;
    const std::string out = dir.path().string();
    const std::string frames = std::to_string(kFrames);
    Capture({"--quiet", "--clean-env", "--out", out, "--keys", FileArgument(keys), "--frames-log",
             "replay.log", "--max-frames", frames, "reader", "-poing"});
    Capture({"--quiet", "--clean-env", "--out", out, "--frames-log", "nokeys.log", "--max-frames",
             frames, "reader", "-poing"});
    const std::string replay = ReadAll(dir.path() / "replay.log");
    EXPECT_EQ(std::count(session.log.begin(), session.log.end(), '\n'), kFrames);
    EXPECT_EQ(replay, session.log);
    // The keys did move the bat: without them the frames differ.
    EXPECT_NE(ReadAll(dir.path() / "nokeys.log"), session.log);
}

}  // namespace
