// links: host_live_lib
// intro --help and reader --help: the usage on standard output and exit code 0, without starting
// the program; the reader's own words still go to the program.
#include <sys/wait.h>

#include <cstdio>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "host/live/live_usage.h"
#include "tests/support/shell.h"

namespace {

TEST(LiveUsage, OnlyTheWordHelpAsksForIt) {
    struct Case {
        std::vector<const char*> argv;
        bool help;
    };
    const Case cases[] = {
        {{"reader"}, false},
        {{"reader", "-bliep"}, false},
        {{"reader", "-POING"}, false},
        {{"reader", "-help"}, false},  // one dash: a word for the program
        {{"reader", "help"}, false},
        {{"reader", "--help"}, true},
        {{"reader", "-bliep", "--help"}, true},
        {{"intro", "--help"}, true},
        {{"reader", "--helpme"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.argv.size() > 1 ? c.argv.back() : "(none)");
        EXPECT_EQ(host::AsksForHelp(static_cast<int>(c.argv.size()), c.argv.data()), c.help);
    }
}

struct ProgramRun {
    int code = -1;
    std::string out;
};

// Runs a command with no display and no sound device, so a program that started anyway fails.
ProgramRun RunProgram(const std::string& command) {
    const std::string full =
        "env -u DISPLAY -u WAYLAND_DISPLAY SDL_VIDEODRIVER=x11 "
        "SDL_AUDIODRIVER=dummy " +
        command + " 2>/dev/null";
    const testing_support::ShellResult r = testing_support::RunCommand(full);
    return {r.code, r.output};
}

TEST(LiveUsage, HelpPrintsTheUsageAndExitsWithoutRunning) {
    for (const char* program : {"intro", "reader"}) {
        SCOPED_TRACE(program);
        const ProgramRun r = RunProgram(std::string(VORTANE_BINARY_DIR "/") + program + " --help");
        EXPECT_EQ(r.code, 0);
        EXPECT_EQ(r.out.rfind(std::string("usage: ") + program, 0), 0u) << r.out;
        for (const char* part :
             {"VORTANE_SCALE", "VORTANE_FULLSCREEN", "ULTRASND", "F11", "F12", "VORTANE_RECORD",
              "VORTANE_FRAMES_LOG", "F3", "Shift+F9", "Alt+F4"}) {
            EXPECT_NE(r.out.find(part), std::string::npos) << part;
        }
        // The intro takes a video player's keys too; the reader reads those itself.
        const bool intro = std::string(program) == "intro";
        EXPECT_EQ(r.out.find("Space") != std::string::npos, intro) << r.out;
        EXPECT_EQ(r.out.find("0-9") != std::string::npos, intro) << r.out;
        EXPECT_EQ(r.out, host::LiveUsage(program));
    }
    // Without --help the program starts, and without a display it says so and fails.
    const ProgramRun reader = RunProgram(VORTANE_BINARY_DIR "/reader -bliep");
    EXPECT_NE(reader.code, 0);
    EXPECT_EQ(reader.out, "");
}

}  // namespace
