// Where capture's outputs go, checked before anything runs: each output a path of its own, none
// of them one of the run's inputs, none a fifo that nothing reads or a folder.
#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "host/capture/capture_options.h"

namespace host {

// A path as the file system takes it when the file is written: absolute, `.` and `..` resolved,
// and every symbolic link followed, a dangling one to the place it names (where the file will
// be made), so that two names of one file compare equal before either exists.
std::filesystem::path ResolvedPath(const std::filesystem::path& p);

// One path for two outputs would keep only one of them: each output needs a file of its own,
// the stems' and the PNGs' files included. False with the message.
bool CheckOutputPaths(const CaptureOptions& o, std::string* error);

// An input of the run, with what it is ("the intro's module").
struct RunInput {
    std::string what;
    std::filesystem::path path;
    // A DOS name: any file of the folder whose name differs only in case is the same file to
    // the program (an output made under such a name could be read in its place).
    bool dosName = false;
};

// Just before the run, what only the file system can say: no output is one of `inputs` (it
// would be overwritten before or while it is read), and none is a folder, a socket or a fifo
// with no reader (which would hold the run before its first frame). False with the message.
bool CheckOutputTargets(const CaptureOptions& o, const std::vector<RunInput>& inputs,
                        std::string* error);

}  // namespace host
