// links: host_live_lib host_lib pc_lib
// The live window opened under a pointer that stands: the motion the X server sends as the window
// comes under it is no move of the user's, so the bar does not show; moving the pointer shows it.
// Seen in the screen itself (xwd of the virtual X server's root window), in the band at the
// bottom of the picture where the bar lies: the title card there is black.
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "tests/support/needs.h"
#include "tests/support/shell.h"

namespace {

using testing_support::Shell;

constexpr int kScreenWidth = 1024;
constexpr int kScreenHeight = 768;

// Pixels brighter than dark grey in the bottom eighth of a root window grab.
size_t BrightInBottomBand(const std::string& rgbPath) {
    std::ifstream in(std::string(VORTANE_BINARY_DIR) + "/" + rgbPath, std::ios::binary);
    const std::vector<uint8_t> rgb{std::istreambuf_iterator<char>(in), {}};
    if (rgb.size() != static_cast<size_t>(kScreenWidth) * kScreenHeight * 3) return SIZE_MAX;
    size_t bright = 0;
    for (int y = kScreenHeight * 7 / 8; y < kScreenHeight; ++y) {
        for (int x = 0; x < kScreenWidth; ++x) {
            const uint8_t* p = &rgb[(static_cast<size_t>(y) * kScreenWidth + x) * 3];
            if (p[0] + p[1] + p[2] > 3 * 64) ++bright;
        }
    }
    return bright;
}

TEST(LivePointer, AWindowOpenedUnderAStandingPointerShowsNoBarUntilThePointerMoves) {
    VORTANE_NEEDS(Shell("command -v xvfb-run && command -v xdotool && command -v xwd && "
                        "command -v ffmpeg")
                          .code == 0,
                  "xvfb-run, xdotool, xwd or ffmpeg (packages xvfb, xdotool, x11-apps, ffmpeg)");
    // Xvfb's pointer stands in the middle of the screen, where the window opens. A grab after the
    // window's first second, then the pointer moved and a grab again.
    auto grab = [](const std::string& to) {
        return "xwd -root -silent > " + to + ".xwd; ffmpeg -loglevel error -y -i " + to +
               ".xwd -f rawvideo -pix_fmt rgb24 " + to + ".rgb; rm -f " + to + ".xwd; ";
    };
    const testing_support::ShellResult r = Shell(
        "rm -f live-pointer-still.rgb live-pointer-moved.rgb; xvfb-run -a -n 240 -s "
        "'-screen 0 1024x768x24' sh -c 'SDL_AUDIODRIVER=dummy VORTANE_QUIT_AFTER=8 ./intro "
        "& pid=$!; w=$(xdotool search --sync --name \"^intro$\" | head -1); sleep 1.2; " +
        grab("live-pointer-still") + "xdotool mousemove --window $w 300 300; sleep 0.4; " +
        grab("live-pointer-moved") + "kill $pid; wait $pid'");
    const size_t still = BrightInBottomBand("live-pointer-still.rgb");
    const size_t moved = BrightInBottomBand("live-pointer-moved.rgb");
    ASSERT_NE(still, SIZE_MAX) << r.output;
    ASSERT_NE(moved, SIZE_MAX) << r.output;
    EXPECT_EQ(still, 0u) << "the bar showed with no move of the pointer";
    EXPECT_GT(moved, 1000u) << "the bar did not show when the pointer moved";
    Shell("rm -f live-pointer-still.rgb live-pointer-moved.rgb");
}

}  // namespace
