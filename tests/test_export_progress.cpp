// links: host_lib intro_lib reader_lib pc_lib
// The progress line of a long export and what --quiet leaves out.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "host/capture/capture.h"
#include "host/capture/progress.h"
#include "host/session/environment.h"
#include "host/session/programs.h"
#include "host/session/session.h"
#include "tests/support/capture_in_memory.h"

namespace {

TEST(ProgressLine, FramesOfTheTotalTheRateAndTheTimeLeft) {
    struct Case {
        host::ProgressFigures figures;
        const char* line;
    };
    const Case cases[] = {
        {{1400, 6281, 10.0, 20.0},
         "frame 1400 of 6281 (22%), 140 frames/s (2.0x real time), 0:35 left"},
        // Not known yet: no share and no time left.
        {{1400, 0, 10.0, 20.0}, "frame 1400, 140 frames/s (2.0x real time)"},
        // Past a total that was a frame short: the frame alone.
        {{6282, 6281, 10.0, 89.6}, "frame 6282, 628 frames/s (9.0x real time)"},
        {{6281, 6281, 2.5, 89.6},
         "frame 6281 of 6281 (100%), 2512 frames/s (35.8x real time), 0:00 left"},
        // Hours.
        {{70, 600000, 7.0, 1.0},
         "frame 70 of 600000 (0%), 10 frames/s (0.1x real time), 16:39:53 left"},
    };
    for (const Case& c : cases) EXPECT_EQ(host::ProgressLine(c.figures), c.line);
}

TEST(ProgressLine, DrawnOnlyAfterTwoSecondsThenFourTimesASecond) {
    host::ProgressPacer pacer;
    std::vector<double> drawn;
    for (double t = 0; t < 3.01; t += 0.05) {
        if (pacer.Due(t)) drawn.push_back(t);
    }
    ASSERT_EQ(drawn.size(), 4u);
    EXPECT_NEAR(drawn[0], 2.0, 0.051);
    for (size_t i = 1; i < drawn.size(); ++i) EXPECT_NEAR(drawn[i] - drawn[i - 1], 0.25, 0.051);
}

// What the count says a run hands on is what capture's run handed on: the intro to its end, and
// stopped by frames, by seconds and by a key.
TEST(ProgressLine, CountedFramesAreTheExportsFrames) {
    struct Case {
        std::vector<std::string> args;
    };
    const Case cases[] = {
        {{"intro"}},
        {{"--max-frames", "300", "intro"}},
        {{"--seconds", "7.5", "intro"}},
        {{"--keys", "100:Esc", "--max-frames", "5000", "reader"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"--clean-env", "--quiet"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        host::CaptureOptions o;
        std::string error;
        ASSERT_EQ(host::ParseCaptureArgs(args, o, &error), host::ParseResult::Run) << error;
        const std::string said = testing_support::RunCaptureInMemory(o).err;
        EXPECT_EQ(said, "") << "--quiet says nothing, a stop included";

        host::SessionSettings session;
        session.program = host::FindProgram(o.program);
        session.stdoutToHost = true;
        const pc::Config config = host::MakeConfig(session, nullptr);
        std::atomic<bool> cancel{false};
        const uint64_t counted = host::CountFrames(config, session.program->main, o.keys,
                                                   o.maxFrames, o.maxSeconds, cancel);
        // The same run through capture, for its frame count.
        host::CaptureOptions loud = o;
        loud.quiet = false;
        const std::string summary = testing_support::RunCaptureInMemory(loud).err;
        EXPECT_NE(summary.find("capture: " + std::to_string(counted) + " frames,"),
                  std::string::npos)
            << c.args.back() << ": counted " << counted << "; " << summary;
    }
}

}  // namespace
