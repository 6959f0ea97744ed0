// The headless front-end: a program's run, as fast as the host goes and the same every time,
// into files (PNG frames, a frame log, WAV, video, the final text screen).
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/capture/capture_options.h"
#include "host/frames/frame_crc.h"
#include "pc/machine.h"

namespace host {

// Exit code of a run stopped by --max-frames or --seconds, as timeout(1) has it.
constexpr int kStoppedExitCode = 124;
// A run ended by SIGINT, SIGTERM or SIGHUP (the files finished up to the frame it came at) exits
// with 128 + the signal, as a shell reports a process the signal ended.

// Runs the capture: the program's standard output goes to `out` ("\r\n" as "\n"), messages,
// progress and the summary to `err`. Returns the program's exit code, kStoppedExitCode when a
// limit stopped it, 128 + the signal when a signal did, or 1 when an output could not be
// written.
int RunCapture(const CaptureOptions& options, std::FILE* out, std::FILE* err);

// capture's main: parse, run; usage errors exit with code 2.
int CaptureMain(int argc, char** argv);

}  // namespace host
