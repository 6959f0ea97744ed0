// links: host_lib intro_lib reader_lib pc_lib
// A program left waiting for keys the script does not have (the reader with no Esc): capture
// ends the run by itself, says why in one line and exits non-zero, and the progress line's
// count of the run's frames ends at the same frame.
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

using Outcome = testing_support::CaptureRun;
using testing_support::RunCaptureInMemory;

uint64_t Counted(const host::CaptureOptions& o) {
    host::SessionSettings session;
    session.program = host::FindProgram(o.program);
    for (const auto& w : o.words) session.commandTail += " " + w;
    const pc::Config config = host::MakeConfig(session, nullptr);
    std::atomic<bool> cancel{false};
    return host::CountFrames(config, session.program->main, o.keys, o.maxFrames, o.maxSeconds,
                             cancel);
}

uint64_t FramesIn(const std::string& summary) {
    const size_t at = summary.find("capture: ");
    return at == std::string::npos ? 0 : std::strtoull(summary.c_str() + at + 9, nullptr, 10);
}

TEST(CaptureWaiting, AProgramLeftWaitingForKeysEndsWithOneLine) {
    constexpr const char* kSaid = "the program sat 30 s waiting for a key";
    struct Case {
        std::vector<std::string> args;
        bool waits;
        uint64_t lastKey;  // the run goes on at least 30 s past this frame
    };
    const Case cases[] = {
        {{"reader"}, true, 0},
        // Keys, but none that ends it: the wait counts from the last one.
        {{"--keys", "40:Down,400:Down,900:N", "reader"}, true, 900},
        {{"--keys", "40:Down,400:Esc", "reader", "-bliep"}, false, 400},
        // The game plays on by itself without keys and ends on its own.
        {{"reader", "-poing"}, false, 0},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"--clean-env", "--png", "1"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        std::string line;
        for (const auto& a : c.args) line += a + " ";
        host::CaptureOptions o;
        std::string error;
        ASSERT_EQ(host::ParseCaptureArgs(args, o, &error), host::ParseResult::Run) << error;
        const Outcome r = RunCaptureInMemory(o);
        const uint64_t frames = FramesIn(r.err);
        if (c.waits) {
            EXPECT_EQ(r.code, host::kStoppedExitCode) << line << r.err;
            EXPECT_NE(r.err.find(kSaid), std::string::npos) << line << r.err;
            // 30 s of a still screen after the last key, and not much more.
            EXPECT_GE(frames, c.lastKey + 30 * 70) << line;
            EXPECT_LE(frames, c.lastKey + 32 * 71) << line;
        } else {
            EXPECT_EQ(r.code, 0) << line << r.err;
            EXPECT_EQ(r.err.find(kSaid), std::string::npos) << line << r.err;
        }
        EXPECT_EQ(Counted(o), frames) << line << "the progress line's total";
        // Said even with --quiet, the one line capture then says.
        if (c.waits) {
            o.quiet = true;
            const Outcome q = RunCaptureInMemory(o);
            EXPECT_EQ(q.code, host::kStoppedExitCode) << line;
            EXPECT_NE(q.err.find(kSaid), std::string::npos) << line << q.err;
            EXPECT_EQ(q.err.find('\n'), q.err.size() - 1) << line << q.err;
        }
    }
}

}  // namespace
