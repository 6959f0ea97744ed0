// What the modplay command's live and headless runs share: the terminal's width, a module's
// songs as the command line picks them, the options every run starts from, and the check of a
// file before it is played.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "host/modplay/command_line.h"
#include "host/modplay/modplay_run.h"
#include "host/modplay/module_info.h"
#include "host/modplay/subsongs.h"

namespace modplay {

// The width of the terminal on `fd`, or COLUMNS, or 80.
int TerminalWidth(int fd);

// The length of song `index` of `songs` in seconds (once through), when it was found.
std::optional<double> SongSeconds(const std::vector<Subsong>& songs, size_t index);

// Why `song` (from 1) names none of the module's songs, or empty when it names one. A module
// whose songs could not be found has its main one only.
std::string WhyNoSuchSong(const std::filesystem::path& path, const std::vector<Subsong>& songs,
                          int song);

// The order position song `song` (from 1) starts at.
int StartOf(const std::vector<Subsong>& songs, int song);

// The options every run of this command shares; the caller fills in the module and outputs.
Options BaseOptions(const CommandLine& line);

// Checks the file before a run: its bytes are there, and a non-module is refused or, with
// --force, said to be played anyway. False (with `why`) when it cannot be played.
bool Accept(const CommandLine& line, const std::filesystem::path& path,
            std::optional<ModuleInfo>& info, std::string& why);

}  // namespace modplay
