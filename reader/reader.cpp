// The reader's start-up, command line and exit.
#include <string>
#include <string_view>

#include "pc/dos.h"
#include "reader/command_line.h"
#include "reader/game.h"
#include "reader/images.h"
#include "reader/info_view.h"
#include "reader/screen.h"

namespace reader {

namespace {

constexpr uint8_t kTextMode = 0x03;  // 80x25 colour text
constexpr uint8_t kBrightWhite = 0x0F;
constexpr uint8_t kBrightRed = 0x0C;

// Under a Windows DOS box the raster and the split screen would not hold: say so on the top row
// of the fresh screen and stop.
[[noreturn]] void RefuseWindows(Reader& r) {
    WriteAt(r, 0, 0, kBrightWhite, "Dravik sez:");
    WriteAt(r, 12, 0, kBrightRed, "NURT!");
    WriteAt(r, 18, 0, kBrightWhite, "Get out of Windbug (95%), move 2 DOS!");
    r.m.dos().Exit(0);
}

// Back to the 400-line text mode DOS expects, with a closing screen and the cursor below it for
// the prompt.
[[noreturn]] void ExitSequence(Reader& r) {
    SelectScanLines(r, 400);
    SetVideoMode(r, kTextMode);
    SetPresetRowScan(r, 0);
    if (r.BliepSwitch) {
        r.m.PokeBlock(TextBuffer, BliepScreen.data(), BliepScreen.size());
        SetCursor(r, 0, 17);
    } else {
        r.m.PokeBlock(TextBuffer, ExitScreen.data(), ExitScreen.size());
        SetCursor(r, 0, 3);
    }
    r.m.dos().Exit(0);
}

}  // namespace

std::string FirstSwitch(std::string_view commandTail) {
    // Words are separated by any character up to 20h (spaces, tabs, the tail's closing CR).
    auto separator = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
    size_t begin = 0;
    while (begin < commandTail.size() && separator(commandTail[begin])) ++begin;
    std::string word;
    for (size_t i = begin; i < commandTail.size() && !separator(commandTail[i]); ++i) {
        if (word.size() == kSwitchLength) break;
        char c = commandTail[i];
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        word += c;
    }
    return word;
}

void Main(pc::Machine& m) {
    Reader r(m);
    SelectScanLines(r, 350);
    SetVideoMode(r, kTextMode);
    if (WindowsRunning(r)) RefuseWindows(r);

    const std::string word = FirstSwitch(m.dos().CommandTail());
    if (!word.empty()) {
        r.BliepSwitch = word == "-BLIEP";
        if (word == "-POING") {
            Zapbrik(r);
            m.dos().Exit(0);  // the game ends the program itself; never get back to the view
        }
    }

    // Build the first picture while the screen is dark.
    SetRefresh(r, false);
    HideCursor(r);
    r.ScrollPos = kFirstScrollPos;
    ShowWindow(r);
    WriteAt(r, 0, 0, kStatusAttribute, MainBanner);
    r.ScrollUpward = false;
    SetLineCompare(r, kStatusLineCompare);
    SetRefresh(r, true);

    InfoLoop(r);
    ExitSequence(r);
}

}  // namespace reader
