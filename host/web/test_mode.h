// The page's test mode: a run unpaced and as fast as it goes, as capture's, with capture's key
// script, shown from frame `from` on, its frame log and sound handed to the page so that the
// browser's machine can be checked against capture's line for line.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "host/keys/key_script.h"
#include "host/session/programs.h"
#include "host/session/session.h"
#include "pc/machine.h"

namespace host::web {

// Runs `program` to its end; `run` then holds the run (its machine, for the text screen and the
// clock). Returns the program's exit code.
int RunTest(const Program& program, const pc::Config& config,
            const std::vector<ScriptedKey>& script, uint64_t from, bool sound,
            std::unique_ptr<Session>& run);

}  // namespace host::web
