// SIGINT, SIGTERM and SIGHUP as a request to end the run: the handler only records which signal
// came, the run polls it between frames (or slices of music), asks the machine to quit, finishes
// its files and exits with 128 + the signal, as a shell reports a process the signal ended.
// A second signal ends the process at once, but for the same signal within a second of the
// first: that is one request delivered twice (GNU timeout sends it to the process and then to
// its group), and taking it for two would cut the files short.
#pragma once

#include <string_view>

namespace host {

class StopSignals {
  public:
    // Installs the handlers and forgets any signal an earlier run saw.
    StopSignals();
    // Puts back the handlers found at construction; but the signal that ended the run, when it
    // came within the last second, is ignored from then on (its second copy would end a
    // process that is exiting).
    ~StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    // The first of the three signals received since construction, or 0.
    static int Received();
    static bool Requested() { return Received() != 0; }
    // 128 + the signal received, or 0 when none came.
    static int ExitCode();

    // Bytes written to standard error when a second signal finds the run still going (the
    // terminal's state put back: the cursor shown, the status line ended), before that signal
    // ends the process at once. At most 63 bytes are kept; empty writes nothing.
    static void SetTerminalRestore(std::string_view bytes);
    // Called there too, before those bytes: a function that only calls async-signal-safe ones
    // (a terminal's saved settings put back with tcsetattr). Null calls nothing.
    static void SetRestoreHook(void (*hook)());
};

// "SIGINT", "SIGTERM", "SIGHUP", or "a signal" for any other.
const char* SignalName(int signal);

}  // namespace host
