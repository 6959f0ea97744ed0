// modplay: plays MOD files through the intro's music player on the emulated PC and its
// UltraSound card, live with keys or headless to WAV files and traces.
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "host/modplay/command_line.h"
#include "host/modplay/play_all.h"
#ifdef VORTANE_HAVE_SOUND_DEVICE
#include "host/sound/audio_output.h"
#endif

namespace {

// SIGINT, SIGTERM and SIGHUP end the run at the next slice of music, with the terminal and the
// files put right; the exit code is then 128 + the signal, as a shell reports it.
volatile std::sig_atomic_t stopSignal = 0;
void OnStopSignal(int signal) {
    if (stopSignal == 0) stopSignal = signal;
}

}  // namespace

int main(int argc, char** argv) {
    const modplay::ParsedCommandLine parsed =
        modplay::ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
    if (parsed.line.help) {
        std::fputs(modplay::Usage().c_str(), stdout);
        return 0;
    }
    if (!parsed.error.empty()) {
        std::fprintf(stderr, "modplay: %s (modplay --help lists the options)\n",
                     parsed.error.c_str());
        return 2;
    }
    for (int s : {SIGINT, SIGTERM, SIGHUP}) std::signal(s, OnStopSignal);
    host::SoundOutput* device = nullptr;
#ifdef VORTANE_HAVE_SOUND_DEVICE
    // The one place modplay meets SDL: its live sound output.
    host::AudioOutput audio;
    device = &audio;
#endif
    const int code = modplay::PlayAll(parsed.line, device, [] { return stopSignal != 0; });
    if (stopSignal != 0) return 128 + stopSignal;
    return code;
}
