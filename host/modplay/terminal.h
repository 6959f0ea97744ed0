// The live player's terminal: keys are read one at a time without echo, and the terminal's own
// settings come back on every way out of the program: the normal end, exit(), a signal that
// ends it and a crash.
#pragma once

namespace modplay {

// While it lives, the terminal on `fd` reads bytes as they are typed (no line editing) and does
// not echo them. Ctrl+C and Ctrl+\ still raise their signals. Output processing stays on, so
// "\n" still starts a new line. Ctrl+Z gives the shell its settings back before the process
// stops, and `fg` brings the player's back.
class RawTerminal {
  public:
    // Does nothing when `fd` is not a terminal or this process is not in its foreground
    // (active() tells).
    explicit RawTerminal(int fd);
    ~RawTerminal();
    RawTerminal(const RawTerminal&) = delete;
    RawTerminal& operator=(const RawTerminal&) = delete;

    bool active() const { return active_; }
    // Active, and its process in the terminal's foreground now (not put in the background
    // since): the keys are its to read.
    bool foreground() const;

  private:
    bool active_ = false;
    int fd_ = -1;
};

// Puts the terminal settings saved by the live RawTerminal back, if there is one. Safe to call
// from a signal handler (it only calls tcsetattr) and more than once.
void RestoreTerminal();

// A crash (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT) restores the terminal and then dies of the
// same signal, so the shell still reports the crash. Installed once by the first RawTerminal.
void RestoreTerminalOnCrash();

}  // namespace modplay
