// links: host_lib
// SIGINT, SIGTERM and SIGHUP as a stop request: the flag the run polls, the exit code it gives,
// and a headless run ended by each signal with its files finished.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "host/session/signals.h"
#include "tests/support/child_run.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using testing_support::TempDir;

struct SignalCase {
    int signal;
    int exitCode;
    const char* name;
};

constexpr SignalCase kCases[] = {
    {SIGINT, 130, "SIGINT"},
    {SIGTERM, 143, "SIGTERM"},
    {SIGHUP, 129, "SIGHUP"},
};

TEST(StopSignals, EachSignalIsRecordedAndGivesItsExitCode) {
    for (const SignalCase& c : kCases) {
        SCOPED_TRACE(c.name);
        {
            host::StopSignals signals;
            EXPECT_FALSE(host::StopSignals::Requested());
            EXPECT_EQ(host::StopSignals::ExitCode(), 0);
            ASSERT_EQ(std::raise(c.signal), 0);  // the process goes on: the handler only notes it
            EXPECT_EQ(host::StopSignals::Received(), c.signal);
            EXPECT_EQ(host::StopSignals::ExitCode(), c.exitCode);
            EXPECT_STREQ(host::SignalName(c.signal), c.name);
        }
        // Once the run is over, the signal that ended it a moment ago is ignored: a second copy
        // of it must not kill the exiting process. The other two have their old handlers back.
        for (const SignalCase& other : kCases) {
            struct sigaction now {};
            sigaction(other.signal, nullptr, &now);
            EXPECT_EQ(now.sa_handler, other.signal == c.signal ? SIG_IGN : SIG_DFL) << other.name;
            signal(other.signal, SIG_DFL);
        }
    }
}

TEST(StopSignals, ANewRunForgetsTheSignalOfTheLastOne) {
    {
        host::StopSignals first;
        std::raise(SIGHUP);
        ASSERT_EQ(host::StopSignals::Received(), SIGHUP);
    }
    {
        host::StopSignals second;
        EXPECT_FALSE(host::StopSignals::Requested());
    }
    signal(SIGHUP, SIG_DFL);  // the first run left it ignored
}

// A run that does not end after the first signal is ended by the second, with the terminal put
// back first; the first signal stays the one recorded until then.
TEST(StopSignals, ASecondSignalRestoresTheTerminalAndEndsTheProcess) {
    EXPECT_EXIT(
        {
            host::StopSignals signals;
            host::StopSignals::SetTerminalRestore("\r\x1b[Kterminal restored\n");
            std::raise(SIGINT);
            if (host::StopSignals::Received() != SIGINT) std::_Exit(3);
            std::raise(SIGTERM);
            std::_Exit(4);  // not reached: the second signal ends the process
        },
        testing::KilledBySignal(SIGTERM), "terminal restored");
}

// The hook runs before the bytes, so a raw terminal's settings come back before the process
// dies of the second signal.
void SayHookRan() {
    const char text[] = "hook ran, ";
    ssize_t ignored = write(STDERR_FILENO, text, sizeof text - 1);
    (void)ignored;
}

TEST(StopSignals, ASecondSignalCallsTheRestoreHookFirst) {
    EXPECT_EXIT(
        {
            host::StopSignals signals;
            host::StopSignals::SetRestoreHook(SayHookRan);
            host::StopSignals::SetTerminalRestore("then the bytes\n");
            std::raise(SIGHUP);
            std::raise(SIGINT);
            std::_Exit(4);
        },
        testing::KilledBySignal(SIGINT), "hook ran, then the bytes");
}

// --- a headless run ended by a signal ---

using testing_support::ReadAll;

uint32_t Le32(const std::string& s, size_t at) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<uint8_t>(s[at + static_cast<size_t>(i)]);
    return v;
}

// Starts capture on the intro with a WAV and a frame log, waits until the WAV holds sound, sends
// the signal; capture's exit status.
int CaptureEndedBy(int signal, const TempDir& dir) {
    const std::string capture = VORTANE_BINARY_DIR "/capture";
    const std::string wav = (dir.path() / "run.wav").string();
    const std::string log = (dir.path() / "frames.log").string();
    const std::string err = (dir.path() / "stderr.txt").string();
    // Not --quiet, which would leave out the line that names the stop.
    const pid_t pid = testing_support::StartChild(
        {capture, "--clean-env", "--dir", VORTANE_SOURCE_DIR "/intro/music", "--wav", wav,
         "--frames-log", log, "intro"},
        err);
    if (pid < 0) return -1;
    // The WAV grows in batches of a third of a second; the whole intro takes far longer than the
    // wait, so the signal comes while the run is going.
    testing_support::WaitForSound(wav, std::chrono::milliseconds(5));
    kill(pid, signal);
    int status = 0;
    waitpid(pid, &status, 0);
    return status;
}

TEST(StopSignals, EndCaptureWithTheSignalsExitCodeAndItsFilesFinished) {
    for (const SignalCase& c : kCases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const int status = CaptureEndedBy(c.signal, dir);
        ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
        EXPECT_EQ(WEXITSTATUS(status), c.exitCode);
        const std::string err = ReadAll(dir.path() / "stderr.txt");
        EXPECT_NE(err.find(std::string("(") + c.name + ")"), std::string::npos) << err;

        // The WAV's header describes exactly the whole frames that are in it.
        const std::string wav = ReadAll(dir.path() / "run.wav");
        ASSERT_GT(wav.size(), 44u + 4 * 44100);
        EXPECT_EQ(wav.substr(0, 4), "RIFF");
        EXPECT_EQ(Le32(wav, 4), wav.size() - 8);
        EXPECT_EQ(Le32(wav, 40), wav.size() - 44);
        EXPECT_EQ((wav.size() - 44) % 4, 0u);
        // The frame log ends on a whole line, one per frame up to the one the signal came at.
        const std::string log = ReadAll(dir.path() / "frames.log");
        ASSERT_FALSE(log.empty());
        EXPECT_EQ(log.back(), '\n');
        const auto lines = std::count(log.begin(), log.end(), '\n');
        EXPECT_NE(err.find("stopped after " + std::to_string(lines) + " frames"), std::string::npos)
            << err;
    }
}

}  // namespace
