// The modplay command's live run: one module after another through the sound device, with
// keys, a start screen and a status line.
#pragma once

#include <functional>

#include "host/modplay/command_line.h"
#include "host/sound/sound_output.h"

namespace modplay {

// Plays the command line's modules live (see PlayAll); returns 0 when every module played.
int PlayLive(const CommandLine& line, host::SoundOutput* device, const std::function<bool()>& stop);

}  // namespace modplay
