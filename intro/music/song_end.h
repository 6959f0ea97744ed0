// Where a song ends: at the first row the engine is about to play a second time. The order list
// running out, a position jump back or a pattern break into a place already played all come round
// to a row heard before; from there on the music repeats. The player has no pattern loop of its
// own (an E6x cell does nothing), so a row played twice always means the song came round.
#pragma once

#include <bitset>
#include <cstdint>
#include <filesystem>
#include <string>

#include "pc/clock.h"
#include "pc/machine.h"

namespace intro::music {

struct Player;

class SongEnd {
  public:
    static constexpr int kPositions = 128;
    static constexpr int kRows = 64;

    // Marks the row at (position, row) as played. True when it had been played already since the
    // last time round: the song has ended, `wraps()` counts it, and a new time round starts with
    // this row. Positions and rows past the order list or a pattern count as their last one.
    bool Visit(uint16_t position, uint16_t row);
    // Forgets every row played and the count (a new song, or a jump by hand to another place).
    void Reset();

    // How many times the song has come round to a row already played.
    uint32_t wraps() const { return wraps_; }

  private:
    std::bitset<kPositions * kRows> played_;
    uint32_t wraps_ = 0;
};

// A song's length, found by playing it headless.
struct SongLength {
    bool ended = false;      // false: the file could not be loaded, or the limit came first
    double seconds = 0;      // from the start of the music to the row that starts it again
    uint64_t songTicks = 0;  // song ticks played by then
    std::string error;       // why the length could not be found
};

// Plays the song loaded into `p` (its machine set up, the module loaded, the music not started)
// until it has come round `loops` times or `limitSeconds` of emulated time have passed, and
// stops the music again. The time is measured at the song tick that comes round, from the call.
SongLength PlayToSongEnd(Player& p, uint32_t loops, double limitSeconds);

// The length of the module in `file`, played once on a machine of its own with no pictures and
// the card's sample synthesis off: the card, its registers and every tick run as they do when
// the music is heard, at a fraction of the cost: some 5,000 times faster than real time on one
// core (a 4-channel song of 8 min 19 s in a tenth of a second).
SongLength MeasureSongLength(const std::filesystem::path& file, double limitSeconds = 6 * 3600);

// The machine a song is measured on: the module's folder as DOS's, nothing on the screen or in
// pictures. Its card runs with the synthesis off (Ultrasound::SetSynthesis) once it is made.
pc::Config MeasuringConfig(const std::filesystem::path& file);

}  // namespace intro::music
