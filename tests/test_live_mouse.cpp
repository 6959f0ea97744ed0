// links: host_live_lib host_lib pc_lib
// The mouse in the live window, driven by xdotool on a virtual X server: paused, a click on the
// bar at a fraction of it, a drag along it, the wheel, each leave the intro at the frame they
// name, and a click on the picture plays on. The frame log the session leaves ends at the frame
// the pause holds.
#include <sys/wait.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "host/frames/overlay.h"
#include "tests/support/lines.h"
#include "tests/support/needs.h"
#include "tests/support/shell.h"
#include "tests/support/temp_dir.h"

namespace {

using Result = testing_support::ShellResult;
using testing_support::Lines;
using testing_support::Shell;

// The window's geometry under Xvfb with no window manager: 960x720 (scale 3), the picture filling
// it. The bar lies in the overlay's band of the composed 640x400 picture.
constexpr int kWindowWidth = 960;
constexpr int kWindowHeight = 720;

// The window's x for `share` of the bar, and the frame a click there names.
int BarX(double share) {
    const host::OverlayLayout l = host::LayoutFor(640, 400);
    return static_cast<int>(std::lround((l.barX + share * l.barWidth) * kWindowWidth / 640.0));
}
int BarY() {
    const host::OverlayLayout l = host::LayoutFor(640, 400);
    return (l.barY + l.barHeight / 2) * kWindowHeight / 400;
}
uint64_t FrameAt(int windowX, uint64_t total) {
    const host::OverlayLayout l = host::LayoutFor(640, 400);
    const int px = windowX * 640 / kWindowWidth;
    const double share = std::clamp((px - l.barX) / static_cast<double>(l.barWidth), 0.0, 1.0);
    return std::max<uint64_t>(1, std::llround(share * static_cast<double>(total)));
}

// The last frame of the session's frame log after the intro ran under `actions` (xdotool's
// commands for window $w, after Space has paused it) and Q ended it.
uint64_t LastFrame(const std::string& actions, int display) {
    const std::string log =
        std::string(VORTANE_BINARY_DIR) + "/live-mouse-" + std::to_string(display) + ".log";
    const Result r = Shell("rm -f '" + log + "'; xvfb-run -a -n " + std::to_string(display) +
                           " -s '-screen 0 1024x768x24' sh -c '"
                           "SDL_AUDIODRIVER=dummy VORTANE_QUIT_AFTER=40 VORTANE_FRAMES_LOG=" +
                           log +
                           " ./intro & pid=$!; w=$(xdotool search --sync --name \"^intro$\" | "
                           "head -1); sleep 1; xdotool key space sleep 0.3 " +
                           actions + " sleep 2.5 key q; wait $pid; echo \"intro exit $?\"'");
    EXPECT_NE(r.output.find("intro exit 0"), std::string::npos) << r.output;
    std::ifstream in(log);
    std::stringstream text;
    text << in.rdbuf();
    const std::vector<std::string> lines = Lines(text.str());
    Shell("rm -f '" + log + "'");
    return lines.empty() ? 0 : std::stoull(lines.back());
}

std::string MoveTo(int x, int y) {
    return "mousemove --window $w " + std::to_string(x) + " " + std::to_string(y) + " sleep 0.2 ";
}

TEST(LiveMouse, ClicksDragsAndTheWheelLandWhereTheyPoint) {
    VORTANE_NEEDS(Shell("command -v xvfb-run && command -v xdotool").code == 0,
                  "xvfb-run or xdotool (packages xvfb, xdotool)");
    const Result straight = Shell("./capture --quiet --frames-log live-mouse-straight.log intro");
    ASSERT_EQ(straight.code, 0) << straight.output;
    std::ifstream in(std::string(VORTANE_BINARY_DIR) + "/live-mouse-straight.log");
    std::stringstream text;
    text << in.rdbuf();
    const uint64_t total = Lines(text.str()).size();
    ASSERT_GT(total, 6000u);

    struct Case {
        const char* what;
        std::string actions;
        uint64_t frame;  // where the session is left, paused; 0: further than `after`
        uint64_t after;
    };
    const int y = BarY();
    std::string drag = MoveTo(BarX(0.25), y) + "mousedown 1 sleep 0.3 ";
    for (double share = 0.3; share < 0.51; share += 0.05) drag += MoveTo(BarX(share), y);
    drag += "sleep 0.5 mouseup 1 ";
    const Case cases[] = {
        {"a click at 25%", MoveTo(400, 300) + MoveTo(BarX(0.25), y) + "click 1 ",
         FrameAt(BarX(0.25), total), 0},
        {"a click at 50%", MoveTo(400, 300) + MoveTo(BarX(0.5), y) + "click 1 ",
         FrameAt(BarX(0.5), total), 0},
        {"a click at 90%", MoveTo(400, 300) + MoveTo(BarX(0.9), y) + "click 1 ",
         FrameAt(BarX(0.9), total), 0},
        {"a drag from 25% to 50%", MoveTo(400, 300) + drag, FrameAt(BarX(0.5), total), 0},
        // From the 50% click, the wheel's step up is 5 s on.
        {"the wheel",
         MoveTo(400, 300) + MoveTo(BarX(0.5), y) + "click 1 sleep 1 " + MoveTo(400, 300) +
             "click 4 ",
         FrameAt(BarX(0.5), total) + 350, 0},
        // A click on the picture plays on from where the pause held it.
        {"a click on the picture", MoveTo(400, 300) + "click 1 sleep 1 ", 0, 140},
    };
    int display = 200;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const uint64_t last = LastFrame(c.actions, display++);
        std::printf("%s: the session left at frame %llu (the pointer named %llu)\n", c.what,
                    static_cast<unsigned long long>(last),
                    static_cast<unsigned long long>(c.frame));
        if (c.frame) {
            // A pixel of the window is about 1.5 frames of the bar: within one frame.
            EXPECT_NEAR(static_cast<double>(last), static_cast<double>(c.frame), 1.5);
        } else {
            EXPECT_GT(last, c.after);
        }
    }
    Shell("rm -f live-mouse-straight.log");
}

}  // namespace
