// One modplay command: its modules in turn (or shuffled), live with keys, a start screen and a
// status line, or headless to WAV files and a trace, or only described (--info).
#pragma once

#include <functional>

#include "host/modplay/command_line.h"
#include "host/sound/sound_output.h"

namespace modplay {

// Plays or describes every module the command line names. A module that cannot be played is
// said in one line and skipped. Returns 0 when every module played, 1 when one or more failed.
// Live sound goes to `device` (null: silent, paced by the wall clock). `stopRequested` (may be
// empty) is polled while music plays: true ends the whole command (a
// signal); the caller turns that into its exit code.
int PlayAll(const CommandLine& line, host::SoundOutput* device,
            const std::function<bool()>& stopRequested = {});

}  // namespace modplay
