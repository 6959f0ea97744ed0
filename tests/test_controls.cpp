// The viewer's keys: which key does what in which program, and that none of them takes a key the
// reader or the game reads.
// links: host_lib pc_lib
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "host/keys/controls.h"
#include "host/keys/pc_keys.h"

namespace {

using host::Control;
using host::ControlFor;
namespace usb = host::usb;
namespace mod = host::mod;

constexpr Control kLastControl = Control::Screenshot;

// Every modifier and lock state a key can come with.
std::vector<unsigned> AllModifiers() {
    std::vector<unsigned> all;
    for (unsigned m = 0; m < 32; ++m) all.push_back(m);
    return all;
}

bool IsFunctionKey(int usage) {
    return usage >= usb::kF1 && usage <= usb::kF12;
}

TEST(Controls, TheReaderAndTheGameKeepEveryKeyButTheFunctionKeys) {
    for (int usage = 0; usage < 0x100; ++usage) {
        for (unsigned m : AllModifiers()) {
            if (IsFunctionKey(usage)) continue;
            // Alt+Enter is the window's full-screen key in every program, as it always was.
            if (usage == usb::kReturn && (m & mod::kAlt)) continue;
            EXPECT_FALSE(ControlFor(usage, m, true)) << "usage " << usage << " modifiers " << m;
        }
    }
    // The keys the reader and the game act on, named: all theirs.
    for (int usage : {usb::kUp, usb::kDown, usb::kLeft, usb::kRight, usb::kEscape, usb::kB, usb::kN,
                      usb::kG, usb::kKp8, usb::kKp2, usb::kSpace, usb::kReturn}) {
        EXPECT_FALSE(ControlFor(usage, 0, true)) << usage;
    }
}

// The function-key set is the same in every program: each control has a key in the reader, and
// that key does the same in the intro.
TEST(Controls, EveryControlHasOneFunctionKeyInEveryProgram) {
    std::set<int> found;
    for (int usage = 0; usage < 0x100; ++usage) {
        for (unsigned m : {0u, unsigned{mod::kShift}, unsigned{mod::kAlt}}) {
            const auto reader = ControlFor(usage, m, true);
            if (!reader) continue;
            const auto intro = ControlFor(usage, m, false);
            ASSERT_TRUE(intro) << usage;
            EXPECT_EQ(intro->control, reader->control) << usage;
            found.insert(static_cast<int>(reader->control));
        }
    }
    for (int c = 0; c <= static_cast<int>(kLastControl); ++c) {
        // The tenths are the intro's digits; in the reader the chapters and seeks cover them.
        if (static_cast<Control>(c) == Control::ToTenth) continue;
        EXPECT_TRUE(found.count(c)) << "control " << c << " has no key in the reader";
    }
}

TEST(Controls, TheIntroAlsoHasAVideoPlayersKeysAndEscQuits) {
    const struct {
        int usage;
        unsigned modifiers;
        Control control;
        int value;
        bool whileHeld;
    } cases[] = {
        {usb::kEscape, 0, Control::Quit, 0, false},
        {usb::kSpace, 0, Control::PauseResume, 0, false},
        {usb::kSpace, mod::kNumLock | mod::kCapsLock, Control::PauseResume, 0, false},
        {usb::kRight, 0, Control::Forward5Seconds, 0, false},
        {usb::kLeft, 0, Control::Back5Seconds, 0, false},
        {usb::kUp, 0, Control::Forward1Minute, 0, false},
        {usb::kPageDown, 0, Control::NextChapter, 0, false},
        {usb::kPageUp, 0, Control::PreviousChapter, 0, false},
        {usb::kHome, 0, Control::ToStart, 0, false},
        {usb::kDigit0, 0, Control::ToTenth, 0, false},
        {usb::kDigit5, 0, Control::ToTenth, 5, false},
        {usb::kDigit9, 0, Control::ToTenth, 9, false},
        {usb::kTab, 0, Control::FastForward, 0, true},
        {usb::kF10, 0, Control::FastForward, 0, true},
        {usb::kBackspace, 0, Control::Rewind, 0, false},
        {usb::kF4, mod::kShift, Control::StepBack, 0, false},
        {usb::kF4, mod::kAlt, Control::Quit, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.usage);
        const auto action = ControlFor(c.usage, c.modifiers, false);
        ASSERT_TRUE(action);
        EXPECT_EQ(action->control, c.control);
        EXPECT_EQ(action->value, c.value);
        EXPECT_EQ(action->whileHeld, c.whileHeld);
    }
    // A modifier the binding does not name makes another key: Ctrl+Space is not pause.
    EXPECT_FALSE(ControlFor(usb::kSpace, mod::kCtrl, false));
    EXPECT_FALSE(ControlFor(usb::kDigit5, mod::kShift, false));
    // Quit in the reader is Alt+F4 (its Esc is its own).
    EXPECT_EQ(ControlFor(usb::kF4, mod::kAlt, true)->control, Control::Quit);
    EXPECT_FALSE(ControlFor(usb::kEscape, 0, true));
}

std::string Keys(const std::vector<host::HelpLine>& lines, const std::string& what) {
    for (const auto& l : lines) {
        if (l.what == what) return l.keys;
    }
    return "(no line)";
}

TEST(Controls, HelpNamesEachKeyOnceOnTheLineOfWhatItDoes) {
    const auto intro = host::HelpLines(false);
    const auto reader = host::HelpLines(true);
    EXPECT_EQ(Keys(intro, "pause, play"), "F3, Space, K");
    EXPECT_EQ(Keys(reader, "pause, play"), "F3");
    EXPECT_EQ(Keys(intro, "to 0%, 10% ... 90% of the run"), "0-9");
    EXPECT_EQ(Keys(reader, "to 0%, 10% ... 90% of the run"), "(no line)");
    EXPECT_EQ(Keys(intro, "quit"), "Alt+F4, Esc, Q");
    EXPECT_EQ(Keys(reader, "full screen"), "F11, Alt+Enter");
    // The same things in the same order in both, the reader's with fewer keys.
    ASSERT_EQ(intro.size(), reader.size() + 1);
    for (size_t i = 0; i < reader.size(); ++i) {
        EXPECT_EQ(intro[i].what, reader[i].what);
        EXPECT_EQ(intro[i].keys.rfind(reader[i].keys, 0), 0u) << intro[i].keys;
    }
}

// The README's Controls section names every key of the help panel.
TEST(Controls, TheReadmeDocumentsEveryKey) {
    std::ifstream f(std::string(VORTANE_SOURCE_DIR) + "/README.md");
    std::stringstream s;
    s << f.rdbuf();
    const std::string readme = s.str();
    const size_t from = readme.find("\n## Controls");
    ASSERT_NE(from, std::string::npos);
    const std::string section = readme.substr(from, readme.find("\n## ", from + 1) - from);
    for (const auto& line : host::HelpLines(false)) {
        size_t start = 0;
        while (start <= line.keys.size()) {
            size_t end = line.keys.find(", ", start);
            if (end == std::string::npos) end = line.keys.size();
            std::string key = "`";
            key.append(line.keys, start, end - start);
            key += '`';
            EXPECT_NE(section.find(key), std::string::npos) << key << " (" << line.what << ")";
            start = end + 2;
        }
    }
}

}  // namespace
