/*
 * Finds how long a song lasts by playing it on an emulated PC until a row comes up a second time.
 * MeasureSongLength builds the machine and player, loads the file and hands over to PlayToSongEnd.
 * That halts the machine from interrupt to interrupt while a hook on the engine's song tick
 * watches the wrap count kept by SongEnd.
 */
#include "intro/music/song_end.h"

#include <algorithm>
#include <utility>

#include "intro/music/engine.h"
#include "intro/music/player.h"
#include "pc/bios.h"
#include "pc/machine.h"
#include "pc/ultrasound.h"

namespace intro::music {

bool SongEnd::Visit(uint16_t position, uint16_t row) {
    // One bit per row, 64 to a position: position 2, row 5 is bit 133, and position 200 is held to
    // 127.
    const size_t at = static_cast<size_t>(std::min<int>(position, kPositions - 1)) * kRows +
                      std::min<int>(row, kRows - 1);
    if (!played_[at]) {
        played_[at] = true;
        return false;
    }
    wraps_ += 1;
    played_.reset();
    // The repeated row is the first of the new round; left unmarked, the next wrap would be
    // noticed a row late.
    played_[at] = true;
    return true;
}

void SongEnd::Reset() {
    played_.reset();
    wraps_ = 0;
}

SongLength PlayToSongEnd(Player& p, uint32_t loops, double limitSeconds) {
    SongLength length;
    if (p.m == nullptr || !p.ModuleLoaded) {
        length.error = "no module loaded";
        return length;
    }
    pc::Machine& m = *p.m;
    Engine& e = p.engine;
    e.songEnd.Reset();
    StartMusic(p);
    const pc::Time start = m.Now();
    const pc::Time limit = start + static_cast<pc::Time>(limitSeconds * pc::kSecond);
    const uint64_t firstTick = e.songTicks;
    // The time is taken in the song tick that comes round, not when the machine next stops.
    std::function<void()> observer = std::move(e.onSongTick);
    // The hook refers to this call's locals, so the previous observer, which it still calls first,
    // must be back in place before returning.
    e.onSongTick = [&] {
        if (observer) observer();
        if (!length.ended && e.songEnd.wraps() >= loops) {
            length.ended = true;
            length.seconds = static_cast<double>(m.Now() - start) / pc::kSecond;
            // One less than the counter's advance, which leaves out the tick that comes round.
            length.songTicks = e.songTicks - firstTick - 1;
        }
    };
    while (!length.ended && m.Now() < limit) m.Halt();  // every timer interrupt in turn
    // This also releases the module and clears ModuleLoaded, so another run needs LoadModule
    // again.
    StopMusic(p);
    e.onSongTick = std::move(observer);
    if (!length.ended) length.error = "the song did not come round within the limit";
    return length;
}

pc::Config MeasuringConfig(const std::filesystem::path& file) {
    pc::Config config;
    // DOS looks names up in this one directory, so "songs/a.mod" is split into "songs" here and
    // "a.mod" for LoadModule.
    config.directory = file.has_parent_path() ? file.parent_path() : ".";
    config.stdoutToScreen = false;
    config.pictures = false;
    return config;
}

SongLength MeasureSongLength(const std::filesystem::path& file, double limitSeconds) {
    pc::Machine m(MeasuringConfig(file));
    m.ultrasound().SetSynthesis(false);
    SongLength length;
    m.Run([&](pc::Machine&) {
        // A graphics mode with the refresh off is the cheapest screen to scan out.
        m.bios().SetVideoMode(0x13);
        m.bios().SetRefresh(false);
        Player p;
        p.m = &m;
        p.card.m = &m;
        // Taken from the emulated card itself, so no ULTRASND setting is needed.
        p.card.BasePort = m.ultrasound().basePort();
        ResetPlayer(p);
        LoadModule(p, file.filename().string());
        if (!p.ModuleLoaded) {
            length.error = "the player could not load it (load status " +
                           std::to_string(p.module.LoadStatus) + ")";
            return;
        }
        length = PlayToSongEnd(p, 1, limitSeconds);
        ResetPlayer(p);
    });
    return length;
}

}  // namespace intro::music
