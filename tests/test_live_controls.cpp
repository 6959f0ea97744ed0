// links: host_live_lib host_lib pc_lib
// The viewer's keys in the live window, sent by xdotool to a window on a virtual X server: a
// session with pauses, steps and seeks, recorded, replays under capture to the same frame log.
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "tests/support/lines.h"
#include "tests/support/needs.h"
#include "tests/support/shell.h"
#include "tests/support/temp_dir.h"

namespace {

using Result = testing_support::ShellResult;
using testing_support::Lines;
using testing_support::ReadAll;
using testing_support::Shell;

// The frame numbers of a recording's keys, in the order written.
std::vector<uint64_t> KeyFrames(const std::string& recording) {
    std::vector<uint64_t> frames;
    for (const std::string& line : Lines(recording)) {
        if (line.empty() || line[0] == '#') continue;
        frames.push_back(std::stoull(line));
    }
    return frames;
}

// A session of the game (or the reader) driven by `keys` (xdotool's commands), recorded; the
// recording replayed by capture gives the session's frame log.
// `typed`: how many of the keys go to the program; a seek back drops those after its frame.
void PlayRecordAndReplay(const std::string& name, const std::string& words, const std::string& keys,
                         size_t typed, int display) {
    VORTANE_NEEDS(Shell("command -v xvfb-run && command -v xdotool").code == 0,
                  "xvfb-run or xdotool (packages xvfb, xdotool)");
    const std::string dir = std::string(VORTANE_BINARY_DIR) + "/live-controls-" + name;
    Shell("rm -rf '" + dir + "' && mkdir -p '" + dir + "'");
    const Result live =
        Shell("xvfb-run -a -n " + std::to_string(display) +
              " -s '-screen 0 1024x768x24' sh -c '"
              "SDL_AUDIODRIVER=dummy VORTANE_QUIT_AFTER=40 VORTANE_RECORD=" +
              dir + "/session.keys VORTANE_FRAMES_LOG=" + dir + "/live.log ./reader " + words +
              " & pid=$!; xdotool search --sync --name \"^reader$\" sleep 1 " + keys +
              "; wait $pid; echo \"reader exit $?\"'");
    ASSERT_NE(live.output.find("reader exit 0"), std::string::npos) << live.output;
    const std::string recording = ReadAll(dir + "/session.keys");
    const std::vector<uint64_t> frames = KeyFrames(recording);
    // The keys typed after the last seek back are there, in the run's order; those it took
    // back are not.
    ASSERT_GE(frames.size(), 1u) << recording;
    EXPECT_LT(frames.size(), typed) << recording;
    for (size_t i = 1; i < frames.size(); ++i) EXPECT_LE(frames[i - 1], frames[i]) << recording;

    const Result replay = Shell("./capture --quiet --keys @" + dir + "/session.keys --frames-log " +
                                dir + "/replay.log reader " + words);
    EXPECT_EQ(replay.code, 0) << replay.output;
    const std::string liveLog = ReadAll(dir + "/live.log"),
                      replayLog = ReadAll(dir + "/replay.log");
    ASSERT_FALSE(liveLog.empty());
    EXPECT_EQ(Lines(liveLog).size(), Lines(replayLog).size());
    EXPECT_TRUE(liveLog == replayLog) << "the replay's frame log is not the session's";
    Shell("rm -rf '" + dir + "'");
}

TEST(LiveControls, AGameWithPausesStepsAndASeekBackReplaysToItsFrameLog) {
    // Play, pause and step, go on, seek 5 s back and play other keys, rewind, then Esc ends it.
    PlayRecordAndReplay(
        "game", "-poing",
        "key --delay 300 Left Right F3 sleep 0.4 key --delay 150 F4 F4 F4 Shift+F4 sleep 0.3 "
        "key F3 sleep 1 key --delay 400 Left Right Left sleep 1.5 key F5 sleep 0.6 "
        "key --delay 400 Right Right sleep 0.5 key F9 sleep 0.6 key --delay 400 Left sleep 1 "
        "key Escape",
        9, 160);
}

TEST(LiveControls, TheReaderScrolledSoughtAndSlowedReplaysToItsFrameLog) {
    PlayRecordAndReplay(
        "reader", "",
        "key --delay 300 Down Down B sleep 0.5 key Shift+F9 sleep 0.8 key --delay 300 Down N "
        "key Shift+F10 sleep 0.3 key Shift+F7 sleep 0.5 key --delay 300 Down G sleep 0.3 "
        "keydown F10 sleep 0.7 keyup F10 sleep 0.3 key Escape",
        8, 164);
}

// The intro's session with seeks each way, a pause and fast forward: its frame log is the
// straight run's, frame for frame, up to where Esc left it.
TEST(LiveControls, TheIntroSoughtAboutShowsTheStraightRunsFrames) {
    VORTANE_NEEDS(Shell("command -v xvfb-run && command -v xdotool").code == 0,
                  "xvfb-run or xdotool (packages xvfb, xdotool)");
    const std::string dir = std::string(VORTANE_BINARY_DIR) + "/live-controls-intro";
    Shell("rm -rf '" + dir + "' && mkdir -p '" + dir + "'");
    const Result live = Shell(
        "xvfb-run -a -n 168 -s '-screen 0 1024x768x24' sh -c '"
        "SDL_AUDIODRIVER=dummy VORTANE_QUIT_AFTER=40 VORTANE_FRAMES_LOG=" +
        dir +
        "/live.log ./intro & pid=$!; xdotool search --sync --name \"^intro$\" sleep 1 "
        "key --delay 400 Next Next 7 Prior space period period comma space Left "
        "keydown Tab sleep 0.5 keyup Tab sleep 0.3 key Escape; "
        "wait $pid; echo \"intro exit $?\"'");
    ASSERT_NE(live.output.find("intro exit 0"), std::string::npos) << live.output;
    const Result straight = Shell("./capture --quiet --frames-log " + dir + "/straight.log intro");
    ASSERT_EQ(straight.code, 0) << straight.output;
    const auto seen = Lines(ReadAll(dir + "/live.log"));
    const auto all = Lines(ReadAll(dir + "/straight.log"));
    // Past the second chapter, as "7" took it to 70% and Page Up back one chapter.
    ASSERT_GT(seen.size(), 1000u);
    ASSERT_LE(seen.size(), all.size());
    for (size_t i = 0; i < seen.size(); ++i) ASSERT_EQ(seen[i], all[i]) << "line " << i + 1;
    Shell("rm -rf '" + dir + "'");
}

}  // namespace
