// Shell commands run from a test: what they print, how they exit, and how long they took.
#pragma once

#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <string>

namespace testing_support {

struct ShellResult {
    int code = -1;
    std::string output;
    double seconds = 0;
};

// Runs `command` through the shell as it stands; its standard output is collected.
inline ShellResult RunCommand(const std::string& command) {
    const auto start = std::chrono::steady_clock::now();
    ShellResult r;
    std::FILE* p = popen(command.c_str(), "r");
    if (!p) return r;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) r.output.append(buf, n);
    const int status = pclose(p);
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return r;
}

// Runs a shell command from the build directory, with standard error joined to the output.
// In a sanitizer build the leak check is off for the programs run: the window's system libraries
// (D-Bus, the GL driver) keep allocations of their own until the process ends. Our code's own
// runs are leak-checked in process by the capture tests.
inline ShellResult Shell(const std::string& command) {
    return RunCommand("cd '" VORTANE_BINARY_DIR "' && export ASAN_OPTIONS=detect_leaks=0 && ( " +
                      command + " ) 2>&1");
}

}  // namespace testing_support
