/*
 * Builds the help text of the live programs and looks for --help and --version among their
 * arguments. The text is put together from an opening chosen by program, the key table a Viewer
 * supplies, and a fixed block on the environment. It is returned as a string, and printing it is
 * left to the caller.
 */
#include "host/live/live_usage.h"

#include <algorithm>
#include <cstring>

#include "host/session/chapters.h"
#include "host/session/viewer.h"

namespace host {

namespace {

// The literals join into one string. The scale's range and default are written out here by hand,
// while kMaxScale and LiveSettings hold the real ones, so a change there needs one here as well.
constexpr const char* kSettings =
    "Settings, from the environment:\n"
    "  VORTANE_SCALE=N          window of N times 320x240 (1 to 16, default 3)\n"
    "  VORTANE_FULLSCREEN=1     start in full screen\n"
    "  VORTANE_SCALING=MODE     sharp, nearest, integer or stretch (default: sharp on a GPU,\n"
    "                           nearest on a software renderer)\n"
    "  VORTANE_ASPECT=SHAPE     4:3 (the monitor's shape, default) or square pixels\n"
    "  VORTANE_VSYNC=MODE       auto, on or off: present at the display's refresh or not\n"
    "  VORTANE_VRAM_MBPS=N      video memory write speed in MB/s (default 8)\n"
    "  VORTANE_WINDOWS=1        answer the Windows check as a Windows DOS box does\n"
    "  VORTANE_STATS=1          one line of frame counts on standard error at exit\n"
    "  VORTANE_QUIT_AFTER=S     close the window after S seconds\n"
    "  VORTANE_RECORD=FILE      at exit, the session's keys to FILE as a key script for\n"
    "                           capture --keys @FILE\n"
    "  VORTANE_FRAMES_LOG=FILE  at exit, the session's frame log to FILE, as capture's\n"
    "                           --frames-log writes one\n"
    "  VORTANE_PRESENT_LOG=FILE at exit, a line for each picture presented: its time in ns\n"
    "                           and the CRC that frame has in the frame log\n"
    "  ULTRASND=220,1,1,5,5     the card's base port (2x0h); this is the default\n"
    "On/off settings take 1, yes, on, true or 0, no, off, false.\n"
    "Closing the window ends the program; so does Ctrl+C in the terminal, with exit code 130\n"
    "(SIGTERM 143, SIGHUP 129).\n";

}  // namespace

// A name other than "intro" gets the reader's text; there is no error for an unknown one.
std::string LiveUsage(std::string_view program) {
    std::string usage;
    if (program == "intro") {
        usage =
            "usage: intro\n"
            "Plays the intro in a window with its tune (VORTANE.MOD from the current directory,\n"
            "else from beside this program, else from ../share/vortane beside its folder, where\n"
            "the package installs it). It takes no command line but --help and --version.\n";
    } else {
        usage =
            "usage: reader [-bliep | -poing]\n"
            "Shows the info file in a window: Up and Down scroll, B, N and G switch the status\n"
            "line, Esc ends. -bliep leaves a larger closing screen; -poing starts the game\n"
            "instead (Left and Right move the bat, Esc ends). The words are the program's own.\n";
    }
    // The viewer's keys, from the table the window reads them by (the screenshot's files named).
    usage += "Keys of the window (they never reach the program):\n";
    const bool readsKeys = program != "intro";
    // This viewer exists only to be asked for its help lines, so an empty outline is enough and no
    // run is started.
    Viewer viewer(RunOutline{}, readsKeys);
    for (const HelpLine& l : viewer.helpLines()) {
        std::string what = l.what;
        // Matched by its exact wording: if the table's text changes, the line still prints, but
        // without the file names.
        if (what == "screenshot (PNG)") what = "save the frame as vortane-NNNN.png and -4x3.png";
        std::string line = "  " + l.keys;
        // Pads the keys to 27 characters, where the settings' descriptions start too. Keys of 5
        // characters make 7 with the indent and get 20 spaces; keys of 28 make 30 and grow to 31,
        // so at least one space always parts them from the description and nothing is cut off.
        line.resize(std::max<size_t>(line.size() + 1, 27), ' ');
        usage += line + what + "\n";
    }
    return usage + kSettings;
}

namespace {

bool Asks(int argc, const char* const* argv, const char* option) {
    // Starts at 1 to pass over the program's name. The option may stand anywhere but must match
    // whole: "--help=x" does not count.
    for (int i = 1; i < argc; ++i) {
        if (argv[i] && std::strcmp(argv[i], option) == 0) return true;
    }
    return false;
}

}  // namespace

bool AsksForHelp(int argc, const char* const* argv) {
    return Asks(argc, argv, "--help");
}

// The intro's main asks for help first, so with both options given it prints the help.
bool AsksForVersion(int argc, const char* const* argv) {
    return Asks(argc, argv, "--version");
}

}  // namespace host
