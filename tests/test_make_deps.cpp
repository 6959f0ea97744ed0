// links: pc_lib
// make deps with another apt on the machine: it waits for apt's locks, saying which, runs apt
// once they are free, and gives up with a line when one is held too long. apt itself is a
// stand-in that notes its calls; the locks are files held by flock, as /proc/locks shows apt's.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using testing_support::ReadAll;
using testing_support::TempDir;

struct Made {
    int code;
    std::string out;
};

// make deps for a package that is not installed, with `apt` as apt-get and `locks` as apt's
// locks; `holder` runs beside it first (a shell command put in the background).
Made RunMakeDeps(const fs::path& dir, const std::string& locks, int wait,
                 const std::string& holder) {
    const fs::path out = dir / "make.out";
    const std::string cmd =
        "cd '" + dir.string() + "' && { " + holder +
        " } && make --no-print-directory -s -f '" VORTANE_SOURCE_DIR "/Makefile' deps BUILD='" +
        dir.string() + "/build' PACKAGES=vortane-no-such-package APT_GET='" +
        (dir / "apt").string() + "' APT_LOCKS='" + locks +
        "' APT_LOCK_WAIT=" + std::to_string(wait) + " >'" + out.string() + "' 2>&1";
    const int status = std::system(cmd.c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadAll(out)};
}

// The stand-in apt: each call noted with whether the lock holder had let go by then; `failFirst`
// makes the first update fail as apt-get update does on a lock taken just before it.
void WriteApt(const fs::path& dir, bool failFirst) {
    std::ofstream f(dir / "apt");
    f << "#!/bin/sh\n"
         "for a; do case $a in update|install) what=$a;; esac; done\n"
         "if [ -e released ]; then when=after; else when=before; fi\n"
         "echo \"$what $when\" >> calls.log\n";
    if (failFirst) {
        f << "if [ $what = update ] && [ ! -e failed ]; then touch failed;\n"
             "  echo 'E: Could not get lock /var/lib/apt/lists/lock. It is held by process 1'\n"
             "  exit 100; fi\n";
    }
    f << "exit 0\n";
    f.close();
    fs::permissions(dir / "apt", fs::perms::owner_all);
}

// Holds `lock` for `seconds`, marking the release just before letting go; returns at once, once
// the lock is taken.
std::string Holder(const std::string& lock, int seconds) {
    return "(flock '" + lock + "' sh -c 'touch taken; sleep " + std::to_string(seconds) +
           "; touch released') & while [ ! -e taken ]; do sleep 0.05; done;";
}

class MakeDeps : public ::testing::Test {
  protected:
    void SetUp() override {
        if (geteuid() != 0) GTEST_SKIP() << "make deps goes through sudo when not root";
        if (std::system("command -v make >/dev/null && command -v flock >/dev/null") != 0) {
            GTEST_SKIP() << "no make or flock";
        }
    }
    TempDir dir;
};

TEST_F(MakeDeps, WaitsForAHeldLockSayingWhichThenInstalls) {
    WriteApt(dir.path(), false);
    const std::string lists = (dir.path() / "lists-lock").string();
    const std::string dpkg = (dir.path() / "dpkg-lock").string();
    std::ofstream(lists).put('\n');
    std::ofstream(dpkg).put('\n');
    const Made made = RunMakeDeps(dir.path(), lists + " " + dpkg, 30, Holder(lists, 1));
    EXPECT_EQ(made.code, 0) << made.out;
    EXPECT_NE(made.out.find("Waiting for another apt or dpkg to let go of " + lists),
              std::string::npos)
        << made.out;
    EXPECT_EQ(made.out.find(dpkg), std::string::npos) << "a free lock is not waited for";
    EXPECT_EQ(ReadAll(dir.path() / "calls.log"), "update after\ninstall after\n");
}

TEST_F(MakeDeps, TriesTheUpdateAgainWhenALockWasTakenJustBeforeIt) {
    WriteApt(dir.path(), true);
    const Made made =
        RunMakeDeps(dir.path(), (dir.path() / "none").string(), 30, "touch released;");
    EXPECT_EQ(made.code, 0) << made.out;
    EXPECT_EQ(ReadAll(dir.path() / "calls.log"), "update after\nupdate after\ninstall after\n");
}

TEST_F(MakeDeps, GivesUpWithALineWhenTheLockStaysHeld) {
    WriteApt(dir.path(), false);
    const std::string lists = (dir.path() / "lists-lock").string();
    std::ofstream(lists).put('\n');
    const Made made = RunMakeDeps(dir.path(), lists, 1, Holder(lists, 2));
    EXPECT_EQ(made.code, 2) << made.out;  // make reports a failed recipe so
    EXPECT_NE(made.out.find(lists + " is still held after 1 s"), std::string::npos) << made.out;
    EXPECT_FALSE(fs::exists(dir.path() / "calls.log")) << "apt ran under a held lock";
    // The holder is left to end by itself; its marker files go with the folder.
    std::system(("while [ ! -e '" + (dir.path() / "released").string() + "' ]; do sleep 0.1; done")
                    .c_str());
}

}  // namespace
