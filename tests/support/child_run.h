// A program started as a child of the test, with its standard error in a file and its standard
// output thrown away, for tests that signal it while it runs.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace testing_support {

// Starts `args` (the program's path first); its process id, or -1 when it cannot fork.
inline pid_t StartChild(const std::vector<std::string>& args, const std::filesystem::path& err) {
    const pid_t pid = fork();
    if (pid == 0) {
        const int fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(fd, STDERR_FILENO);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);
        std::vector<char*> argv;
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        std::_Exit(127);
    }
    return pid;
}

// Waits, looking every `poll`, until the WAV a run writes holds more than its header and a second
// of 16-bit stereo at 44,100 Hz, or 30 s have gone by.
inline void WaitForSound(const std::filesystem::path& wav, std::chrono::milliseconds poll) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    std::error_code ec;
    while (std::chrono::steady_clock::now() < deadline &&
           !(std::filesystem::exists(wav, ec) &&
             std::filesystem::file_size(wav, ec) > 44 + 4 * 44100)) {
        std::this_thread::sleep_for(poll);
    }
}

}  // namespace testing_support
