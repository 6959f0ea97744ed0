// modplay: plays a MOD file through the intro's music player on the emulated PC and its
// UltraSound card.
//
//   modplay [--wav FILE] [--trace FILE] [--seconds S] [--loops N] [--force] [--quiet] MODULE
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "host/modplay/modplay_run.h"
#ifdef VORTANE_HAVE_SOUND_DEVICE
#include "host/sound/audio_output.h"
#endif

namespace {

// Ctrl+C ends a live run cleanly: the music is stopped and the device drained. A signal handler
// can only set a flag of this kind.
volatile std::sig_atomic_t interrupted = 0;
void OnInterrupt(int) {
    interrupted = 1;
}

void Usage(std::FILE* out) {
    std::fputs(
        "usage: modplay [options] MODULE\n"
        "Plays a MOD module (M.K., FLT4, 6CHN, 8CHN, OCTA or the old 15-sample format) through\n"
        "the intro's player on the emulated UltraSound.\n"
        "  (no options)    play live on the sound device with a status line; Ctrl+C stops\n"
        "  --wav FILE      write the sound to FILE instead (16-bit stereo, 44,100 Hz)\n"
        "  --stems DIR     write one WAV for each card voice that sounds, DIR/voice-NN.wav,\n"
        "                  at --wav's rate and length: together they make its sound\n"
        "  --trace FILE    write one line per song tick: TICK POSITION ROW and per channel\n"
        "                  SAMPLE:PERIOD:FREQ:VOLUME\n"
        "  --seconds S     play S seconds (default: for ever live, the song once to its end\n"
        "                  with --wav or --trace)\n"
        "  --loops N       with --wav or --trace and no --seconds: the song N times\n"
        "  --force         play a file that does not look like a MOD module anyway\n"
        "  --quiet         no status line\n",
        out);
}

}  // namespace

int main(int argc, char** argv) {
    modplay::Options o;
    for (int i = 1; i < argc; ++i) {
        std::string_view a = argv[i];
        auto value = [&](const char* what) -> const char* {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "modplay: %s needs a value\n", what);
                std::exit(2);
            }
            return argv[++i];
        };
        if (a == "--wav") {
            o.wav = value("--wav");
        } else if (a == "--stems") {
            o.stems = value("--stems");
        } else if (a == "--trace") {
            o.trace = value("--trace");
        } else if (a == "--seconds") {
            const char* v = value("--seconds");
            char* end = nullptr;
            o.seconds = std::strtod(v, &end);
            if (end == v || *end != '\0' || !(o.seconds > 0)) {
                std::fprintf(stderr, "modplay: --seconds wants a positive number, not '%s'\n", v);
                return 2;
            }
        } else if (a == "--loops") {
            const char* v = value("--loops");
            char* end = nullptr;
            const long n = std::strtol(v, &end, 10);
            if (end == v || *end != '\0' || n < 1 || n > 1000000) {
                std::fprintf(stderr, "modplay: --loops wants a whole number from 1, not '%s'\n", v);
                return 2;
            }
            o.loops = static_cast<uint32_t>(n);
        } else if (a == "--force") {
            o.force = true;
        } else if (a == "--quiet") {
            o.status = false;
        } else if (a == "--help" || a == "-h") {
            Usage(stdout);
            return 0;
        } else if (!a.empty() && a[0] == '-') {
            std::fprintf(stderr, "modplay: unknown option %s\n", argv[i]);
            Usage(stderr);
            return 2;
        } else if (o.module.empty()) {
            o.module = argv[i];
        } else {
            std::fprintf(stderr, "modplay: one module at a time\n");
            return 2;
        }
    }
    if (o.module.empty()) {
        Usage(stderr);
        return 2;
    }
    std::signal(SIGINT, OnInterrupt);
#ifdef VORTANE_HAVE_SOUND_DEVICE
    // The one place modplay meets SDL: its live sound output.
    host::AudioOutput device;
    o.live = &device;
#endif
    modplay::Result r = modplay::Run(o, [] { return interrupted != 0; });
    if (r.exitCode != 0) std::fprintf(stderr, "modplay: %s\n", r.error.c_str());
    return r.exitCode;
}
