// What the live player's keys do to the song playing, and what the status line reads from it.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "host/modplay/keys.h"
#include "host/modplay/status_line.h"

namespace intro::music {
struct Player;
}

namespace modplay {

// What the keys have set for the song playing.
struct LiveState {
    bool paused = false;
    bool loop = false;        // the song plays on past its end
    unsigned muted = 0;       // bit n: channel n muted
    int volumePercent = 100;  // the player's own volume, 0..200
    // The order position a seek asked for that the engine has not reached yet (-1: none): more
    // presses move on from it, and the status line shows it, while paused too.
    int seekTarget = -1;
    uint64_t seekTick = 0;  // the engine's song tick count when it was asked
};

// Forgets a seek target once the engine has played a song tick since it was asked: the tick
// that starts the position asked for.
void SeekReached(const intro::music::Player& p, LiveState& state);

// What a key asks of the run beyond the song itself.
enum class RunRequest {
    None,
    NextFile,
    PreviousFile,
    NextSong,
    PreviousSong,
    SeekTime,  // the song's time `seconds` on (or back) from where it is: the run plays there
    ShowSamples,
    Help,
    Quit
};

constexpr int kVolumeStep = 10;
constexpr int kMaxVolumePercent = 200;

// Carries out a key: pause, seek, volume, loop and mute act on the player (and its card) and the
// state; the rest is handed back to the run.
RunRequest Apply(const KeyPress& key, intro::music::Player& p, LiveState& state);

// Moves the song `delta` order positions from the one playing, clamped to the song; the next
// row tick starts that position's pattern from its first row. The song then ends where it
// would have had it played from the start to there.
// `from` is the position to count from (-1: the one playing); returns the position asked for.
int SeekPosition(intro::music::Player& p, int delta, int from = -1);

// The tempo a tick increment stands for: ticks a second times 5/2 (approximate; 125, 126 and
// 127 all give 50 ticks a second).
int TempoOf(uint32_t tickIncrement);

// The status line's state of the song playing: the engine's place and pace, and per channel
// the volume the engine has given its voice (none while the voice is stopped).
// `heard`, when given, are the levels the voices sound at (a LevelMeter's), in place of the
// volumes.
StatusState StatusOf(const intro::music::Player& p, const LiveState& state, double elapsed,
                     std::optional<double> total, const std::array<double, 8>* heard = nullptr);

}  // namespace modplay
