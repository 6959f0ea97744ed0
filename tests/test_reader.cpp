// The reader's start-up, command line, Windows refusal, screen operations and closing screens.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "pc/bios.h"
#include "pc/dos.h"
#include "pc/keyboard.h"
#include "pc/machine.h"
#include "pc/vga.h"
#include "reader/command_line.h"
#include "reader/images.h"
#include "reader/info_view.h"
#include "reader/screen.h"

namespace {

using pc::Machine;

// Presses keys at the start of given frames, notes whether the info view's banner was ever on
// the status line, and asks the machine to quit when a run goes on too long.
class KeyHost : public pc::Host {
  public:
    std::map<uint64_t, uint8_t> keys;  // frame number -> scan code
    uint64_t quitAt = 600;
    bool sawBanner = false;
    uint64_t frames = 0;

    void FrameBegins(Machine& m, uint64_t number) override {
        frames = number;
        if (auto it = keys.find(number); it != keys.end()) m.keyboard().Press(it->second, 0);
        if (number >= quitAt) m.RequestQuit();
        const uint8_t* row0 = m.vga().textMemory();
        bool banner = true;
        for (size_t i = 0; i < reader::MainBanner.size(); ++i) {
            if (row0[2 * i] != static_cast<uint8_t>(reader::MainBanner[i])) banner = false;
        }
        sawBanner = sawBanner || banner;
    }
};

struct RunResult {
    int exitCode = -1;
    bool quit = false;  // the run had to be stopped from outside
};

RunResult RunReader(Machine& m, KeyHost& host) {
    m.SetHost(&host);
    RunResult result;
    try {
        result.exitCode = m.Run(reader::Main);
    } catch (const pc::HostQuit&) {
        result.quit = true;
    }
    return result;
}

Machine MakeMachine(const std::string& tail, bool windows = false) {
    pc::Config config;
    config.commandTail = tail;
    config.windows = windows;
    return Machine(config);
}

std::string RowText(Machine& m, int row) {
    std::string s;
    for (int c = 0; c < 80; ++c) s += static_cast<char>(m.vga().textMemory()[row * 160 + c * 2]);
    return s;
}

// The text buffer's 25 rows hold `image` from row 0 and blank cells (20h, 07h) below it.
template <size_t N>
void ExpectScreenIs(Machine& m, const std::array<uint8_t, N>& image) {
    const uint8_t* text = m.vga().textMemory();
    EXPECT_EQ(std::memcmp(text, image.data(), N), 0);
    for (size_t i = N; i < 25 * 160; i += 2) {
        ASSERT_EQ(text[i], 0x20) << "cell " << i / 2;
        ASSERT_EQ(text[i + 1], 0x07) << "cell " << i / 2;
    }
}

TEST(CommandLine, FirstWordCutToSixAndUpperCased) {
    struct Case {
        const char* tail;
        const char* word;
    };
    const Case cases[] = {
        {"", ""},
        {"   \t ", ""},
        {" -bliep", "-BLIEP"},
        {" -Bliep", "-BLIEP"},
        {" -BLIEPER", "-BLIEP"},
        {"\t-poingpoing -bliep", "-POING"},
        {" -POING -BLIEP", "-POING"},
        {" -BLIEP -POING", "-BLIEP"},
        {" /BLIEP", "/BLIEP"},
        {" BLIEP", "BLIEP"},
        {" -bl\x01iep", "-BL"},         // any code up to 20h separates words
        {" -\xe9t\xe9", "-\xe9T\xe9"},  // only a to z change case
        {" -b\r", "-B"},
    };
    for (const Case& c : cases) EXPECT_EQ(reader::FirstSwitch(c.tail), c.word) << c.tail;
}

// What a whole run does with each first word.
TEST(StartUp, SwitchesChooseTheClosingScreenOrTheGame) {
    enum class Outcome { Exit, Bliep, Game };
    struct Case {
        const char* tail;
        Outcome outcome;
    };
    const Case cases[] = {
        {"", Outcome::Exit},
        {" -bliep", Outcome::Bliep},
        {" -Bliep", Outcome::Bliep},
        {" -BLIEPER", Outcome::Bliep},
        {" /BLIEP", Outcome::Exit},
        {" BLIEP", Outcome::Exit},
        {" -BLIEP -POING", Outcome::Bliep},
        {" -poing", Outcome::Game},
        {" -PoInGeR -BLIEP", Outcome::Game},
        {" -BLIE", Outcome::Exit},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tail);
        Machine m = MakeMachine(c.tail);
        KeyHost host;
        host.keys[4] = pc::scan::kEscape;
        host.quitAt = 60;
        RunResult result = RunReader(m, host);
        if (c.outcome == Outcome::Game) {
            // The game runs instead of the view: the banner never shows, and at frame 60 the
            // game is still in its first pause (Escape thrown away), its bottom row on screen.
            EXPECT_FALSE(host.sawBanner);
            EXPECT_TRUE(result.quit);
            EXPECT_EQ(m.vga().textLines(), 350);
            EXPECT_EQ(RowText(m, 24).substr(35, 7), "Zapbrik");
            EXPECT_EQ(RowText(m, 11).substr(36, 6), "Level:");
            continue;
        }
        ASSERT_FALSE(result.quit);
        EXPECT_EQ(result.exitCode, 0);
        EXPECT_TRUE(host.sawBanner);
        EXPECT_EQ(m.vga().textLines(), 400);
        EXPECT_EQ(m.vga().crtc(pc::Vga::kCrtcPresetRowScan), 0);
        EXPECT_EQ(m.bios().cursorColumn(), 0);
        if (c.outcome == Outcome::Bliep) {
            ExpectScreenIs(m, reader::BliepScreen);
            EXPECT_EQ(m.bios().cursorRow(), 17);
        } else {
            ExpectScreenIs(m, reader::ExitScreen);
            EXPECT_EQ(m.bios().cursorRow(), 3);
        }
        // The mode set gave the cursor its shape back; the line compare no longer splits.
        EXPECT_EQ(m.vga().crtc(pc::Vga::kCrtcCursorStart) & 0x20, 0);
        EXPECT_EQ(m.vga().crtc(pc::Vga::kCrtcLineCompare), 0xFF);
    }
}

