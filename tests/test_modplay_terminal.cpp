// links: modplay_lib host_lib intro_lib reader_lib pc_lib z util
// The live player's terminal: raw with echo off while it plays, and its own settings back on
// every way out: the end of the scope, exit(), and a crash. Each case runs on a pseudo-terminal
// of its own, the ways out in a child process the test watches from outside.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>

#include "host/modplay/terminal.h"

namespace {

struct Pty {
    int master = -1, slave = -1;
    Pty() { openpty(&master, &slave, nullptr, nullptr, nullptr); }
    ~Pty() {
        close(master);
        close(slave);
    }
    tcflag_t lflag() const {
        termios t{};
        tcgetattr(slave, &t);
        return t.c_lflag;
    }
};

constexpr tcflag_t kCooked = ICANON | ECHO;

TEST(ModplayTerminal, RawWhileAliveAndRestoredAfter) {
    Pty pty;
    ASSERT_GE(pty.slave, 0);
    ASSERT_EQ(pty.lflag() & kCooked, kCooked);
    {
        modplay::RawTerminal raw(pty.slave);
        ASSERT_TRUE(raw.active());
        EXPECT_EQ(pty.lflag() & kCooked, 0u);
        EXPECT_NE(pty.lflag() & ISIG, 0u) << "Ctrl+C must still raise SIGINT";
        // Typed keys are not echoed back to the screen.
        ASSERT_EQ(write(pty.master, "q", 1), 1);
        char c = 0;
        ASSERT_EQ(read(pty.slave, &c, 1), 1);
        EXPECT_EQ(c, 'q');
        pollfd p{pty.master, POLLIN, 0};
        EXPECT_EQ(poll(&p, 1, 50), 0) << "the key was echoed";
    }
    EXPECT_EQ(pty.lflag() & kCooked, kCooked);
}

TEST(ModplayTerminal, NotATerminalIsLeftAlone) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    modplay::RawTerminal raw(fds[0]);
    EXPECT_FALSE(raw.active());
    close(fds[0]);
    close(fds[1]);
}

// Started in the background of its terminal (`modplay x.mod &`), the player leaves the terminal
// alone: changing it from there would stop the process (SIGTTOU) until the shell resumed it.
TEST(ModplayTerminal, BackgroundProcessLeavesTheTerminalAlone) {
    Pty pty;
    ASSERT_GE(pty.slave, 0);
    const pid_t session = fork();
    ASSERT_GE(session, 0);
    if (session == 0) {
        // A session whose controlling terminal is the pseudo-terminal, the leader in front.
        if (setsid() < 0 || ioctl(pty.slave, TIOCSCTTY, 0) != 0) _exit(90);
        const pid_t background = fork();
        if (background == 0) {
            setpgid(0, 0);  // a job of its own, not the terminal's foreground
            modplay::RawTerminal raw(pty.slave);
            _exit(raw.active() ? 91 : 0);
        }
        int status = 0;
        if (waitpid(background, &status, WUNTRACED) != background) _exit(92);
        if (WIFSTOPPED(status)) {
            kill(background, SIGKILL);
            _exit(93);
        }
        _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 94);
    }
    int status = 0;
    ASSERT_EQ(waitpid(session, &status, 0), session);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "91: made raw from the background, 93: stopped";
    EXPECT_EQ(pty.lflag() & kCooked, kCooked);
}

// How a child that made the terminal raw leaves, and how it should end.
struct Exit {
    const char* name;
    void (*leave)();
    int signal;  // 0: a normal exit with code 3
};

TEST(ModplayTerminal, RestoredOnEveryWayOut) {
    const Exit exits[] = {
        {"exit()", [] { std::exit(3); }, 0},
        {"abort", [] { std::abort(); }, SIGABRT},
        {"a bad pointer", [] { raise(SIGSEGV); }, SIGSEGV},
    };
    for (const Exit& e : exits) {
        Pty pty;
        ASSERT_GE(pty.slave, 0);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // A RawTerminal that is never destroyed: only the exit paths can restore it.
            auto* raw = new modplay::RawTerminal(pty.slave);
            if (!raw->active()) _exit(99);
            e.leave();
            _exit(98);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        if (e.signal == 0) {
            ASSERT_TRUE(WIFEXITED(status)) << e.name;
            EXPECT_EQ(WEXITSTATUS(status), 3) << e.name;
        } else {
            ASSERT_TRUE(WIFSIGNALED(status)) << e.name;
            EXPECT_EQ(WTERMSIG(status), e.signal) << e.name << ": the crash must still show";
        }
        EXPECT_EQ(pty.lflag() & kCooked, kCooked) << e.name;
    }
}

// A signal handler elsewhere (the one that ends the program on SIGTERM) restores through the
// same call; a second call changes nothing.
TEST(ModplayTerminal, RestoreTerminalWorksOnceAndIsHarmlessAgain) {
    Pty pty;
    modplay::RawTerminal raw(pty.slave);
    ASSERT_TRUE(raw.active());
    modplay::RestoreTerminal();
    EXPECT_EQ(pty.lflag() & kCooked, kCooked);
    termios t{};
    tcgetattr(pty.slave, &t);
    t.c_lflag &= ~static_cast<tcflag_t>(ECHO);  // someone else's setting after the restore
    tcsetattr(pty.slave, TCSANOW, &t);
    modplay::RestoreTerminal();
    EXPECT_EQ(pty.lflag() & ECHO, 0u);
}

}  // namespace
