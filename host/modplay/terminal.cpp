#include "host/modplay/terminal.h"

#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>

namespace modplay {

namespace {

// The settings to restore live in plain storage a signal handler may read: `savedFd` is set
// last, after `saved` is complete, and cleared before `saved` is reused.
termios saved{};
std::atomic<int> savedFd{-1};
termios raw{};  // the player's own settings, set again when it is continued in front

void RestoreAtExit() {
    RestoreTerminal();
}

bool InForeground(int fd) {
    const pid_t foreground = tcgetpgrp(fd);
    return foreground == -1 || foreground == getpgrp();
}

// Continued (`fg` after Ctrl+Z, or SIGCONT after any stop): the shell has put its own settings
// on the terminal meanwhile; the player's come back if it is in front again. In the background
// the terminal is the shell's, and is left alone.
void OnContinue(int) {
    const int saveErrno = errno;
    const int fd = savedFd.load();
    if (fd >= 0 && InForeground(fd)) tcsetattr(fd, TCSANOW, &raw);
    errno = saveErrno;
}

// Ctrl+Z: the terminal's own settings back for the shell, then stopped as without a handler.
void OnStop(int) {
    const int saveErrno = errno;
    const int fd = savedFd.load();
    if (fd >= 0 && InForeground(fd)) tcsetattr(fd, TCSANOW, &saved);
    ::signal(SIGTSTP, SIG_DFL);
    sigset_t tstp;
    sigemptyset(&tstp);
    sigaddset(&tstp, SIGTSTP);
    sigprocmask(SIG_UNBLOCK, &tstp, nullptr);
    raise(SIGTSTP);
    // Here once continued; OnContinue has run.
    struct sigaction again {};
    again.sa_handler = OnStop;
    sigemptyset(&again.sa_mask);
    again.sa_flags = SA_RESTART;
    sigaction(SIGTSTP, &again, nullptr);
    errno = saveErrno;
}

void KeepModeOverStops() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    struct sigaction a {};
    sigemptyset(&a.sa_mask);
    a.sa_flags = SA_RESTART;
    a.sa_handler = OnContinue;
    sigaction(SIGCONT, &a, nullptr);
    a.sa_handler = OnStop;
    sigaction(SIGTSTP, &a, nullptr);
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
    raw = t;
    fd_ = fd;
    savedFd.store(fd);
    active_ = true;
    KeepModeOverStops();
    static bool atexitInstalled = false;
    if (!atexitInstalled) {
        atexitInstalled = true;
        std::atexit(RestoreAtExit);
    }
    RestoreTerminalOnCrash();
}

bool RawTerminal::foreground() const {
    return active_ && InForeground(fd_);
}

RawTerminal::~RawTerminal() {
    if (active_) RestoreTerminal();
}

}  // namespace modplay
