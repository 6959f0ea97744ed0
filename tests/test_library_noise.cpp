// links: host_live_lib
// Without a display or a sound device the programs say so in one line, and that line is all that
// reaches standard error: the libraries' own complaints are kept off it.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "gtest/gtest.h"
#include "host/sound/library_noise.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using testing_support::TempDir;

using testing_support::ReadAll;

TEST(LibraryNoise, WhatIsWrittenWhileMutedIsLostAndTheRestArrives) {
    TempDir dir;
    const fs::path file = dir.path() / "stderr.txt";
    std::fflush(stderr);
    const int saved = dup(STDERR_FILENO);
    const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    dup2(fd, STDERR_FILENO);
    close(fd);
    std::fputs("before\n", stderr);
    {
        host::LibraryNoiseMuted muted;
        ssize_t n = write(STDERR_FILENO, "library\n", 8);  // as a C library writes
        (void)n;
        std::fputs("buffered\n", stderr);
    }
    std::fputs("after\n", stderr);
    std::fflush(stderr);
    dup2(saved, STDERR_FILENO);
    close(saved);
    EXPECT_EQ(ReadAll(file), "before\nafter\n");
}

// A command's standard error, with no display and no sound device, and its exit code.
std::string StandardError(const std::string& command, int& code) {
    TempDir dir;
    const fs::path err = dir.path() / "err.txt";
    const std::string full =
        "env -u DISPLAY -u WAYLAND_DISPLAY -u XDG_RUNTIME_DIR -u SDL_VIDEODRIVER "
        "SDL_AUDIODRIVER=alsa AUDIODEV=vortane-no-such-device " +
        command + " >/dev/null 2>" + err.string();
    const int status = std::system(full.c_str());
    code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return ReadAll(err);
}

TEST(LibraryNoise, NoDisplayIsOneLine) {
    for (const char* program : {"intro", "reader"}) {
        SCOPED_TRACE(program);
        int code = 0;
        const std::string err = StandardError(VORTANE_BINARY_DIR "/" + std::string(program), code);
        EXPECT_EQ(code, 1);
        EXPECT_EQ(err.rfind(std::string(program) + ": no display", 0), 0u) << err;
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    }
}

TEST(LibraryNoise, NoSoundDeviceIsOneLine) {
    int code = 0;
    const std::string err =
        StandardError(VORTANE_BINARY_DIR "/modplay --quiet --seconds 0.05 " VORTANE_SOURCE_DIR
                                         "/intro/music/VORTANE.MOD",
                      code);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(err.rfind("modplay: no sound device", 0), 0u) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
}

}  // namespace
