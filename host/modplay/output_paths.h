// modplay's outputs checked against each other and against the modules before anything runs:
// two outputs on one file would keep only one of them, and an output on a module would replace
// the music with the sound or the trace made from it.
#pragma once

#include <filesystem>
#include <string>

#include "host/modplay/command_line.h"

namespace modplay {

// Why the command line's outputs cannot be written as asked, in one line, or empty when they
// can: an output that is a module (through links too), two outputs on one file (a --stems or
// --out file included), or a WAV asked for on a fifo or socket, where its header cannot be
// finished.
std::string WhyOutputsClash(const CommandLine& line);

// The file `path` names once every link on the way is followed, a dangling last one included:
// the file a write to `path` would create or replace.
std::filesystem::path WrittenFile(const std::filesystem::path& path);

}  // namespace modplay
