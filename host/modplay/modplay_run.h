// modplay: a MOD file played by the intro's own player on the emulated PC and its card, to the
// sound device, to a WAV file, or as a trace of the player's state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "host/modplay/output_shape.h"
#include "host/sound/sound_output.h"

namespace intro::music {
struct Player;
}
namespace pc {
class VoiceTap;
}

namespace modplay {

struct Options {
    std::filesystem::path module;
    std::filesystem::path wav;    // headless: write the sound here (16-bit stereo, 44,100 Hz)
    std::filesystem::path trace;  // one line per song tick
    std::filesystem::path stems;  // headless: a folder, one WAV for each card voice that sounds
    double seconds = 0;           // 0: for ever live; the song to its end for a WAV or trace
    uint32_t loops = 1;           // a WAV or trace without seconds: the song this many times
    int startPosition = 0;        // the order position the song starts at (a module's later song)
    bool force = false;           // play a file that does not look like a module anyway
    bool status = true;           // the live status line on standard error
    // Live: the sound device, opened once the module is accepted; without one (or when it does
    // not open) the run plays silently, paced by the wall clock.
    host::SoundOutput* live = nullptr;
    int rate = 44100;   // the WAV's rate; 0: the card's own
    OutputShape shape;  // stereo width and gain, on the WAV and the live sound
    // Live: called after every slice of music with the player and the seconds played; it reads
    // keys, draws the status line and may wait (a pause). False ends the run. When set, it
    // replaces the plain status line.
    std::function<bool(intro::music::Player&, double played)> onSlice;
    // Live: whether the song has ended, asked before every timer interrupt (empty: it plays
    // until `seconds`, the keys or `stop` end it).
    std::function<bool(const intro::music::Player&)> liveSongDone;
    // Live: the player's own volume in percent, read as the sound goes to the device.
    const int* liveVolumePercent = nullptr;
    // Live: while it points at true, the card's sound goes nowhere (a seek playing the music
    // fast to a later time), or null.
    const bool* liveHold = nullptr;
    // Live: sees each card voice's share of the sound as it is made (the meters), or null.
    pc::VoiceTap* liveVoices = nullptr;
    // Sees the card's own output as it comes, before any resampling (may be empty).
    std::function<void(const float* stereo, size_t frames, uint32_t rate)> cardOutput;
};

// Why the file's bytes are not a MOD module the player can play, or empty when they are.
std::string WhyNotAModule(const std::vector<uint8_t>& bytes);

// What a run produced, for the caller's report.
struct Result {
    int exitCode = 0;
    std::string error;           // what went wrong, for a non-zero exit code
    double emulatedSeconds = 0;  // how much music was played
    uint64_t songTicks = 0;
    uint64_t audioFrames = 0;  // at the card's rate
    uint32_t cardRate = 0;
    uint64_t wavFrames = 0;  // at 44,100 Hz
    uint32_t songWraps = 0;  // how often the song came round to a row it had played
};

// Plays as the options say. `stop` (may be empty) is polled between slices of emulated time and
// ends the run early when it returns true (Ctrl+C in a live run).
Result Run(const Options& options, const std::function<bool()>& stop = {});

}  // namespace modplay