TEST(StartUp, WindowsGetsThreeTextsOnRowZeroWhateverTheCommandLine) {
    for (const char* tail : {"", " -POING", " -bliep"}) {
        SCOPED_TRACE(tail);
        Machine m = MakeMachine(tail, true);
        KeyHost host;
        host.quitAt = 100;
        RunResult result = RunReader(m, host);
        ASSERT_FALSE(result.quit);
        EXPECT_EQ(result.exitCode, 0);
        EXPECT_EQ(RowText(m, 0),
                  "Dravik sez: NURT! Get out of Windbug (95%), move 2 DOS!" + std::string(25, ' '));
        const uint8_t* text = m.vga().textMemory();
        for (int c = 0; c < 80; ++c) {
            const uint8_t expected = c < 11              ? 0x0F
                                     : c >= 12 && c < 17 ? 0x0C
                                     : c >= 18 && c < 55 ? 0x0F
                                                         : 0x07;
            EXPECT_EQ(text[2 * c + 1], expected) << "column " << c;
        }
        for (int row = 1; row < 25; ++row) EXPECT_EQ(RowText(m, row), std::string(80, ' '));
        // Left as it is: the 350-line mode, the cursor where the mode set put it.
        EXPECT_EQ(m.vga().textLines(), 350);
        EXPECT_EQ(m.bios().cursorRow(), 0);
        EXPECT_FALSE(host.sawBanner);
    }
}

// Runs a few screen operations as a program of their own on a fresh text screen.
template <typename F>
void WithReader(F body) {
    Machine m;
    m.Run([&](Machine& machine) {
        reader::Reader r(machine);
        reader::SetVideoMode(r, 3);
        body(r);
    });
}

