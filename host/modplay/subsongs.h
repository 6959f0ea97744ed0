// The songs a module holds: the main one from the order list's start, and the parts of the
// order list it never reaches, which start songs of their own (a game's modules keep a level's
// tunes and jingles in one file this way).
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace intro::music {
struct Player;
}

namespace modplay {

struct Subsong {
    int start = 0;       // the order position it starts at
    double seconds = 0;  // from its start to the row that comes round
    // For each order position, the time the song first plays it, or -1 where it never does.
    std::array<double, 128> reachedAt;
    Subsong(int first = 0, double length = 0) : start(first), seconds(length) {
        reachedAt.fill(-1);
    }
};

// The module's songs, the main one first: after it, one from each first order position that no
// song before has reached, each played (headless, the card's synthesis off) until it comes
// round, as the main song's length is found, or comes to a row a song before it played (from
// there on it is that song). Empty when the module cannot be loaded or its main
// song does not come round within `limitSeconds`; a later song that does not is left out.
std::vector<Subsong> FindSubsongs(const std::filesystem::path& file,
                                  double limitSeconds = 6 * 3600);

// Starts the song at order position `start` on the next song tick, as a song of its own: the
// rows heard before are forgotten, the speed and `tickIncrement` (the tempo) are the player's
// first ones, the channels start silent.
void StartSongAt(intro::music::Player& p, int start, uint32_t tickIncrement);

// "3: 1 at position 0 (1:24.5), 2 at 11 (1:28.0), 3 at 23 (0:09.2)"; empty for one song.
std::string FormatSubsongs(const std::vector<Subsong>& songs);

}  // namespace modplay
