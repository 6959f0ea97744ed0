// Where the intro's DOS current directory is on the host. The intro opens its module by name in
// the DOS current directory, as it did on DOS; a run started somewhere other than the build
// folder still finds the module that sits beside the executable, and a run that finds none says
// so instead of playing the whole intro without music unannounced.
#pragma once

#include <filesystem>
#include <string>

namespace host {

// The folder of this process's executable; empty when the system does not say.
std::filesystem::path ExecutableDirectory();

// The DOS current directory for the intro: `chosen` when one was chosen (capture's --dir),
// otherwise `current` when it holds the module (names matched as DOS matches them), otherwise
// `executableDir` when that does, otherwise the installed data folder beside it (../share/vortane)
// when that does, otherwise `current`. When the directory returned holds no
// module, *missing is the one line to show ("no VORTANE.MOD in A or B: the intro runs without
// music"); otherwise it is emptied.
std::filesystem::path IntroDirectory(const std::filesystem::path& chosen,
                                     const std::filesystem::path& current,
                                     const std::filesystem::path& executableDir,
                                     std::string* missing);

}  // namespace host