TEST(WriteAt, RunsOnIntoTheNextRowAndLeavesTheRestAlone) {
    WithReader([](reader::Reader& r) {
        const uint8_t* text = r.m.vga().textMemory();
        reader::WriteAt(r, 0, 2, 0x1E, std::string(79, 'x'));
        for (int c = 0; c < 79; ++c) {
            EXPECT_EQ(text[320 + 2 * c], 'x');
            EXPECT_EQ(text[321 + 2 * c], 0x1E);
        }
        EXPECT_EQ(text[320 + 158], 0x20);  // column 79 unchanged
        EXPECT_EQ(text[320 + 159], 0x07);

        reader::WriteAt(r, 0, 4, 0x2F, std::string(80, 'y'));
        for (int c = 0; c < 80; ++c) EXPECT_EQ(text[640 + 2 * c], 'y');
        EXPECT_EQ(text[800], 0x20);  // row 5 untouched
        EXPECT_EQ(text[801], 0x07);

        reader::WriteAt(r, 78, 6, 0x4E, "abcd");
        EXPECT_EQ(text[960 + 156], 'a');
        EXPECT_EQ(text[960 + 158], 'b');
        EXPECT_EQ(text[1120], 'c');  // column 0 of the next row
        EXPECT_EQ(text[1122], 'd');
        EXPECT_EQ(text[1123], 0x4E);

        std::vector<uint8_t> before(text, text + 4000);
        reader::WriteAt(r, 10, 10, 0x70, "");
        EXPECT_EQ(std::memcmp(before.data(), text, 4000), 0);
        // The cursor is not moved.
        EXPECT_EQ(r.m.bios().cursorRow(), 0);
        EXPECT_EQ(r.m.bios().cursorColumn(), 0);
    });
}

TEST(ScreenOperations, LineCompareSpreadsItsBitsAndKeepsTheOthers) {
    struct Case {
        uint16_t value;
        uint8_t low;
        bool bit8, bit9;
    };
    for (Case c : {Case{334, 0x4E, true, false}, Case{0x3FF, 0xFF, true, true},
                   Case{0x0FF, 0xFF, false, false}, Case{0x200, 0x00, false, true}}) {
        WithReader([&](reader::Reader& r) {
            const pc::Vga& vga = r.m.vga();
            const uint8_t overflow = vga.crtc(pc::Vga::kCrtcOverflow);
            const uint8_t maxScan = vga.crtc(pc::Vga::kCrtcMaxScanLine);
            reader::SetLineCompare(r, c.value);
            EXPECT_EQ(vga.crtc(pc::Vga::kCrtcLineCompare), c.low);
            EXPECT_EQ(vga.crtc(pc::Vga::kCrtcOverflow), (overflow & ~0x10) | (c.bit8 ? 0x10 : 0));
            EXPECT_EQ(vga.crtc(pc::Vga::kCrtcMaxScanLine), (maxScan & ~0x40) | (c.bit9 ? 0x40 : 0));
        });
    }
}

TEST(ScreenOperations, PollKeyTakesTheScanCodeOnlyWhenAKeyWaits) {
    WithReader([](reader::Reader& r) {
        r.LastKey = 0x77;
        EXPECT_FALSE(reader::PollKey(r));
        EXPECT_EQ(r.LastKey, 0x77);
        r.m.bios().StoreKey(0x3062);  // B with its character
        r.m.bios().StoreKey(0x011B);
        EXPECT_TRUE(reader::PollKey(r));
        EXPECT_EQ(r.LastKey, 0x30);
        reader::FlushKeys(r);
        EXPECT_FALSE(reader::PollKey(r));
        EXPECT_EQ(r.LastKey, 0x30);
    });
}

TEST(ScreenOperations, WaitsReturnAtTheStartOfBlankingAndAtTheEndOfRetrace) {
    WithReader([](reader::Reader& r) {
        reader::SelectScanLines(r, 350);
        reader::SetVideoMode(r, 3);
        pc::Vga& vga = r.m.vga();
        reader::WaitFrameStart(r);
        const uint8_t status = vga.InputStatus(r.m.Now());
        EXPECT_EQ(status & 0x08, 0);
        // One line later the next wait for blanking has passed exactly one scan line.
        reader::WaitLineBlank(r);
        const pc::Time first = r.m.Now();
        EXPECT_EQ(vga.InputStatus(first) & 0x01, 1);
        reader::WaitLineBlank(r);
        const pc::Time line = pc::CyclesToTime(900, 28'322'000);
        EXPECT_NEAR(static_cast<double>(r.m.Now() - first), static_cast<double>(line),
                    static_cast<double>(line) * 0.01);
    });
}

}  // namespace
