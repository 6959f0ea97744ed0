// links: host_lib intro_lib reader_lib pc_lib
// capture's outputs where the file system is against them: an output that is an input, names
// that meet only through a link or a folder still to be made, fifos, a TMPDIR that is no folder,
// a disk that fills, a standard output that cannot be written, a second signal in the wind-down.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "host/capture/capture.h"
#include "host/capture/video_encoder.h"
#include "host/capture/wind_down.h"
#include "tests/support/capture_in_memory.h"
#include "tests/support/needs.h"
#include "tests/support/temp_dir.h"
#include "tests/support/video_decode.h"

namespace {

namespace fs = std::filesystem;
using testing_support::HaveFfmpeg;
using testing_support::ReadAll;
using testing_support::TempDir;

using Outcome = testing_support::CaptureRun;
using testing_support::CaptureInMemory;

// TMPDIR set for one scope.
class TmpdirAs {
  public:
    explicit TmpdirAs(const std::string& value) {
        if (const char* v = std::getenv("TMPDIR")) saved_ = v;
        had_ = std::getenv("TMPDIR") != nullptr;
        setenv("TMPDIR", value.c_str(), 1);
    }
    ~TmpdirAs() {
        if (had_) {
            setenv("TMPDIR", saved_.c_str(), 1);
        } else {
            unsetenv("TMPDIR");
        }
    }

  private:
    std::string saved_;
    bool had_ = false;
};

TEST(CaptureOutputFaults, OutputsThatWouldOverwriteAnInputOrCannotBeWrittenAreRefused) {
    TempDir dir;
    const fs::path d = dir.path();
    fs::copy_file(VORTANE_BINARY_DIR "/VORTANE.MOD", d / "VORTANE.MOD");
    const std::string module = ReadAll(d / "VORTANE.MOD");
    std::ofstream(d / "keys.txt") << "10:Down\n";
    fs::create_symlink("later.log", d / "dangling");
    fs::create_directory(d / "folder");
    ASSERT_EQ(mkfifo((d / "fifo").c_str(), 0600), 0);
    const std::string out = d.string();
    struct Case {
        std::vector<std::string> args;
        const char* refusal;
    };
    const Case cases[] = {
        // The module the intro reads, by its name and by another case of it, which DOS takes
        // for the same file.
        {{"--dir", out, "--wav", "VORTANE.MOD"}, "is the intro's module"},
        {{"--dir", out, "--frames-log", "vortane.mod"}, "is the intro's module"},
        {{"--keys", "@" + out + "/keys.txt", "--frames-log", "keys.txt"}, "is the key script"},
        // Two outputs that meet only through a link that points at nothing yet, or in a folder
        // the run is still to make.
        {{"--wav", "dangling", "--frames-log", "later.log"}, "both name"},
        {{"--out", out + "/new", "--png", "1-3", "--frames-log", "frame-000002.png"},
         "one of the PNGs"},
        {{"--wav", "folder"}, "is a folder"},
        // A fifo nothing reads would hold the run before its first frame; a WAV's header and a
        // video are written last, which a fifo cannot take.
        {{"--frames-log", "fifo"}, "a fifo that nothing reads"},
        {{"--wav", "fifo"}, "is a fifo: wav is written to a file"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"--out", out, "--quiet", "--max-frames", "3"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.push_back("intro");
        std::string line;
        for (const auto& a : c.args) line += a + " ";
        const Outcome r = CaptureInMemory(args);
        EXPECT_EQ(r.code, 2) << line << r.err;
        EXPECT_NE(r.err.find(c.refusal), std::string::npos) << line << r.err;
    }
    // Nothing ran: the inputs are whole and no output was made.
    EXPECT_EQ(ReadAll(d / "VORTANE.MOD"), module);
    EXPECT_EQ(ReadAll(d / "keys.txt"), "10:Down\n");
    EXPECT_FALSE(fs::exists(d / "vortane.mod"));
    EXPECT_FALSE(fs::exists(d / "later.log"));
    EXPECT_FALSE(fs::exists(d / "new"));
}

TEST(CaptureOutputFaults, ATmpdirThatIsNoFolderIsSaidBeforeTheRun) {
    VORTANE_NEEDS(HaveFfmpeg(), "ffmpeg");
    TempDir dir;
    std::ofstream(dir.path() / "file") << "x";
    struct Case {
        std::string tmpdir;
        int code;
    };
    const Case cases[] = {
        {(dir.path() / "missing").string(), 1},
        {(dir.path() / "file").string(), 1},
        {"", host::kStoppedExitCode},  // empty is unset: /tmp
    };
    for (const Case& c : cases) {
        TmpdirAs tmpdir(c.tmpdir);
        const Outcome r = CaptureInMemory({"--out", dir.path().string(), "--video", "v.mp4",
                                           "--quiet", "--max-frames", "3", "intro"});
        EXPECT_EQ(r.code, c.code) << "TMPDIR=" << c.tmpdir << ": " << r.err;
        if (c.code == 1) {
            EXPECT_NE(r.err.find("TMPDIR=" + c.tmpdir + " is not one"), std::string::npos) << r.err;
        }
        EXPECT_EQ(fs::exists(dir.path() / "v.mp4"), c.code != 1) << c.tmpdir;
    }
}

TEST(CaptureOutputFaults, AWindowOnePixelWideIsAPictureNotACrash) {
    TempDir dir;
    for (const char* window : {"1x1", "1x200", "3x1"}) {
        const Outcome r =
            CaptureInMemory({"--out", dir.path().string(), "--png", "3", "--png-window", window,
                             "--quiet", "--max-frames", "3", "intro"});
        EXPECT_EQ(r.code, host::kStoppedExitCode) << window << ": " << r.err;
        EXPECT_TRUE(fs::exists(dir.path() / "frame-000003.png")) << window;
        fs::remove(dir.path() / "frame-000003.png");
    }
}

// A disk that fills, as a file size limit makes one: writes past it fail (EFBIG) as they would
// on a full disk, for this process and the ffmpeg it starts.
class FileSizeLimit {
  public:
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &saved_);
        signal(SIGXFSZ, SIG_IGN);
        rlimit limited = saved_;
        limited.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limited);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &saved_);
        signal(SIGXFSZ, SIG_DFL);
    }

  private:
    rlimit saved_{};
};

