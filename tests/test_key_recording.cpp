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

#include "host/capture/capture.h"
#include "host/keys/key_script.h"
#include "host/keys/pc_keys.h"
#include "pc/keyboard.h"
#include "pc/machine.h"
#include "reader/screen.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using testing_support::TempDir;

using testing_support::ReadAll;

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
    rec.Add(5, 0x48, 0, false);
    rec.Add(5, 0x1E, 'A', false);  // two in one frame keep their order
    rec.Add(12, 0x4B, '4', true);
    rec.Add(3000, 0x01, 27, true);
    const std::string path = (dir.path() / "keys.txt").string();
    std::string error;
    ASSERT_TRUE(rec.Write(path, &error)) << error;
    std::istringstream written(ReadAll(path));
    std::string keyLines;
    for (std::string line; std::getline(written, line);) {
        if (line.rfind('#', 0) != 0) keyLines += line + "\n";  // past the comment lines
    }
    EXPECT_EQ(keyLines, "5:Up\n5:A\n12r:0x4B34\n3000r:Esc\n");

    std::vector<host::ScriptedKey> back;
    ASSERT_TRUE(host::ParseKeysOption(FileArgument(path), back, &error)) << error;
    ASSERT_EQ(back.size(), rec.keys().size());
    for (size_t i = 0; i < back.size(); ++i) {
        EXPECT_EQ(back[i].frame, rec.keys()[i].frame) << i;
        EXPECT_EQ(back[i].scanCode, rec.keys()[i].scanCode) << i;
        EXPECT_EQ(back[i].character, rec.keys()[i].character) << i;
        EXPECT_EQ(back[i].atRetrace, rec.keys()[i].atRetrace) << i;
    }

    // A seek back to frame 12 drops the keys from there on, its retrace's too; new ones follow.
    rec.KeepBefore(13);
    EXPECT_EQ(rec.keys().size(), 3u);
    rec.KeepBefore(12);
    rec.Add(20, 0x50, 0, true);
    ASSERT_EQ(rec.keys().size(), 3u);
    EXPECT_EQ(rec.keys()[2].frame, 20u);
    EXPECT_EQ(rec.keys()[1].character, 'A');
}

