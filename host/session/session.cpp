#include "host/session/session.h"

#ifndef __EMSCRIPTEN__
#include "host/session/intro_directory.h"
#endif

namespace host {

pc::Config MakeConfig(const SessionSettings& s, std::string* notice) {
    pc::Config config;
    config.environment = s.environment;
    config.commandTail = s.commandTail;
    config.windows = s.windows;
    if (s.vramBytesPerSecond > 0) config.costs.vramBytesPerSecond = s.vramBytesPerSecond;
    config.pictures = s.pictures;
    config.pacing = s.pacing;
    config.stdoutToScreen = true;  // the screen shows what the program printed, as on DOS
    config.stdoutToHost = s.stdoutToHost;
    config.memoryFiles = s.memoryFiles;
    if (!s.directory.empty()) config.directory = s.directory;
    std::string missing;
#ifndef __EMSCRIPTEN__
    // The page holds its module in memory and has no file system to look in.
    if (s.program && s.program->wantsModule && s.memoryFiles.empty()) {
        const std::filesystem::path executableDir =
            s.directory.empty() ? ExecutableDirectory() : std::filesystem::path();
        config.directory = IntroDirectory(s.directory, ".", executableDir, &missing);
    }
#endif
    if (notice) *notice = missing;
    return config;
}

Session::Session(const Program& program, const pc::Config& config, pc::Host* host)
    : program_(program), machine_(std::make_unique<pc::Machine>(config)) {
    machine_->SetHost(host);
}

RunResult Session::Run() {
    RunResult r;
    try {
        r.exitCode = machine_->Run(program_.main);
    } catch (const pc::HostQuit&) {
        // A program that does not catch the stop itself (it came during its own clean-up).
        r.exitCode = 0;
        r.hostQuit = true;
    }
    return r;
}

}  // namespace host
