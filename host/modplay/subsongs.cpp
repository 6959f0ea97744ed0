/*
 * Finds a module's songs by playing it on an emulated machine and noting which rows go by. In
 * FindSubsongs the song tick callback and the loop around it share their state: the callback marks
 * rows and positions and raises cameRound; the loop starts a song, halts the machine until the
 * flag or the time limit, keeps the result and moves on to the next unreached position.
 * StartSongAt starts the songs after the first, which StartMusic has already begun.
 */
#include "host/modplay/subsongs.h"

#include <algorithm>
#include <bitset>

#include "host/modplay/module_info.h"
#include "intro/music/engine.h"
#include "intro/music/player.h"
#include "intro/music/song_end.h"
#include "pc/bios.h"
#include "pc/machine.h"
#include "pc/ultrasound.h"

namespace modplay {

namespace {

constexpr int kPositions = 128;
constexpr int kRows = 64;

}  // namespace

void StartSongAt(intro::music::Player& p, int start, uint32_t tickIncrement) {
    intro::music::Engine& e = p.engine;
    // The tick count is carried over the reset, so it runs on from one song to the next.
    const uint64_t ticks = e.songTicks;
    intro::music::ResetSong(e);
    e.songTicks = ticks;
    e.SongPosition = static_cast<uint16_t>(std::clamp(start, 0, kPositions - 1));
    e.TickIncrement = tickIncrement;
}

std::vector<Subsong> FindSubsongs(const std::filesystem::path& file, double limitSeconds) {
    pc::Machine m(intro::music::MeasuringConfig(file));
    m.ultrasound().SetSynthesis(false);
    std::vector<Subsong> songs;
    m.Run([&](pc::Machine&) {
        m.bios().SetVideoMode(0x13);
        m.bios().SetRefresh(false);
        intro::music::Player p;
        p.m = &m;
        p.card.m = &m;
        p.card.BasePort = m.ultrasound().basePort();
        intro::music::ResetPlayer(p);
        intro::music::LoadModule(p, file.filename().string());
        if (!p.ModuleLoaded) return;
        intro::music::Engine& e = p.engine;
        const int length = std::min<int>(p.module.SongLength, kPositions);
        std::bitset<kPositions> reached;
        Subsong song;
        // Rows the songs before have played: a later song that comes to one goes on as that
        // song, and ends there.
        std::bitset<kPositions * kRows> earlier, mine;
        int lastRow = -1;
        bool cameRound = false;
        pc::Time start = 0, end = 0;
        e.onSongTick = [&] {
            const int position = std::min<int>(e.playingPosition, kPositions - 1);
            const int row = position * kRows + std::min<int>(e.playingRow, kRows - 1);
            // Marked before the cameRound test, so the position where a song runs into an earlier
            // one counts as reached too.
            reached[static_cast<size_t>(position)] = true;
            const bool newRow = row != lastRow;
            lastRow = row;
            if (cameRound) return;
            // A song from position 11 that jumps to a row the first song played ends at that tick;
            // the row goes into neither mine nor reachedAt.
            if (e.songEnd.wraps() >= 1 || (newRow && earlier[static_cast<size_t>(row)])) {
                cameRound = true;
                end = m.Now();
                return;
            }
            mine[static_cast<size_t>(row)] = true;
            double& at = song.reachedAt[static_cast<size_t>(position)];
            if (at < 0) at = static_cast<double>(m.Now() - start) / pc::kSecond;
        };
        intro::music::StartMusic(p);
        // Taken before the first song plays on: later songs start at this tempo, whatever
        // TickIncrement holds by then.
        const uint32_t tempo = e.TickIncrement;
        for (int first = 0; first < length;) {
            if (first > 0) StartSongAt(p, first, tempo);
            cameRound = false;
            song = Subsong(first);
            lastRow = -1;
            mine.reset();
            start = m.Now();
            const pc::Time limit = start + static_cast<pc::Time>(limitSeconds * pc::kSecond);
            while (!cameRound && m.Now() < limit) m.Halt();
            // Without a main song the list stays empty. A later song that runs out of time is only
            // left out: its rows still count as played below.
            if (!cameRound && first == 0) break;
            if (cameRound) {
                song.seconds = static_cast<double>(end - start) / pc::kSecond;
                songs.push_back(song);
            }
            // Merged only once the song is over; otherwise a row it repeats itself would end it as
            // if an earlier song had played it.
            earlier |= mine;
            while (first < length && reached[static_cast<size_t>(first)]) ++first;
        }
        intro::music::StopMusic(p);
        intro::music::ResetPlayer(p);
    });
    return songs;
}

std::string FormatSubsongs(const std::vector<Subsong>& songs) {
    if (songs.size() < 2) return {};
    std::string out = std::to_string(songs.size()) + ": ";
    for (size_t i = 0; i < songs.size(); ++i) {
        if (i > 0) out += ", ";
        out += std::to_string(i + 1) + (i == 0 ? " at position " : " at ") +
               std::to_string(songs[i].start) + " (" + FormatDuration(songs[i].seconds, true) + ")";
    }
    return out;
}

}  // namespace modplay
