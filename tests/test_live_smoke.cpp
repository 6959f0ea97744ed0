// links: pc_lib
// The live programs on a display: under a virtual X server (Xvfb) with SDL's silent audio
// driver, each opens its window, runs, and leaves cleanly when the window is closed; without a
// display each says so and points to capture.
#include <stdlib.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "gtest/gtest.h"

namespace {

struct Result {
    int code = -1;
    std::string output;
    double seconds = 0;
};

// Runs a shell command from the build directory, with standard error joined to the output.
// In a sanitizer build the leak check is off for the programs run: the window's system libraries
// (D-Bus, the GL driver) keep allocations of their own until the process ends. Our code's own
// runs are leak-checked in process by the capture tests.
Result Shell(const std::string& command) {
    const std::string full = "cd '" VORTANE_BINARY_DIR
                             "' && export ASAN_OPTIONS=detect_leaks=0 && ( " +
                             command + " ) 2>&1";
    const auto start = std::chrono::steady_clock::now();
    Result r;
    std::FILE* p = popen(full.c_str(), "r");
    if (!p) return r;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) r.output.append(buf, n);
    const int status = pclose(p);
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return r;
}

// The tests here may run side by side; each starts its own X server and searches for a free
// display number from its own starting point (-n), so that two searches do not collide.
TEST(LiveSmoke, WindowsOpenUnderXvfbAndCloseCleanly) {
    if (Shell("command -v xvfb-run").code != 0) GTEST_SKIP() << "xvfb-run is not installed";
    // One X server for both programs; the window closes itself after VORTANE_QUIT_AFTER seconds,
    // which takes the same path as the user closing it.
    const Result r = Shell(
        "xvfb-run -a -n 120 -s '-screen 0 1024x768x24' sh -c '"
        "SDL_AUDIODRIVER=dummy VORTANE_QUIT_AFTER=3 ./intro; echo \"intro exit $?\"; "
        "SDL_AUDIODRIVER=dummy VORTANE_QUIT_AFTER=1.5 ./reader -BLIEP; echo \"reader exit $?\"'");
    EXPECT_EQ(r.code, 0) << r.output;
    EXPECT_NE(r.output.find("intro exit 0"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("reader exit 0"), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("no display"), std::string::npos) << r.output;
    // Both stayed up until their window was closed.
    EXPECT_GE(r.seconds, 4.5) << r.output;
}

// Keys typed into the window reach the program: the reader takes Down and the keypad's 2, and
// leaves on Escape long before its window would close by itself.
TEST(LiveSmoke, KeysTypedIntoTheWindowReachTheReader) {
    if (Shell("command -v xvfb-run && command -v xdotool").code != 0) {
        GTEST_SKIP() << "xvfb-run or xdotool is not installed";
    }
    const Result r = Shell(
        "xvfb-run -a -n 140 -s '-screen 0 1024x768x24' sh -c '"
        "SDL_AUDIODRIVER=dummy VORTANE_QUIT_AFTER=20 ./reader & pid=$!; "
        "xdotool search --sync --name \"^reader$\" key --delay 150 Down KP_2 Escape; "
        "wait $pid; echo \"reader exit $?\"'");
    EXPECT_NE(r.output.find("reader exit 0"), std::string::npos) << r.output;
    EXPECT_LT(r.seconds, 15) << r.output;
}

// The intro started from another directory finds the module beside it; a copy of it with no
// module in either place says so in one line and runs on, silent.
TEST(LiveSmoke, IntroFindsItsModuleBesideItselfOrSaysItHasNone) {
    if (Shell("command -v xvfb-run").code != 0) GTEST_SKIP() << "xvfb-run is not installed";
    char pattern[] = "/tmp/vortane-live-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::filesystem::path root = pattern;
    const auto bin = root / "bin", empty = root / "empty";
    std::filesystem::create_directories(bin);
    std::filesystem::create_directories(empty);
    std::filesystem::copy_file(VORTANE_BINARY_DIR "/intro", bin / "intro");
    const Result r =
        Shell("xvfb-run -a -n 160 -s '-screen 0 1024x768x24' sh -c 'cd " + empty.string() +
              " && export SDL_AUDIODRIVER=dummy VORTANE_QUIT_AFTER=1; "
              "" VORTANE_BINARY_DIR "/intro; echo \"beside exit $?\"; " +
              (bin / "intro").string() + "; echo \"copy exit $?\"'");
    std::filesystem::remove_all(root);
    const size_t beside = r.output.find("beside exit 0");
    const std::string line = "intro: no VORTANE.MOD in " + empty.string() + " or " + bin.string() +
                             ": the intro runs without music\n";
    const size_t missing = r.output.find(line);
    ASSERT_NE(beside, std::string::npos) << r.output;
    ASSERT_NE(missing, std::string::npos) << r.output;
    EXPECT_GT(missing, beside) << r.output;  // from the copy, not the intro beside its module
    EXPECT_EQ(r.output.find("VORTANE.MOD"), r.output.rfind("VORTANE.MOD")) << r.output;  // once
    EXPECT_NE(r.output.find("copy exit 0"), std::string::npos) << r.output;
}

TEST(LiveSmoke, NoDisplaySaysSoAndPointsToCapture) {
    for (const char* env : {"env -u DISPLAY -u WAYLAND_DISPLAY", "env SDL_VIDEODRIVER=dummy"}) {
        const Result r = Shell(std::string(env) + " SDL_AUDIODRIVER=dummy ./intro");
        EXPECT_EQ(r.code, 1) << env << ": " << r.output;
        EXPECT_NE(r.output.find("no display"), std::string::npos) << env << ": " << r.output;
        EXPECT_NE(r.output.find("capture intro"), std::string::npos) << env << ": " << r.output;
    }
}

}  // namespace