TEST(KeyScriptFile, TakesCommentsBlankLinesAndSeveralKeysALine) {
    TempDir dir;
    const fs::path path = dir.path() / "hand.txt";
    WriteAll(path, "# by hand\r\n\n 10:Down, 10r:Down # twice\n\t20:0x3b00\n");
    std::vector<host::ScriptedKey> keys;
    std::string error;
    ASSERT_TRUE(host::ParseKeysOption(FileArgument(path), keys, &error)) << error;
    ASSERT_EQ(keys.size(), 3u);
    EXPECT_EQ(keys[1].frame, 10u);
    EXPECT_EQ(keys[1].scanCode, 0x50);
    EXPECT_FALSE(keys[0].atRetrace);
    EXPECT_TRUE(keys[1].atRetrace);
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
        {"r:Up\n", "bad.txt:1: "},
        {"0r:Up\n", "bad.txt:1: "},
        {"10rr:Up\n", "bad.txt:1: "},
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
// the window gets them) and enter the machine as a frame is handed on, where the window passes
// them on, and the recording notes that point. With `atNextStart` they enter at the next frame's
// beginning instead, for comparison.
class Session : public pc::Host {
  public:
    struct Press {
        uint64_t frame;  // the frame handed on as the key comes
        int usage;
        unsigned modifiers;
    };
    Session(std::vector<Press> plan, uint64_t frames, bool atNextStart = false)
        : plan_(std::move(plan)), frames_(frames), atNextStart_(atNextStart) {}
    void FrameBegins(pc::Machine& m, uint64_t number) override {
        machine_ = &m;
        if (atNextStart_ && number > 1) Enter(number - 1, number, false);
        if (number > frames_) m.RequestQuit();
    }
    void FrameDone(const pc::Frame& f) override {
        if (f.number <= frames_) log += host::FrameLogLine(f) + "\n";
        if (!atNextStart_) Enter(f.number, f.number, true);
    }
    host::KeyRecording recording;
    std::string log;

  private:
    void Enter(uint64_t planned, uint64_t frame, bool atRetrace) {
        for (const Press& p : plan_) {
            if (p.frame != planned) continue;
            const auto key = host::PcKeyForUsage(p.usage, p.modifiers);
            machine_->keyboard().Press(key->scanCode, key->character);
            recording.Add(frame, key->scanCode, key->character, atRetrace);
        }
    }
    std::vector<Press> plan_;
    uint64_t frames_;
    bool atNextStart_;
    pc::Machine* machine_ = nullptr;
};

std::string RunSession(Session& session, const char* words) {
    pc::Config c;
    c.commandTail = words;
    c.stdoutToHost = true;
    pc::Machine m(c);
    m.SetHost(&session);
    try {
        m.Run(reader::Main);
    } catch (const pc::HostQuit&) {
    }
    return session.log;
}

int Capture(const std::vector<std::string>& args) {
    host::CaptureOptions o;
    std::string error;
    EXPECT_EQ(host::ParseCaptureArgs(args, o, &error), host::ParseResult::Run) << error;
    std::FILE* sink = std::fopen("/dev/null", "w");
    const int code = host::RunCapture(o, sink, sink);
    std::fclose(sink);
    return code;
}

constexpr uint64_t kFrames = 400;

// The info view scrolled and its status line switched; the game's bat sent left by the keypad (a
// key with no name in scripts), right by the arrow, with a shifted letter the game ignores.
const struct {
    const char* words;
    std::vector<Session::Press> plan;
} kSessions[] = {
    {"",
     {{30, host::usb::kDown, 0},
      {31, host::usb::kDown, 0},
      {90, host::usb::kKp8, host::mod::kNumLock},
      {150, host::usb::kG, 0},
      {200, host::usb::kB, host::mod::kShift}}},
    {" -poing",
     {{40, host::usb::kKp4, host::mod::kNumLock},
      {120, host::usb::kRight, 0},
      {121, host::usb::kP, host::mod::kShift},
      {250, host::usb::kLeft, 0}}},
};

TEST(KeyRecordingReplay, CaptureOfASessionsRecordingGivesItsFrames) {
    for (const auto& s : kSessions) {
        SCOPED_TRACE(s.words);
        Session session(s.plan, kFrames);
        const std::string live = RunSession(session, s.words);
        TempDir dir;
        const std::string keys = (dir.path() / "session.keys").string();
        std::string error;
        ASSERT_TRUE(session.recording.Write(keys, &error)) << error;
        const std::string out = dir.path().string();
        const std::string frames = std::to_string(kFrames);
        std::vector<std::string> args = {
            "--quiet",      "--clean-env", "--out",        out,    "--keys", FileArgument(keys),
            "--frames-log", "replay.log",  "--max-frames", frames, "reader"};
        if (*s.words) args.push_back(s.words + 1);
        Capture(args);
        EXPECT_EQ(std::count(live.begin(), live.end(), '\n'), kFrames);
        EXPECT_TRUE(ReadAll(dir.path() / "replay.log") == live);
        // The keys did change the frames.
        Session idle({}, kFrames);
        EXPECT_TRUE(RunSession(idle, s.words) != live);
    }
}

// The point in the frame matters: the reader looks for keys just after the retrace, so a key held
// back to the next frame's beginning shows a frame late.
TEST(KeyRecordingReplay, AKeyHeldToTheNextFramesStartShowsAFrameLate) {
    Session atRetrace({{30, host::usb::kDown, 0}}, 60);
    Session atStart({{30, host::usb::kDown, 0}}, 60, true);
    std::istringstream retrace(RunSession(atRetrace, "")), start(RunSession(atStart, ""));
    std::vector<std::string> a, b;
    for (std::string line; std::getline(retrace, line);) a.push_back(line.substr(line.rfind(' ')));
    for (std::string line; std::getline(start, line);) b.push_back(line.substr(line.rfind(' ')));
    ASSERT_EQ(a.size(), 60u);
    ASSERT_EQ(b.size(), 60u);
    size_t first = 0;
    while (first < a.size() && a[first] == b[first]) ++first;
    ASSERT_LT(first, a.size()) << "the key changed nothing";
    EXPECT_GE(first, 30u);  // nothing before the key
    for (size_t i = first; i + 1 < a.size() && i < first + 5; ++i) {
        EXPECT_EQ(b[i + 1], a[i]) << "frame " << i + 1;
    }
}

}  // namespace
