// links: host_live_lib host_lib pc_lib
// The live programs on a display: under a virtual X server (Xvfb) with SDL's silent audio
// driver, each opens its window, runs, and leaves cleanly when the window is closed; without a
// display each says so and points to capture.
#include <stdlib.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "tests/support/needs.h"
#include "tests/support/png_read.h"
#include "tests/support/shell.h"

namespace {

using Result = testing_support::ShellResult;
using testing_support::Shell;

// The tests here may run side by side; each starts its own X server and searches for a free
// display number from its own starting point (-n), so that two searches do not collide.
TEST(LiveSmoke, WindowsOpenUnderXvfbAndCloseCleanly) {
    VORTANE_NEEDS(Shell("command -v xvfb-run").code == 0, "xvfb-run (package xvfb)");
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

// The native-size PNG at `path` as RGB rows; empty when it cannot be read.
std::vector<uint8_t> Png(const std::filesystem::path& path) {
    int width = 0, height = 0;
    return testing_support::ReadPngRgb(path, width, height);
}

// Keys typed into the window reach the program: the reader scrolls one step on Down and another
// on the keypad's 2 (the same scan code, without Num Lock), and leaves on Escape long before its
// window would close by itself. The screen it then shows, taken with F12, is the one capture
// makes with two scroll steps scripted, and not the one after a single step.
TEST(LiveSmoke, KeysTypedIntoTheWindowReachTheReader) {
    VORTANE_NEEDS(Shell("command -v xvfb-run && command -v xdotool").code == 0,
                  "xvfb-run or xdotool (packages xvfb, xdotool)");
    const std::string dir = std::string(VORTANE_BINARY_DIR) + "/live-keys";
    Shell("rm -rf '" + dir + "' && mkdir -p '" + dir + "'");
    // A second for the reader to start, the keys far enough apart for each scroll step (seven
    // frames) to end before the next key comes, a second for the screen to settle.
    const Result r = Shell(
        "xvfb-run -a -n 140 -s '-screen 0 1024x768x24' sh -c '"
        "cd live-keys && SDL_AUDIODRIVER=dummy VORTANE_QUIT_AFTER=20 ../reader & pid=$!; "
        "xdotool search --sync --name \"^reader$\" sleep 1 key --delay 400 Down KP_2 sleep 1 "
        "key F12 sleep 0.5 key Escape; "
        "wait $pid; echo \"reader exit $?\"'");
    EXPECT_NE(r.output.find("reader exit 0"), std::string::npos) << r.output;
    EXPECT_LT(r.seconds, 15) << r.output;
    const std::vector<uint8_t> shot = Png(dir + "/vortane-0001.png");
    ASSERT_FALSE(shot.empty()) << r.output;
    // The reader's screen stands still between scroll steps: frame 300 shows where they ended.
    const auto captured = [&](const std::string& name, const std::string& keys) {
        const std::string out = dir + "/" + name;
        const Result c = Shell("./capture --out '" + out + "' --quiet --max-frames 300 --png 300" +
                               (keys.empty() ? "" : " --keys " + keys) + " reader");
        EXPECT_NE(c.code, -1) << c.output;
        return Png(out + "/frame-000300.png");
    };
    const std::vector<uint8_t> none = captured("none", ""), one = captured("one", "100:Down"),
                               two = captured("two", "100:Down,130:Down");
    ASSERT_FALSE(two.empty());
    EXPECT_NE(none, one);
    EXPECT_NE(one, two);
    EXPECT_TRUE(shot == two) << "the screenshot is not the screen after two scroll steps"
                             << (shot == one ? " (it is the one after one step)" : "")
                             << (shot == none ? " (it is the unscrolled screen)" : "");
    Shell("rm -rf '" + dir + "'");
}

// The intro started from another directory finds the module beside it; a copy of it with no
// module in either place says so in one line and runs on, silent.
TEST(LiveSmoke, IntroFindsItsModuleBesideItselfOrSaysItHasNone) {
    VORTANE_NEEDS(Shell("command -v xvfb-run").code == 0, "xvfb-run (package xvfb)");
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

// F12 writes the frame on screen twice, at its own size and at 4:3, under the first free number;
// where the current directory cannot take them, one line says so and the program goes on. The
// stats line comes at exit from both ways of presenting.
TEST(LiveSmoke, F12WritesScreenshotsAndStatsCloseTheRun) {
    VORTANE_NEEDS(Shell("command -v xvfb-run && command -v xdotool").code == 0,
                  "xvfb-run or xdotool (packages xvfb, xdotool)");
    const std::string dir = std::string(VORTANE_BINARY_DIR) + "/live-screenshots";
    Shell("rm -rf '" + dir + "' && mkdir -p '" + dir + "' && touch '" + dir + "/vortane-0001.png'");
    const Result r = Shell(
        "xvfb-run -a -n 180 -s '-screen 0 1024x768x24' sh -c '"
        "cd live-screenshots && SDL_AUDIODRIVER=dummy VORTANE_STATS=1 VORTANE_QUIT_AFTER=20 "
        "../reader & pid=$!; "
        "xdotool search --sync --name \"^reader$\" sleep 1 key F12 sleep 0.5 key Escape; "
        "wait $pid; echo \"reader exit $?\"; "
        "cd /proc && SDL_AUDIODRIVER=dummy VORTANE_STATS=1 VORTANE_VSYNC=on VORTANE_QUIT_AFTER=20 "
        "'" VORTANE_BINARY_DIR
        "'/reader & pid=$!; "
        "xdotool search --sync --name \"^reader$\" sleep 1 key F12 sleep 0.5 key Escape; "
        "wait $pid; echo \"second exit $?\"; "
        "SDL_AUDIODRIVER=dummy VORTANE_VSYNC=on VORTANE_QUIT_AFTER=1 '" VORTANE_BINARY_DIR
        "'/intro; echo \"closed exit $?\"'");
    EXPECT_NE(r.output.find("reader exit 0"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("second exit 0"), std::string::npos) << r.output;
    // Presenting from the window's thread, closing the window still ends the machine's.
    EXPECT_NE(r.output.find("closed exit 0"), std::string::npos) << r.output;
    // vortane-0001.png was taken, so the pair is 0002.
    EXPECT_NE(r.output.find("screenshot vortane-0002.png, vortane-0002-4x3.png"), std::string::npos)
        << r.output;
    EXPECT_EQ(Shell("test -s '" + dir + "/vortane-0002.png' && test -s '" + dir +
                    "/vortane-0002-4x3.png' && test ! -s '" + dir +
                    "/vortane-0001.png' && test ! -e '" + dir + "/vortane-0001-4x3.png'")
                  .code,
              0)
        << r.output;
    EXPECT_NE(r.output.find("reader: no screenshot: "), std::string::npos) << r.output;
    // One stats line from each run.
    size_t lines = 0;
    for (size_t at = 0; (at = r.output.find("frames emulated, ", at)) != std::string::npos; ++at) {
        ++lines;
    }
    EXPECT_EQ(lines, 2u) << r.output;
    EXPECT_NE(r.output.find(" shown, "), std::string::npos) << r.output;
    EXPECT_NE(r.output.find(" audio underruns, largest lag "), std::string::npos) << r.output;
    Shell("rm -rf '" + dir + "'");
}

// Ctrl+C, SIGTERM and SIGHUP end a live program as closing its window does, with 128 + the
// signal for the shell, in both ways of presenting; long before the window would close itself.
TEST(LiveSmoke, StopSignalsEndTheRunWithTheSignalsExitCode) {
    VORTANE_NEEDS(Shell("command -v xvfb-run").code == 0, "xvfb-run (package xvfb)");
    struct Case {
        const char* label;
        const char* command;
        const char* signal;
        int code;
    };
    const Case cases[] = {
        {"intro-int", "./intro", "INT", 130},
        {"reader-term", "./reader", "TERM", 143},
        {"reader-hup", "./reader -BLIEP", "HUP", 129},
        {"intro-vsync-term", "VORTANE_VSYNC=on ./intro", "TERM", 143},
        {"reader-vsync-int", "VORTANE_VSYNC=on ./reader", "INT", 130},
    };
    // All side by side under one X server: each started, given two seconds to be running, then
    // sent its signal.
    std::string script = "export SDL_AUDIODRIVER=dummy VORTANE_QUIT_AFTER=30; ";
    const auto pid = [](size_t i) {
        std::string name = "p";
        name += std::to_string(i);
        return name;
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        script += std::string("env ") + cases[i].command + " >/dev/null & " + pid(i) + "=$!; ";
    }
    script += "sleep 2; ";
    for (size_t i = 0; i < std::size(cases); ++i) {
        script += std::string("kill -") + cases[i].signal + " $" + pid(i) + "; ";
    }
    for (size_t i = 0; i < std::size(cases); ++i) {
        script += "wait $" + pid(i) + "; echo \"" + cases[i].label + " exit $?\"; ";
    }
    const Result r = Shell("xvfb-run -a -n 220 -s '-screen 0 1024x768x24' sh -c '" + script + "'");
    SCOPED_TRACE(r.output);
    for (const Case& c : cases) {
        EXPECT_NE(r.output.find(std::string(c.label) + " exit " + std::to_string(c.code) + "\n"),
                  std::string::npos)
            << c.label;
    }
    EXPECT_LT(r.seconds, 20) << r.output;
}

// A bad setting names the variable and its choices in one line, before any window opens.
TEST(LiveSmoke, BadSettingsExitWithCode2) {
    struct Case {
        const char* setting;
        const char* message;
    };
    for (const Case c : {
             Case{"VORTANE_SCALING=smooth",
                  "VORTANE_SCALING=smooth: expected sharp, nearest, integer or stretch"},
             Case{"VORTANE_ASPECT=16:9", "VORTANE_ASPECT=16:9: expected 4:3 or square"},
             Case{"VORTANE_VSYNC=yes", "VORTANE_VSYNC=yes: expected auto, on or off"},
         }) {
        const Result r = Shell(std::string("env ") + c.setting + " SDL_AUDIODRIVER=dummy ./intro");
        EXPECT_EQ(r.code, 2) << c.setting << ": " << r.output;
        EXPECT_EQ(r.output, std::string("intro: ") + c.message + "\n") << c.setting;
    }
}

// Each scaling setting shows in a 1920x1080 window what capture's window picture of the same
// frame says it shows: the reader's screen, which stands still after its first frames, grabbed
// from the X server. Whole blocks and nearest-neighbour are exact; where the renderer smooths,
// its rounding may differ from ours by a level or two.
TEST(LiveSmokeLong, EachScalingShowsItsPictureInTheWindow) {
    VORTANE_NEEDS(Shell("command -v xvfb-run && command -v xdotool && command -v ffmpeg && "
                        "ffmpeg -hide_banner -formats 2>/dev/null | grep -q x11grab")
                          .code == 0,
                  "xvfb-run, xdotool or ffmpeg with x11grab (packages xvfb, xdotool, ffmpeg)");
    struct Case {
        const char* scaling;
        const char* aspect;
        bool exact;
    };
    const Case cases[] = {
        {"integer", "4:3", true}, {"sharp", "square", true}, {"nearest", "4:3", true},
        {"sharp", "4:3", false},  {"stretch", "4:3", false},
    };
    // A loaded machine may take a while to resize the window and draw it anew: several grabs a
    // second apart, and the one nearest the expected picture counts.
    constexpr int kGrabs = 4;
    std::string grabList;
    for (int k = 1; k <= kGrabs; ++k) grabList += std::to_string(k) + " ";
    const std::string dir = std::string(VORTANE_BINARY_DIR) + "/live-scaling";
    Shell("rm -rf '" + dir + "' && mkdir -p '" + dir + "'");
    std::string script;
    for (const Case& c : cases) {
        const std::string name = std::string(c.scaling) + "-" + (c.aspect[0] == '4' ? "43" : "sq");
        const std::string env =
            std::string("VORTANE_SCALING=") + c.scaling + " VORTANE_ASPECT=" + c.aspect;
        ASSERT_EQ(Shell(env +
                        " ./capture --quiet --out live-scaling --png 10 --png-window "
                        "1920x1080 --max-frames 10 reader >/dev/null 2>&1; mv "
                        "live-scaling/frame-000010.png live-scaling/" +
                        name + "-capture.png")
                      .code,
                  0);
        script += env + " SDL_AUDIODRIVER=dummy VORTANE_QUIT_AFTER=20 ./reader & pid=$!; " +
                  "w=$(xdotool search --sync --name \"^reader$\" | head -1); " +
                  "xdotool windowmove $w 0 0 windowsize $w 1920 1080; sleep 2; " + "for k in " +
                  grabList + "; do ffmpeg -v error -y -f x11grab -draw_mouse 0 " +
                  "-video_size 1920x1080 -i $DISPLAY -frames:v 1 live-scaling/" + name +
                  "-window-$k.png; sleep 1; done; xdotool key --window $w Escape; wait $pid; ";
    }
    const Result r = Shell("xvfb-run -a -n 200 -s '-screen 0 1920x1080x24' sh -c '" + script + "'");
    for (const Case& c : cases) {
        const std::string name = std::string(c.scaling) + "-" + (c.aspect[0] == '4' ? "43" : "sq");
        int w1 = 0, h1 = 0;
        const auto expected =
            testing_support::ReadPngRgb(dir + "/" + name + "-capture.png", w1, h1);
        ASSERT_EQ(w1, 1920) << name;
        size_t differing = SIZE_MAX;
        double total = 0;
        for (int k = 1; k <= kGrabs; ++k) {
            int w2 = 0, h2 = 0;
            const auto shown = testing_support::ReadPngRgb(
                dir + "/" + name + "-window-" + std::to_string(k) + ".png", w2, h2);
            if (w2 != 1920 || h2 != 1080 || shown.size() != expected.size()) continue;
            size_t grabDiffering = 0;
            double grabTotal = 0;
            for (size_t i = 0; i < expected.size(); ++i) {
                const int d = std::abs(int{expected[i]} - int{shown[i]});
                grabDiffering += d != 0;
                grabTotal += d;
            }
            if (grabTotal < total || differing == SIZE_MAX) {
                differing = grabDiffering;
                total = grabTotal;
            }
        }
        ASSERT_NE(differing, SIZE_MAX) << name << ": no 1920x1080 grab of the window: " << r.output;
        if (c.exact) {
            EXPECT_EQ(differing, 0u) << name;
        } else {
            // The same picture in the same place, up to the renderer's own rounding.
            EXPECT_LT(total / static_cast<double>(expected.size()), 1.0) << name;
        }
    }
    Shell("rm -rf '" + dir + "'");
}

// Full screen on an X server with no window manager, which grants no full screen request: at
// the start and from F11, the whole screen shows the picture capture's 1920x1080 window picture
// shows (centred, whole), not a part of it in the window's old size.
TEST(LiveSmoke, FullScreenWithoutAWindowManagerShowsTheWholePicture) {
    VORTANE_NEEDS(Shell("command -v xvfb-run && command -v xdotool && command -v ffmpeg && "
                        "ffmpeg -hide_banner -formats 2>/dev/null | grep -q x11grab")
                          .code == 0,
                  "xvfb-run, xdotool or ffmpeg with x11grab (packages xvfb, xdotool, ffmpeg)");
    const std::string dir = std::string(VORTANE_BINARY_DIR) + "/live-fullscreen";
    Shell("rm -rf '" + dir + "' && mkdir -p '" + dir + "'");
    // Nearest-neighbour, which the window and capture draw alike to the pixel. Capture ends
    // with --max-frames' own code.
    Shell(
        "VORTANE_SCALING=nearest ./capture --quiet --out live-fullscreen --png 10 "
        "--png-window 1920x1080 --max-frames 10 reader");
    int width = 0, height = 0;
    const auto expected = testing_support::ReadPngRgb(dir + "/frame-000010.png", width, height);
    ASSERT_EQ(width, 1920);
    // Several grabs a second apart; a loaded machine may be slow to draw anew.
    constexpr int kGrabs = 3;
    const auto grabs = [&](const std::string& name) {
        std::string g;
        for (int k = 1; k <= kGrabs; ++k) {
            g += "sleep 1; ffmpeg -v error -y -f x11grab -draw_mouse 0 -video_size 1920x1080 -i "
                 "$DISPLAY -frames:v 1 live-fullscreen/" +
                 name + "-" + std::to_string(k) + ".png; ";
        }
        return g;
    };
    const std::string env = "SDL_AUDIODRIVER=dummy VORTANE_SCALING=nearest VORTANE_QUIT_AFTER=20";
    const Result r = Shell("xvfb-run -a -n 240 -s '-screen 0 1920x1080x24' sh -c '" + env +
                           " VORTANE_FULLSCREEN=1 ./reader & pid=$!; "
                           "w=$(xdotool search --sync --name \"^reader$\" | head -1); " +
                           grabs("start") + "xdotool key --window $w Escape; wait $pid; " + env +
                           " ./reader & pid=$!; " +
                           "w=$(xdotool search --sync --name \"^reader$\" | head -1); sleep 1; "
                           "xdotool key --window $w F11; " +
                           grabs("f11") + "xdotool key --window $w Escape; wait $pid'");
    for (const char* name : {"start", "f11"}) {
        SCOPED_TRACE(name);
        size_t fewest = SIZE_MAX;
        for (int k = 1; k <= kGrabs; ++k) {
            int w = 0, h = 0;
            const auto shown = testing_support::ReadPngRgb(
                dir + "/" + name + "-" + std::to_string(k) + ".png", w, h);
            if (shown.size() != expected.size()) continue;
            size_t differing = 0;
            for (size_t i = 0; i < expected.size(); ++i) differing += expected[i] != shown[i];
            fewest = std::min(fewest, differing);
        }
        ASSERT_NE(fewest, SIZE_MAX) << "no 1920x1080 grab of the screen: " << r.output;
        EXPECT_EQ(fewest, 0u) << r.output;
    }
    Shell("rm -rf '" + dir + "'");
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
