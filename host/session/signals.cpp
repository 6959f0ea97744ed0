#include "host/session/signals.h"

#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstring>

namespace host {

namespace {

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

// A handler may only touch lock-free atomics and call async-signal-safe functions: the signal
// number, and the restore bytes kept in a fixed buffer that is written with write(2).
volatile std::sig_atomic_t received = 0;
char restoreBytes[64];
volatile std::sig_atomic_t restoreLength = 0;
void (*volatile restoreHook)() = nullptr;

struct sigaction previous[3];

// When the first signal came, on the monotonic clock. A handler runs with every stop signal held
// off, so the handlers never see it half written.
timespec firstAt{};

// The same signal again this soon after the first is the same request sent twice, not the user
// asking again: GNU timeout sends its signal to the process and then to the process group, and
// a shell's kill to a job reaches it once for each process it holds.
constexpr int64_t kSameRequestNs = 1'000'000'000;

int64_t Since(const timespec& then) {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (static_cast<int64_t>(now.tv_sec) - then.tv_sec) * 1'000'000'000 +
           (now.tv_nsec - then.tv_nsec);
}

extern "C" void OnStopSignal(int signal) {
    if (received == 0) {
        received = signal;
        clock_gettime(CLOCK_MONOTONIC, &firstAt);
        return;
    }
    if (signal == received && Since(firstAt) < kSameRequestNs) return;
    // Asked twice: the run did not end in time for the user. Put the terminal back and let the
    // signal end the process the way it would have without a handler.
    if (restoreHook) restoreHook();
    if (restoreLength > 0) {
        ssize_t ignored = write(STDERR_FILENO, restoreBytes, static_cast<size_t>(restoreLength));
        (void)ignored;
    }
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

}  // namespace

StopSignals::StopSignals() {
    received = 0;
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    // Every stop signal is held off while the handler runs, so two arriving together count once
    // each, in order.
    for (int s : kStopSignals) sigaddset(&action.sa_mask, s);
    action.sa_flags = SA_RESTART;
    for (size_t i = 0; i < std::size(kStopSignals); ++i) {
        sigaction(kStopSignals[i], &action, &previous[i]);
    }
}

StopSignals::~StopSignals() {
    for (size_t i = 0; i < std::size(kStopSignals); ++i) {
        // The run ended on this signal a moment ago: its second copy may still be on the way,
        // and would kill a process that has finished its files and is about to exit with
        // 128 + the signal. It is ignored from here on rather than handed to the old handler.
        if (received == kStopSignals[i] && Since(firstAt) < kSameRequestNs) {
            struct sigaction ignore {};
            ignore.sa_handler = SIG_IGN;
            sigemptyset(&ignore.sa_mask);
            sigaction(kStopSignals[i], &ignore, nullptr);
            continue;
        }
        sigaction(kStopSignals[i], &previous[i], nullptr);
    }
}

int StopSignals::Received() {
    return received;
}

int StopSignals::ExitCode() {
    return received ? 128 + received : 0;
}

void StopSignals::SetTerminalRestore(std::string_view bytes) {
    restoreLength = 0;  // the handler sees no half-copied bytes
    const size_t n = std::min(bytes.size(), sizeof restoreBytes - 1);
    std::memcpy(restoreBytes, bytes.data(), n);
    restoreLength = static_cast<std::sig_atomic_t>(n);
}

void StopSignals::SetRestoreHook(void (*hook)()) {
    restoreHook = hook;
}

const char* SignalName(int signal) {
    switch (signal) {
        case SIGINT:
            return "SIGINT";
        case SIGTERM:
            return "SIGTERM";
        case SIGHUP:
            return "SIGHUP";
        default:
            return "a signal";
    }
}

}  // namespace host
