// The live player's one status line: where the song is, its pace, the time, and a level meter
// per channel, cut to the terminal's width.
#pragma once

#include <array>
#include <optional>
#include <string>

namespace modplay {

struct StatusState {
    int position = 0;    // order-list index playing
    int songLength = 0;  // positions
    int pattern = 0;
    int row = 0;
    int speed = 6;
    int tempo = 125;
    double elapsed = 0;           // seconds of this song played
    std::optional<double> total;  // the song's length, when known
    int channels = 4;
    std::array<double, 8> levels{};  // 0..1 per channel: how loud its voice is
    unsigned muted = 0;              // bit n: channel n muted
    bool paused = false;
    bool looping = false;
    int volumePercent = 100;  // the player's own volume (+/-)
    int song = 1, songs = 1;  // which of the module's songs plays, of how many
    bool operator==(const StatusState&) const = default;
};

// One line, no newline, at most `width` characters on screen. The meters are one character a
// channel: block elements rising with the level when `utf8`, otherwise " .:-=+*#"; a muted
// channel shows 'x'. When the width is short, the less needed parts go first (the speed and
// tempo, the flags such as "paused", then the meters, then the time).
std::string FormatStatus(const StatusState& s, int width, bool utf8);

// At most 25 redraws a second, and none when nothing changed.
class RedrawPacer {
  public:
    static constexpr double kMinInterval = 1.0 / 25;
    // True when a line should be drawn at `now` (seconds, any steady clock) for `line`.
    bool Due(double now, const std::string& line);

  private:
    double last_ = -1e9;
    std::string drawn_;
};

}  // namespace modplay
