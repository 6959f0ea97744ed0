// links: host_lib
// One stop request delivered twice (GNU timeout signals the process and then its process group)
// is one request: the run still finishes its files. A second request, another signal or the same
// one later, still ends the process at once.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "host/session/signals.h"
#include "tests/support/child_run.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using testing_support::ReadAll;
using testing_support::TempDir;

TEST(SignalRepeats, TheSameSignalTwiceAtOnceIsOneRequest) {
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signal);
        EXPECT_EXIT(
            {
                host::StopSignals signals;
                std::raise(signal);
                std::raise(signal);  // the process goes on
                std::_Exit(host::StopSignals::Received() == signal ? 0 : 3);
            },
            testing::ExitedWithCode(0), "");
    }
}

TEST(SignalRepeats, ASecondRequestStillEndsTheProcess) {
    // Another signal at once.
    EXPECT_EXIT(
        {
            host::StopSignals signals;
            std::raise(SIGTERM);
            std::raise(SIGINT);
            std::_Exit(4);
        },
        testing::KilledBySignal(SIGINT), "");
    // The same signal once the first is more than a moment old.
    EXPECT_EXIT(
        {
            host::StopSignals signals;
            std::raise(SIGINT);
            std::this_thread::sleep_for(std::chrono::milliseconds(1100));
            std::raise(SIGINT);
            std::_Exit(4);
        },
        testing::KilledBySignal(SIGINT), "");
}

uint32_t Le32(const std::string& s, size_t at) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<uint8_t>(s[at + static_cast<size_t>(i)]);
    return v;
}

// Starts `args` with standard error in `err`, waits until `wav` holds some sound, then sends
// SIGTERM twice, as timeout does; the exit status.
int EndedByTimeoutsPair(const std::vector<std::string>& args, const fs::path& wav,
                        const fs::path& err) {
    const pid_t pid = testing_support::StartChild(args, err);
    if (pid < 0) return -1;
    testing_support::WaitForSound(wav, std::chrono::milliseconds(2));
    // The second a moment after the first, so that the first is taken before it comes (two
    // signals pending at once would be one).
    kill(pid, SIGTERM);
    std::this_thread::sleep_for(std::chrono::milliseconds(3));
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    return status;
}

TEST(SignalRepeats, ModplayAndCaptureFinishTheirWavWhenTimeoutSignalsTwice) {
    const std::string module = VORTANE_SOURCE_DIR "/intro/music/VORTANE.MOD";
    struct Case {
        const char* name;
        std::vector<std::string> args;
    };
    TempDir dir;
    const std::string wav = (dir.path() / "run.wav").string();
    const Case cases[] = {
        {"modplay", {VORTANE_BINARY_DIR "/modplay", "--loops", "50", "--wav", wav, module}},
        {"capture",
         {VORTANE_BINARY_DIR "/capture", "--clean-env", "--dir", VORTANE_SOURCE_DIR "/intro/music",
          "--wav", wav, "intro"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(wav);
        const int status = EndedByTimeoutsPair(c.args, wav, dir.path() / "stderr.txt");
        ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
        EXPECT_EQ(WEXITSTATUS(status), 143);
        const std::string bytes = ReadAll(wav);
        ASSERT_GT(bytes.size(), 44u + 4 * 44100);
        EXPECT_EQ(Le32(bytes, 4), bytes.size() - 8);
        EXPECT_EQ(Le32(bytes, 40), bytes.size() - 44);
        // Standard error is a file here: no terminal codes in it.
        EXPECT_EQ(ReadAll(dir.path() / "stderr.txt").find('\x1b'), std::string::npos);
    }
}

}  // namespace
