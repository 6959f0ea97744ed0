// modplay: plays MOD files through the intro's music player on the emulated PC and its
// UltraSound card, live with keys or headless to WAV files and traces.
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "host/modplay/command_line.h"
#include "host/modplay/play_all.h"
#include "host/modplay/terminal.h"
#include "host/session/signals.h"
#include "host/text/version.h"
#ifdef VORTANE_HAVE_SOUND_DEVICE
#include "host/sound/audio_output.h"
#endif

int main(int argc, char** argv) {
    const modplay::ParsedCommandLine parsed =
        modplay::ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
    if (parsed.line.help) {
        std::fputs(modplay::Usage().c_str(), stdout);
        return 0;
    }
    if (parsed.line.version) {
        std::fputs(host::VersionText("vortane-modplay").c_str(), stdout);
        return 0;
    }
    if (!parsed.error.empty()) {
        std::fprintf(stderr, "modplay: %s (modplay --help lists the options)\n",
                     parsed.error.c_str());
        return 2;
    }
    // SIGINT, SIGTERM and SIGHUP end the run at the next slice of music, with the files
    // finished and the terminal put back; the exit code is then 128 + the signal. A second one
    // ends the process at once, the terminal put back first.
    host::StopSignals signals;
    host::StopSignals::SetRestoreHook(modplay::RestoreTerminal);
    // The status line is ended only where there is one: on a terminal.
    if (isatty(STDERR_FILENO)) host::StopSignals::SetTerminalRestore("\r\x1b[K");
    host::SoundOutput* device = nullptr;
#ifdef VORTANE_HAVE_SOUND_DEVICE
    // The one place modplay meets SDL: its live sound output.
    host::AudioOutput audio;
    device = &audio;
#endif
    const int code = modplay::PlayAll(parsed.line, device, host::StopSignals::Requested);
    if (host::StopSignals::Requested()) return host::StopSignals::ExitCode();
    return code;
}
