// links: host_live_lib host_lib pc_lib
// Held keys in the live window, under a virtual X server with xdotool holding them down: paused,
// a held rewind goes back through the pictures kept and on beyond them (by a run from the start),
// showing the straight run's frames, and stops where its key was let go; a held step back goes on
// by itself and stops too. F12's screenshots mark where the picture is: a screenshot's RGB24
// bytes have the frame log's CRC, so capture's frame log of the straight run names the frame.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "host/frames/frame_crc.h"
#include "tests/support/lines.h"
#include "tests/support/needs.h"
#include "tests/support/png_read.h"
#include "tests/support/shell.h"
#include "tests/support/temp_dir.h"

namespace {

using testing_support::Lines;
using testing_support::ReadAll;
using testing_support::Shell;

// The frames of the straight run by their CRC (each CRC's frames, in order).
std::map<uint32_t, std::vector<uint64_t>> StraightFrames(const std::string& log) {
    std::map<uint32_t, std::vector<uint64_t>> frames;
    for (const std::string& line : Lines(ReadAll(log))) {
        const size_t crc = line.rfind(' ');
        if (line.empty() || crc == std::string::npos) continue;
        frames[static_cast<uint32_t>(std::stoul(line.substr(crc + 1), nullptr, 16))].push_back(
            std::stoull(line));
    }
    return frames;
}

// The straight run's frame a screenshot shows, the one nearest `near` where several are alike;
// 0 for a picture that is no frame of the run.
uint64_t FrameOf(const std::filesystem::path& png,
                 const std::map<uint32_t, std::vector<uint64_t>>& frames, uint64_t near) {
    pc::Frame f;
    f.rgb = testing_support::ReadPngRgb(png, f.width, f.height);
    if (f.rgb.empty()) return 0;
    const auto it = frames.find(host::WholeFrameCrc(f));
    if (it == frames.end()) return 0;
    uint64_t best = it->second.front();
    for (uint64_t n : it->second) {
        if ((n > near ? n - near : near - n) < (best > near ? best - near : near - best)) best = n;
    }
    return best;
}

TEST(LiveHeld, AHeldRewindGoesBeyondTheKeptPicturesAndAHeldStepBackGoesOnBothStopAtTheRelease) {
    VORTANE_NEEDS(Shell("command -v xvfb-run && command -v xdotool").code == 0,
                  "xvfb-run or xdotool (packages xvfb, xdotool)");
    const std::string dir = std::string(VORTANE_BINARY_DIR) + "/live-held";
    Shell("rm -rf '" + dir + "' && mkdir -p '" + dir + "'");
    const auto straight = Shell("./capture --quiet --frames-log '" + dir + "/straight.log' intro");
    ASSERT_EQ(straight.code, 0) << straight.output;
    const auto frames = StraightFrames(dir + "/straight.log");
    ASSERT_GT(frames.size(), 1000u);
    // "3" goes to 30% of the run, where every picture for some seconds either way is a frame of
    // its own. Paused there: a rewind held 4 s (8 s of the run, beyond the 5 s kept), then a step
    // back held 1.5 s; a screenshot before each, at each release and a second after it.
    const std::string intro = std::filesystem::absolute("intro").string();
    const auto live =
        Shell("cd '" + dir +
              "' && xvfb-run -a -n 172 -s '-screen 0 1024x768x24' sh -c '"
              "SDL_AUDIODRIVER=dummy VORTANE_QUIT_AFTER=40 " +
              intro +
              " & pid=$!; xdotool search --sync --name \"^intro$\" >/dev/null; sleep 1; "
              "xdotool key 3 sleep 2 key space sleep 0.5 "
              "key F12 keydown BackSpace sleep 4 keyup BackSpace key F12 sleep 1 key F12 "
              "keydown comma sleep 1.5 keyup comma key F12 sleep 1 key F12 sleep 0.3 key q; "
              "wait $pid; echo \"intro exit $?\"'");
    ASSERT_NE(live.output.find("intro exit 0"), std::string::npos) << live.output;
    std::vector<uint64_t> at;
    uint64_t near = 0;
    for (const auto& r : frames) {
        for (uint64_t f : r.second) near = std::max(near, f);
    }
    near = near * 3 / 10;
    for (int i = 1; i <= 5; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "/vortane-%04d.png", i);
        at.push_back(FrameOf(dir + name, frames, near));
        ASSERT_GT(at.back(), 0u) << name << " is no frame of the straight run";
        near = at.back();
    }
    std::printf("paused at %llu, rewound to %llu, then %llu; stepped back to %llu, then %llu\n",
                static_cast<unsigned long long>(at[0]), static_cast<unsigned long long>(at[1]),
                static_cast<unsigned long long>(at[2]), static_cast<unsigned long long>(at[3]),
                static_cast<unsigned long long>(at[4]));
    // Beyond the five seconds kept (350 frames): the rewind went on by a run from the start.
    EXPECT_GT(at[0], at[1] + 400) << "the rewind stopped at the pictures kept";
    EXPECT_EQ(at[2], at[1]) << "the rewind went on after its key was let go";
    // Stepping on by itself, well beyond a few key repeats.
    EXPECT_GT(at[2], at[3] + 30) << "the step back did not go on while held";
    EXPECT_EQ(at[4], at[3]) << "the step back went on after its key was let go";
    Shell("rm -rf '" + dir + "'");
}

}  // namespace