TEST(CaptureOutputFaults, AFullDiskEndsTheRunAtTheFirstFailedWriteAndLeavesNoBrokenFile) {
    TempDir dir;
    const fs::path d = dir.path();
    {
        // The frame log: said with its path and reason while the run goes on, and cut at a
        // whole line.
        FileSizeLimit limit(30'000);
        const Outcome r =
            CaptureInMemory({"--out", d.string(), "--frames-log", "f.log", "--clean-env", "intro"});
        EXPECT_EQ(r.code, 1) << r.err;
        EXPECT_NE(r.err.find("cannot write the frame log " + (d / "f.log").string() + ": "),
                  std::string::npos)
            << r.err;
        const uint64_t frames =
            std::strtoull(r.err.c_str() + r.err.find("capture: ") + 9, nullptr, 10);
        EXPECT_LT(frames, 4000u) << "the run stopped where the disk filled, not at its end";
        const std::string log = ReadAll(d / "f.log");
        ASSERT_FALSE(log.empty());
        EXPECT_LE(log.size(), 30'000u);
        EXPECT_EQ(log.back(), '\n');
        const size_t lastStart = log.rfind('\n', log.size() - 2) + 1;
        unsigned n = 0, w = 0, h = 0, crc = 0;
        EXPECT_EQ(std::sscanf(log.c_str() + lastStart, "%u %ux%u %x", &n, &w, &h, &crc), 4)
            << log.substr(lastStart);
    }
    {
        // The text dump: none rather than part of one.
        FileSizeLimit limit(40);
        const Outcome r = CaptureInMemory(
            {"--out", d.string(), "--text-dump", "t.txt", "--quiet", "--max-frames", "5", "intro"});
        EXPECT_EQ(r.code, 1) << r.err;
        EXPECT_NE(r.err.find("cannot write the text dump"), std::string::npos) << r.err;
        EXPECT_FALSE(fs::exists(d / "t.txt"));
    }
    if (HaveFfmpeg()) {
        // The video: no file under its name, and no part of one beside it.
        TempDir temp;
        TmpdirAs tmpdir(temp.path().string());
        FileSizeLimit limit(200'000);
        const Outcome r = CaptureInMemory(
            {"--out", d.string(), "--video", "v.mp4", "--quiet", "--max-frames", "400", "intro"});
        EXPECT_EQ(r.code, 1) << r.err;
        EXPECT_FALSE(fs::exists(d / "v.mp4"));
        for (const auto& e : fs::directory_iterator(d)) {
            EXPECT_EQ(e.path().filename().string().find(".part"), std::string::npos) << e.path();
        }
        EXPECT_TRUE(fs::is_empty(temp.path()));
    }
}

TEST(CaptureOutputFaults, AStandardOutputThatCannotBeWrittenFailsTheRun) {
    const std::string capture = VORTANE_BINARY_DIR "/capture";
    struct Case {
        std::string redirect;
    };
    const Case cases[] = {{" >/dev/full"}, {" >&-"}};
    for (const Case& c : cases) {
        for (const char* what : {" --chapters intro", " --quiet --max-frames 3 intro"}) {
            const std::string command =
                "ASAN_OPTIONS=detect_leaks=0 " + capture + what + c.redirect + " 2>/dev/null";
            const int status = std::system(command.c_str());
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 0) << command;
            if (std::string(what).find("--chapters") != std::string::npos) {
                EXPECT_EQ(WEXITSTATUS(status), 1) << command;
            }
        }
    }
    // A closed standard output is not taken by the first file opened.
    TempDir dir;
    const std::string command =
        "ASAN_OPTIONS=detect_leaks=0 " + capture + " --out '" + dir.path().string() +
        "' --frames-log f.log --quiet --max-frames 80 intro >&- 2>/dev/null";
    std::system(command.c_str());
    const std::string log = ReadAll(dir.path() / "f.log");
    EXPECT_EQ(log.rfind("1 720x400 ", 0), 0u) << log.substr(0, 80);
    EXPECT_EQ(log.find("Ultrasound"), std::string::npos);
}

TEST(CaptureOutputFaults, TheWindDownsHandlerStopsTheEncodersAndRemovesTheFiles) {
    TempDir dir;
    const fs::path folder = dir.path() / "capture-private";
    fs::create_directory(folder);
    for (const char* name : {"segment-00000.mp4", "audio.wav"}) std::ofstream(folder / name) << "x";
    const fs::path part = dir.path() / ".v.mp4.part-123456";
    std::ofstream(part) << "x";
    const pid_t child = host::SpawnQuiet({"sleep", "30"}, -1);
    ASSERT_GT(child, 0);
    host::wind_down::SetFolder(folder.c_str());
    host::wind_down::SetPartial(part.c_str());
    const auto start = std::chrono::steady_clock::now();
    host::wind_down::CleanUpNow();
    host::wind_down::SetFolder(nullptr);
    host::wind_down::SetPartial(nullptr);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_FALSE(fs::exists(part));
    EXPECT_EQ(kill(child, 0), -1) << "the encoder is gone";
}

// Two SIGTERMs: the first starts the wind-down (the encoders finish their queues), the second
// ends the process in it; nothing of the video's is left.
TEST(CaptureOutputFaults, ASecondSignalInTheWindDownLeavesNoPrivateFolder) {
    VORTANE_NEEDS(HaveFfmpeg(), "ffmpeg");
    TempDir dir, temp;
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // The program's lines are not the test's.
        freopen("/dev/null", "w", stdout);
        setenv("TMPDIR", temp.path().c_str(), 1);
        setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
        const std::string out = dir.path().string();
        execl(VORTANE_BINARY_DIR "/capture", "capture", "--quiet", "--out", out.c_str(), "--video",
              "v.mp4", "--video-size", "4k", "intro", static_cast<char*>(nullptr));
        _exit(127);
    }
    // Once the private folder holds a segment, the encoders are at work.
    for (int i = 0; i < 200; ++i) {
        bool segment = false;
        std::error_code ec;
        for (const auto& f : fs::recursive_directory_iterator(temp.path(), ec)) {
            if (f.path().filename().string().rfind("segment-", 0) == 0) segment = true;
        }
        if (segment) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    // The same signal again within a second is the same request (a process group's copy); a
    // second, other signal is the user's "end at once".
    kill(pid, SIGTERM);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    kill(pid, SIGINT);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT)
        << "ended by the second signal in the wind-down (status " << status << ")";
    EXPECT_TRUE(fs::is_empty(temp.path())) << "the private folder is gone";
    EXPECT_FALSE(fs::exists(dir.path() / "v.mp4"));
    for (const auto& e : fs::directory_iterator(dir.path())) ADD_FAILURE() << e.path();
}

}  // namespace
