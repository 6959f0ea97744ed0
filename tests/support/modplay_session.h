// modplay live on a pseudo-terminal of its own, as a user runs it: what it writes, the keys
// typed, its exit status and the terminal's mode. The sound goes to SDL's dummy device.
#pragma once

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "gtest/gtest.h"

namespace testing_support {

class Session {
  public:
    explicit Session(std::vector<std::string> args) {
        args.insert(args.begin(), std::string(VORTANE_BINARY_DIR) + "/modplay");
        winsize size{};
        size.ws_col = 120;
        size.ws_row = 40;
        pid_ = forkpty(&master_, nullptr, nullptr, &size);
        if (pid_ == 0) {
            setenv("SDL_AUDIODRIVER", "dummy", 1);
            std::vector<char*> argv;
            for (std::string& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(127);
        }
    }
    ~Session() {
        if (pid_ > 0 && !exited_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (master_ >= 0) close(master_);
    }

    // Reads what the player writes until `text` has appeared after the last match, or 10 s.
    bool WaitFor(const std::string& text) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        for (;;) {
            const size_t at = screen_.find(text, seen_);
            if (at != std::string::npos) {
                seen_ = at + text.size();
                return true;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                end - std::chrono::steady_clock::now());
            if (left.count() <= 0) return false;
            pollfd p{master_, POLLIN, 0};
            if (poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
            char buffer[4096];
            const ssize_t got = read(master_, buffer, sizeof buffer);
            if (got <= 0) return false;
            screen_.append(buffer, static_cast<size_t>(got));
        }
    }
    void Type(const std::string& keys) {
        ASSERT_EQ(write(master_, keys.data(), keys.size()), ssize_t(keys.size()));
    }
    // The exit status once it ends (within 10 s), -1 if it does not.
    int Wait() {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < end) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                exited_ = true;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            // Keep reading so the player never blocks on a full terminal.
            pollfd p{master_, POLLIN, 0};
            if (poll(&p, 1, 10) > 0) {
                char buffer[4096];
                const ssize_t got = read(master_, buffer, sizeof buffer);
                if (got > 0) screen_.append(buffer, static_cast<size_t>(got));
                if (got <= 0) usleep(10000);  // the terminal is closed: only the exit is left
            }
        }
        return -1;
    }
    bool Cooked() const {
        termios t{};
        tcgetattr(master_, &t);
        return (t.c_lflag & (ICANON | ECHO)) == (ICANON | ECHO);
    }
    bool Raw() const {
        termios t{};
        tcgetattr(master_, &t);
        return (t.c_lflag & (ICANON | ECHO)) == 0;
    }
    pid_t pid() const { return pid_; }
    const std::string& screen() const { return screen_; }

  private:
    pid_t pid_ = -1;
    int master_ = -1;
    bool exited_ = false;
    std::string screen_;
    size_t seen_ = 0;
};

}  // namespace testing_support
