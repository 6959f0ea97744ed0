// links: pc_lib
// make run without a display, on a stand-in build: a recording is made once and kept until the
// build or the module changes; a recording that fails leaves no video.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using testing_support::TempDir;

using testing_support::ReadAll;

void Script(const fs::path& p, const std::string& body) {
    std::ofstream(p) << "#!/bin/sh\n" << body;
    fs::permissions(p, fs::perms::owner_all);
}

// Sets a file's time, in seconds from now.
void Age(const fs::path& p, int seconds) {
    const std::string cmd =
        "touch -d '" + std::to_string(seconds) + " seconds' '" + p.string() + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
}

struct Made {
    int code;
    std::string out;
};

Made MakeRunBuilt(const fs::path& build) {
    const fs::path out = build / "make.out";
    const std::string cmd = "make --no-print-directory -s -f '" VORTANE_SOURCE_DIR
                            "/Makefile' run-built BUILD='" +
                            build.string() + "' >'" + out.string() + "' 2>&1";
    const int status = std::system(cmd.c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadAll(out)};
}

TEST(MakeRun, WithoutADisplayRecordsOnceUntilSomethingChanges) {
    if (std::system("command -v make >/dev/null 2>&1") != 0) GTEST_SKIP() << "no make";
    TempDir dir;
    const fs::path build = dir.path();
    // The live intro finds no display; capture notes each call and writes a video.
    Script(build / "intro", "echo 'intro: no display' >&2\nexit 1\n");
    Script(build / "capture",
           "echo \"$*\" >> calls.log\n[ -n \"$FAIL\" ] && { echo half > \"$2\"; exit 1; }\n"
           "echo video > \"$2\"\n");
    std::ofstream(build / "VORTANE.MOD") << "module";
    for (const char* f : {"intro", "capture", "VORTANE.MOD"}) Age(build / f, -100);

    const Made first = MakeRunBuilt(build);
    EXPECT_EQ(first.code, 0) << first.out;
    EXPECT_NE(first.out.find("Recording the intro to"), std::string::npos) << first.out;
    EXPECT_NE(first.out.find("The intro is in " + build.string() + "/intro.mp4"), std::string::npos)
        << first.out;
    EXPECT_EQ(ReadAll(build / "intro.mp4"), "video\n");
    EXPECT_EQ(ReadAll(build / "calls.log"), "--video intro-recording.mp4 intro\n");

    const Made second = MakeRunBuilt(build);
    EXPECT_EQ(second.code, 0) << second.out;
    EXPECT_NE(second.out.find("nothing has changed since"), std::string::npos) << second.out;
    EXPECT_EQ(ReadAll(build / "calls.log"), "--video intro-recording.mp4 intro\n")
        << "recorded again with nothing changed";

    // A new capture (the build changed), then a new module: each records again.
    for (const char* changed : {"capture", "VORTANE.MOD"}) {
        Age(build / "intro.mp4", -50);
        Age(build / changed, -10);
        const size_t before = ReadAll(build / "calls.log").size();
        EXPECT_EQ(MakeRunBuilt(build).code, 0);
        EXPECT_GT(ReadAll(build / "calls.log").size(), before) << changed;
    }

    // A recording that fails keeps its half-made file from the video's name, and the next
    // make run records again.
    fs::remove(build / "intro.mp4");
    setenv("FAIL", "1", 1);
    const Made failed = MakeRunBuilt(build);
    unsetenv("FAIL");
    EXPECT_NE(failed.code, 0);
    EXPECT_FALSE(fs::exists(build / "intro.mp4"));
    const size_t before = ReadAll(build / "calls.log").size();
    EXPECT_EQ(MakeRunBuilt(build).code, 0);
    EXPECT_GT(ReadAll(build / "calls.log").size(), before);
    EXPECT_EQ(ReadAll(build / "intro.mp4"), "video\n");
}

}  // namespace
