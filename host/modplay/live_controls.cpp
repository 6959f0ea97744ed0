/*
 * Turns decoded key presses into changes to the engine, the card and LiveState, and gathers those
 * same three into the status line's snapshot. Apply handles what concerns the current song and
 * returns a RunRequest for the rest. A seek writes the engine's place at once but is only reached
 * on a later song tick, so seekTarget and seekTick bridge the gap: Apply sets them, SeekReached
 * clears the target, and StatusOf shows it meanwhile.
 */
#include "host/modplay/live_controls.h"

#include <algorithm>
#include <cmath>

#include "intro/music/engine.h"
#include "intro/music/player.h"
#include "pc/ultrasound.h"

namespace modplay {

namespace {

constexpr uint8_t kVoiceStopped = 0x01;  // voice control bit 0
constexpr double kLoudest = 63;          // the engine's channel volumes run 0..63

}  // namespace

int SeekPosition(intro::music::Player& p, int delta, int from) {
    intro::music::Engine& e = p.engine;
    // Order positions stop at 127 whatever SongLength says, and an empty song gives 0. With 20
    // positions, going 5 on from 18 lands on 19.
    const int last = std::max(0, std::min<int>(p.module.SongLength, 128) - 1);
    const int base = from >= 0 ? from : static_cast<int>(e.playingPosition);
    const int target = std::clamp(base + delta, 0, last);
    e.SongPosition = static_cast<uint16_t>(target);
    e.BreakRow = 0;
    e.Row = intro::music::kRowsPerPattern;  // start that position's pattern
    e.TickCountdown = 1;                    // on the next song tick
    // The song's end is counted from here as if it had been played from its start: the rows
    // of the positions before count as played, the ones from here on not yet.
    e.songEnd.Reset();
    // A target of 2 visits every row of positions 0 and 1; a target of 0 visits none.
    for (int position = 0; position < target; ++position) {
        for (int row = 0; row < intro::music::kRowsPerPattern; ++row) {
            e.songEnd.Visit(static_cast<uint16_t>(position), static_cast<uint16_t>(row));
        }
    }
    return target;
}

void SeekReached(const intro::music::Player& p, LiveState& state) {
    // Any change in the tick count will do. While paused the count stands still, so the target
    // survives and further presses build on it.
    if (state.seekTarget >= 0 && p.engine.songTicks != state.seekTick) state.seekTarget = -1;
}

RunRequest Apply(const KeyPress& key, intro::music::Player& p, LiveState& state) {
    switch (key.command) {
        case Command::Pause:
            state.paused = !state.paused;
            break;
        case Command::Back:
        case Command::Forward:
            // Passing the pending target makes quick presses add up: from position 5, two Forward
            // presses ask for 6, then 7, though the engine still plays 5.
            state.seekTarget =
                SeekPosition(p, key.command == Command::Back ? -1 : +1, state.seekTarget);
            state.seekTick = p.engine.songTicks;
            break;
        case Command::VolumeUp:
            state.volumePercent = std::min(kMaxVolumePercent, state.volumePercent + kVolumeStep);
            break;
        case Command::VolumeDown:
            state.volumePercent = std::max(0, state.volumePercent - kVolumeStep);
            break;
        case Command::ToggleLoop:
            state.loop = !state.loop;
            break;
        case Command::Mute:
            // This must come before the shift below, which needs a channel number that is not
            // negative.
            if (key.channel < 0 || key.channel >= p.module.ChannelCount) break;
            state.muted ^= 1u << key.channel;
            p.m->ultrasound().SetVoiceMuted(key.channel, (state.muted >> key.channel) & 1);
            break;
        case Command::UnmuteAll:
            // The bound of 32 keeps the shift within the width of the mask, which is cleared only
            // after the loop has read it.
            for (int c = 0; c < p.module.ChannelCount && c < 32; ++c) {
                if ((state.muted >> c) & 1) p.m->ultrasound().SetVoiceMuted(c, false);
            }
            state.muted = 0;
            break;
        case Command::NextSong:
            return RunRequest::NextSong;
        case Command::PreviousSong:
            return RunRequest::PreviousSong;
        case Command::Help:
            return RunRequest::Help;
        case Command::SeekTime:
            return RunRequest::SeekTime;
        case Command::NextFile:
            return RunRequest::NextFile;
        case Command::PreviousFile:
            return RunRequest::PreviousFile;
        case Command::ShowSamples:
            return RunRequest::ShowSamples;
        case Command::Quit:
            return RunRequest::Quit;
    }
    return RunRequest::None;
}

// The increment is the fraction of 2^32 added each millisecond. 214748365 gives 50 ticks a second,
// so tempo 125; the final cast drops halves, so 51 ticks give 127.
int TempoOf(uint32_t tickIncrement) {
    double ticksPerSecond = std::round(tickIncrement * 1000.0 / 4294967296.0);
    return static_cast<int>(ticksPerSecond * 5 / 2);
}

StatusState StatusOf(const intro::music::Player& p, const LiveState& state, double elapsed,
                     std::optional<double> total, const std::array<double, 8>* heard) {
    const intro::music::Engine& e = p.engine;
    StatusState s;
    // A seek not reached yet shows where it goes, from that position's first row.
    const bool seeking = state.seekTarget >= 0;
    s.position = seeking ? state.seekTarget : e.playingPosition;
    s.songLength = p.module.SongLength;
    // A position past the order list's 128 entries shows pattern 0 instead of reading beyond it.
    s.pattern = s.position < 128 ? p.module.OrderList[static_cast<size_t>(s.position)] : 0;
    s.row = seeking ? 0 : e.playingRow;
    s.speed = e.Speed;
    s.tempo = TempoOf(e.TickIncrement);
    s.elapsed = elapsed;
    s.total = total;
    s.channels = std::clamp<int>(p.module.ChannelCount, 0, intro::music::kMaxChannels);
    const pc::Ultrasound& card = p.m->ultrasound();
    for (int c = 0; c < s.channels; ++c) {
        const bool stopped = card.voice(c).control & kVoiceStopped;
        if (heard) {
            s.levels[c] = (*heard)[static_cast<size_t>(c)];
        } else {
            // A stopped voice reads 0 whatever volume its channel still holds; a running one at 21
            // reads 21 / 63, about 0.33.
            s.levels[c] = stopped ? 0.0 : e.channels[c].volume / kLoudest;
        }
    }
    s.muted = state.muted;
    s.paused = state.paused;
    s.looping = state.loop;
    s.volumePercent = state.volumePercent;
    return s;
}

}  // namespace modplay
