// One run of a program on the emulated PC, the same under every front-end: the program chosen by
// name with its command tail, the machine's configuration built from the settings every front-end
// shares, the machine made and handed its host, and the run's end (the program's exit, or the
// host's quit) as one result.
//
// A front-end fills SessionSettings, turns them into a pc::Config with MakeConfig (adjusting what
// is its own), opens its outputs, then makes a Session on that config with its pc::Host and calls
// Run. The Session owns the machine, so what the program leaves (the text screen, the clock) can
// be read after the run. A fresh Session on the same config and key script replays the run
// exactly: the machine is deterministic when unpaced.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "host/session/programs.h"
#include "pc/machine.h"

namespace host {

// What every front-end sets for a run.
struct SessionSettings {
    const Program* program = nullptr;
    std::string commandTail;  // as DOS hands it to the program: " -bliep", with the space
    std::map<std::string, std::string> environment;  // the DOS environment
    // The DOS current directory; empty: the current directory, or for a program that reads its
    // module there, the executable's folder when only that holds it.
    std::string directory;
    // Files the DOS opens from memory before it looks in the directory (the page's module).
    std::map<std::string, std::string_view> memoryFiles;
    bool windows = false;            // the Windows check answers as a Windows DOS box
    int64_t vramBytesPerSecond = 0;  // 0: the machine's own
    bool pictures = true;            // scan lines become pixels
    bool pacing = false;             // the machine keeps to the wall clock itself
    bool stdoutToHost = true;        // the program's standard output reaches Host::StandardOutput
};

// The machine's configuration for `s`. `notice` gets the line to show when the intro finds no
// module (it then runs silent), and is emptied otherwise.
pc::Config MakeConfig(const SessionSettings& s, std::string* notice);

// How a run ended.
struct RunResult {
    int exitCode = 0;       // the program's, 0 when the host's quit ended it
    bool hostQuit = false;  // the host asked the machine to stop (window closed, limit reached)
};

class Session {
  public:
    // A machine on `config` with `host` attached, ready to run `program`.
    Session(const Program& program, const pc::Config& config, pc::Host* host);

    pc::Machine& machine() { return *machine_; }
    const Program& program() const { return program_; }

    // Runs the program to its end on this thread.
    RunResult Run();

  private:
    const Program& program_;
    std::unique_ptr<pc::Machine> machine_;
};

}  // namespace host
