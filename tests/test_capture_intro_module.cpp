// links: host_live_lib host_lib intro_lib reader_lib pc_lib
// The capture executable started from another directory finds the intro's tune beside itself,
// or says in one line that it found none and runs silent.
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "gtest/gtest.h"
#include "host/capture/capture.h"
#include "tests/support/lines.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

using testing_support::Lines;
using testing_support::ReadAll;
using testing_support::TempDir;

// The capture executable itself, started from another directory: standard output and standard
// error apart.
struct Process {
    int code = -1;
    std::string out, err;
};

Process RunIn(const fs::path& dir, const std::string& command) {
    TempDir files;
    const fs::path out = files.path() / "out", err = files.path() / "err";
    const std::string full = "cd '" + dir.string() + "' && ASAN_OPTIONS=detect_leaks=0 " + command +
                             " >'" + out.string() + "' 2>'" + err.string() + "'";
    Process p;
    const int status = std::system(full.c_str());
    p.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    p.out = ReadAll(out);
    p.err = ReadAll(err);
    return p;
}

bool AllZero(const std::string& wav) {
    return wav.size() > 44 &&
           std::all_of(wav.begin() + 44, wav.end(), [](char c) { return c == 0; });
}

const std::string kCapture = VORTANE_BINARY_DIR "/capture";
// Long enough for the tune to start after the intro's pause.
const std::string kShortRun = " --quiet --clean-env --max-frames 200";

TEST(CaptureIntroModule, FromAnotherDirectoryTheTuneIsTheOneBesideCapture) {
    TempDir elsewhere;
    const fs::path wav = elsewhere.path() / "elsewhere.wav";
    const fs::path reference = elsewhere.path() / "build.wav";
    const Process away =
        RunIn(elsewhere.path(), kCapture + kShortRun + " --wav '" + wav.string() + "' intro");
    const Process home = RunIn(VORTANE_BINARY_DIR,
                               kCapture + kShortRun + " --wav '" + reference.string() + "' intro");
    EXPECT_EQ(away.code, host::kStoppedExitCode) << away.err;
    EXPECT_EQ(away.err.find("VORTANE.MOD"), std::string::npos) << away.err;
    const std::string sound = ReadAll(wav);
    EXPECT_FALSE(AllZero(sound)) << "the intro ran without its tune";
    EXPECT_EQ(sound, ReadAll(reference));
    EXPECT_EQ(away.out, home.out);
}

// With no module in the current directory nor beside the executable, one line says where it was
// looked for and the run goes on silent, frame for frame as a silent run chosen with --dir.
TEST(CaptureIntroModule, NoneAnywhereSaysSoInOneLineAndRunsSilent) {
    TempDir root;
    const fs::path bin = root.path() / "bin", empty = root.path() / "empty";
    fs::create_directories(bin);
    fs::create_directories(empty);
    fs::copy_file(kCapture, bin / "capture");
    fs::permissions(bin / "capture", fs::perms::owner_exec, fs::perm_options::add);
    const std::string outputs = " --out '" + root.path().string() + "' ";
    const Process lost = RunIn(empty, (bin / "capture").string() + kShortRun + outputs +
                                          "--wav lost.wav --frames-log lost.log intro");
    const Process chosen =
        RunIn(VORTANE_BINARY_DIR, kCapture + kShortRun + outputs + "--dir '" + empty.string() +
                                      "' --wav chosen.wav --frames-log chosen.log intro");
    const std::string tail = ": the intro runs without music\n";
    // --quiet: the one line is all that is said.
    EXPECT_EQ(lost.err,
              "capture: no VORTANE.MOD in " + empty.string() + " or " + bin.string() + tail);
    EXPECT_EQ(chosen.err, "capture: no VORTANE.MOD in " + empty.string() + tail);
    EXPECT_EQ(lost.code, host::kStoppedExitCode);
    EXPECT_TRUE(AllZero(ReadAll(root.path() / "lost.wav")));
    const std::string log = ReadAll(root.path() / "lost.log");
    EXPECT_EQ(Lines(log).size(), 200u);
    EXPECT_EQ(log, ReadAll(root.path() / "chosen.log"));
    EXPECT_EQ(lost.out, chosen.out);

    const Process missingDir = RunIn(empty, kCapture + " --dir nowhere intro");
    EXPECT_EQ(missingDir.code, 1);
    EXPECT_EQ(missingDir.err, "capture: --dir nowhere: no such directory\n");
}

}  // namespace
