// links: modplay_lib host_lib intro_lib reader_lib pc_lib z util
// The live player's terminal over job control: Ctrl+Z gives the shell its settings back before
// the player stops; `fg` brings the player's raw mode back, `bg` leaves the terminal to the
// shell. Each case runs in a session of its own on a pseudo-terminal, a small shell in front of
// the player's job.
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include "host/modplay/terminal.h"

namespace {

constexpr tcflag_t kCooked = ICANON | ECHO;

tcflag_t Lflag(int fd) {
    termios t{};
    tcgetattr(fd, &t);
    return t.c_lflag;
}

// What the "shell" found, as its exit code: 0 all as it should be, else the step that was not.
enum Step { kGood = 0, kNoSession = 80, kNotStopped, kRawWhileStopped, kJobSaid };

// The shell: starts the job in front, waits for it to stop, looks at the terminal, continues it
// in front (`fg`) or behind (`bg`) and reports the job's exit code, which says what it saw.
int Shell(int tty, bool foreground) {
    signal(SIGTTOU, SIG_IGN);  // the shell sets the foreground from behind, as shells do
    const pid_t job = fork();
    if (job == 0) {
        setpgid(0, 0);
        while (tcgetpgrp(tty) != getpgrp()) usleep(1000);
        modplay::RawTerminal raw(tty);
        if (!raw.active() || (Lflag(tty) & kCooked) != 0) _exit(10);
        raise(SIGTSTP);  // Ctrl+Z
        // Continued.
        const bool cooked = (Lflag(tty) & kCooked) == kCooked;
        if (foreground) _exit(!cooked && raw.foreground() ? 0 : 11);
        _exit(cooked && !raw.foreground() ? 0 : 12);
    }
    setpgid(job, job);
    tcsetpgrp(tty, job);
    int status = 0;
    if (waitpid(job, &status, WUNTRACED) != job || !WIFSTOPPED(status)) {
        kill(job, SIGKILL);
        return kNotStopped;
    }
    if ((Lflag(tty) & kCooked) != kCooked) {
        kill(job, SIGKILL);
        return kRawWhileStopped;
    }
    tcsetpgrp(tty, foreground ? job : getpgrp());
    kill(job, SIGCONT);
    waitpid(job, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? kGood : kJobSaid;
}

TEST(ModplayJobControl, StoppedTheShellsSettingsContinuedThePlayersInFrontOnly) {
    for (const bool foreground : {true, false}) {
        SCOPED_TRACE(foreground ? "fg" : "bg");
        int master = -1, slave = -1;
        ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
        const pid_t session = fork();
        ASSERT_GE(session, 0);
        if (session == 0) {
            if (setsid() < 0 || ioctl(slave, TIOCSCTTY, 0) != 0) _exit(kNoSession);
            _exit(Shell(slave, foreground));
        }
        int status = 0;
        ASSERT_EQ(waitpid(session, &status, 0), session);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), kGood)
            << "81: the job did not stop, 82: the terminal stayed raw while it was stopped, 83: "
               "continued, the job found the wrong mode";
        close(master);
        close(slave);
    }
}

}  // namespace
