#include "host/modplay/terminal.h"

#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>

namespace modplay {

namespace {

// The settings to restore live in plain storage a signal handler may read: `savedFd` is set
// last, after `saved` is complete, and cleared before `saved` is reused.
termios saved{};
std::atomic<int> savedFd{-1};

void RestoreAtExit() {
    RestoreTerminal();
}

void OnCrash(int signal) {
    RestoreTerminal();
    ::signal(signal, SIG_DFL);
    raise(signal);
}

}  // namespace

void RestoreTerminal() {
    const int fd = savedFd.exchange(-1);
    if (fd >= 0) tcsetattr(fd, TCSANOW, &saved);
}

void RestoreTerminalOnCrash() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    for (int s : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) {
        struct sigaction a {};
        a.sa_handler = OnCrash;
        sigemptyset(&a.sa_mask);
        a.sa_flags = SA_RESETHAND;
        sigaction(s, &a, nullptr);
    }
}

RawTerminal::RawTerminal(int fd) {
    termios t{};
    if (!isatty(fd) || tcgetattr(fd, &t) != 0) return;
    // Started in the background (`modplay x.mod &`), the terminal belongs to the shell: changing
    // it would stop this process, and the keys are not ours to read.
    const pid_t foreground = tcgetpgrp(fd);
    if (foreground != -1 && foreground != getpgrp()) return;
    RestoreTerminal();  // one raw terminal at a time
    saved = t;
    t.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHONL | IEXTEN);
    t.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL);
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    if (tcsetattr(fd, TCSANOW, &t) != 0) return;
    savedFd.store(fd);
    active_ = true;
    static bool atexitInstalled = false;
    if (!atexitInstalled) {
        atexitInstalled = true;
        std::atexit(RestoreAtExit);
    }
    RestoreTerminalOnCrash();
}

RawTerminal::~RawTerminal() {
    if (active_) RestoreTerminal();
}

}  // namespace modplay
