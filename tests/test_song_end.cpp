// links: modplay_lib host_lib intro_lib pc_lib
// The song's end: the first row the engine is about to play a second time, found from the
// engine's own state, and what is built on it: the headless length pass and modplay's render of
// a song once (or N times) to its end.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "host/modplay/modplay_run.h"
#include "intro/music/engine.h"
#include "intro/music/song_end.h"
#include "tests/fixtures/mod_builder.h"
#include "tests/support/module_rig.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using intro::music::SongEnd;
using testing_support::Cell;
using testing_support::ModuleRig;
using testing_support::TempDir;

const fs::path kModules = "/usr/share/games/tecnoballz/musics";

// A command in channel 0 of a pattern's row.
struct Command {
    int pattern, row;
    uint8_t effect, parameter;
};

struct FlowCase {
    const char* name;
    std::vector<uint8_t> order;
    uint8_t restart;
    std::vector<Command> commands;
    int firstRows;      // rows played before the song first comes round
    int positionAgain;  // the place it comes round to
    int rowAgain;
    int secondRows;  // rows of the second time round, from that place back to it
};

// Rows counted by hand from the commands; every row is 6 ticks at the default speed.
const FlowCase kFlowCases[] = {
    {"order list runs out", {0, 1}, 0, {}, 128, 0, 0, 128},
    {"restart position", {0, 1, 2}, 1, {}, 192, 1, 0, 128},
    {"jump back to the start", {0, 1}, 0, {{1, 10, 0xB, 0x00}}, 75, 0, 0, 75},
    {"jump to its own position", {0, 1}, 0, {{1, 20, 0xB, 0x01}}, 85, 1, 0, 21},
    // B00 with a break to row 32 (two decimal digits): back into a row already played.
    {"jump and break back", {0, 1}, 0, {{1, 20, 0xB, 0x00}, {1, 20, 0xD, 0x32}}, 85, 0, 32, 53},
    // Forward to position 1 row 40, then back to position 0 row 10, which was skipped: not an
    // end. The end is row 40 of position 1 again, after its rows 0..39.
    {"jump back into rows not played",
     {0, 1},
     0,
     {{0, 3, 0xD, 0x40}, {1, 50, 0xB, 0x00}, {1, 50, 0xD, 0x10}},
     109,
     1,
     40,
     105},
    // Position 2 plays pattern 0 again: the same pattern at another place is not an end.
    {"same pattern at another position", {0, 1, 0}, 0, {{0, 7, 0xB, 0x02}}, 16, 2, 0, 8},
    // E60 marks a loop start and E62 asks for two repeats; the player does not repeat, so no row
    // comes twice and the song runs out as if the cells were empty.
    {"pattern loop commands", {0}, 0, {{0, 0, 0xE, 0x60}, {0, 3, 0xE, 0x62}}, 64, 0, 0, 64},
};

// The engine sees the song come round exactly where the order list and the commands say, and
// starts counting the next time round from there.
TEST(SongEnd, EngineComesRoundWhereTheCommandsSay) {
    for (const FlowCase& c : kFlowCases) {
        SCOPED_TRACE(c.name);
        ModuleRig rig(4, 3);
        rig.SetOrder(c.order, c.restart);
        for (const Command& k : c.commands) {
            // Two commands on one row go to channels 0 and 1.
            int channel = 0;
            for (const Command& before : c.commands) {
                if (&before == &k) break;
                if (before.pattern == k.pattern && before.row == k.row) ++channel;
            }
            rig.Put(k.pattern, k.row, channel, Cell{0, 0, k.effect, k.parameter});
        }
        const SongEnd& end = rig.p.engine.songEnd;
        rig.Start();
        while (end.wraps() == 0) rig.m.Halt();
        const testing_support::TickSnapshot first = rig.ticks.back();
        EXPECT_EQ(first.tick, static_cast<uint64_t>(c.firstRows) * 6);
        EXPECT_EQ(first.position, c.positionAgain);
        EXPECT_EQ(first.row, c.rowAgain);
        // Every tick before it belongs to the first time round.
        EXPECT_EQ(rig.ticks.size(), first.tick + 1);
        while (end.wraps() == 1) rig.m.Halt();
        const testing_support::TickSnapshot second = rig.ticks.back();
        EXPECT_EQ(second.tick - first.tick, static_cast<uint64_t>(c.secondRows) * 6);
        EXPECT_EQ(second.position, c.positionAgain);
        EXPECT_EQ(second.row, c.rowAgain);
        rig.Stop();
    }
}

TEST(SongEnd, VisitCountsAndForgets) {
    SongEnd end;
    EXPECT_FALSE(end.Visit(0, 0));
    EXPECT_FALSE(end.Visit(0, 1));
    EXPECT_FALSE(end.Visit(1, 0));  // another position's row 0
    EXPECT_TRUE(end.Visit(0, 1));
    EXPECT_EQ(end.wraps(), 1u);
    // The row that came round is the first of the new time round; the others are forgotten.
    EXPECT_FALSE(end.Visit(0, 0));
    EXPECT_TRUE(end.Visit(0, 1));
    EXPECT_EQ(end.wraps(), 2u);
    end.Reset();
    EXPECT_EQ(end.wraps(), 0u);
    EXPECT_FALSE(end.Visit(0, 1));
    // Places past the order list or a pattern are kept to the last one, not outside the set.
    EXPECT_FALSE(end.Visit(500, 90));
    EXPECT_TRUE(end.Visit(127, 63));
}

// A 4-channel module file whose pattern 1 jumps back to position 0 at row 10 (B00), with a note
// on every row so the sound never stops: 75 rows, 450 ticks, until it comes round.
std::vector<uint8_t> JumpBackModule() {
    modfixture::ModLayout layout = modfixture::Mod();
    layout.songLength = 2;
    layout.order[0] = 0;
    layout.order[1] = 1;
    layout.samples = {modfixture::Sample(400, 0, 400)};  // 800 bytes, looped whole
    layout.patternData.assign(2 * 4 * 256, 0);
    for (int pattern = 0; pattern < 2; ++pattern) {
        for (int row = 0; row < 64; ++row) {
            uint8_t* cell = &layout.patternData[(pattern * 64 + row) * 16];
            const uint16_t period = row % 2 ? 428 : 214;
            cell[0] = static_cast<uint8_t>(period >> 8);  // sample 1: high nibble 0
            cell[1] = static_cast<uint8_t>(period & 0xFF);
            cell[2] = 0x10;
        }
    }
    layout.patternData[(64 + 10) * 16 + 4 + 2] = 0x0B;  // channel 1, row 10 of pattern 1: B00
    return modfixture::Build(layout);
}

// When song tick k comes: the timer runs at 1193182 / 1193 Hz and a tick is a carry out of a
// 32-bit accumulator that gains `increment` per interrupt.
double TickSeconds(uint64_t k, uint32_t increment) {
    const double interrupts = std::ceil(static_cast<double>(k + 1) * 4294967296.0 / increment);
    return interrupts * 1193.0 / 1193182.0;
}

int64_t WavFrames(const fs::path& wav) {
    return (static_cast<int64_t>(fs::file_size(wav)) - 44) / 4;
}

struct TraceRow {
    int position, row;
};

// The places of a trace's lines, and how many lines there were.
std::vector<TraceRow> TracePlaces(const fs::path& trace) {
    std::ifstream in(trace);
    std::vector<TraceRow> places;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        uint64_t tick;
        TraceRow r{};
        fields >> tick >> r.position >> r.row;
        places.push_back(r);
    }
    return places;
}

TEST(SongEnd, LengthOfAModuleThatJumpsBack) {
    TempDir dir;
    const fs::path file = dir.path() / "JUMP.MOD";
    modfixture::Write(file, JumpBackModule());
    const intro::music::SongLength length = intro::music::MeasureSongLength(file);
    ASSERT_TRUE(length.ended) << length.error;
    EXPECT_EQ(length.songTicks, 450u);
    // Tick 450 (the 451st) is the one that starts the song again, at the default tempo.
    EXPECT_NEAR(length.seconds, TickSeconds(450, 0x0CCCCCCC), 0.0015);
}

// modplay without --seconds renders the song once and stops where the length pass says; the
// sound it made up to there is the sound of a longer render, and --loops 2 makes twice as much.
TEST(SongEnd, ModplayRendersToTheEnd) {
    TempDir dir;
    const fs::path file = dir.path() / "JUMP.MOD";
    modfixture::Write(file, JumpBackModule());
    const intro::music::SongLength length = intro::music::MeasureSongLength(file);
    ASSERT_TRUE(length.ended) << length.error;

    auto render = [&](double seconds, uint32_t loops, std::vector<float>* card) {
        modplay::Options o;
        o.module = file;
        o.wav = dir.path() / "out.wav";
        o.trace = dir.path() / "out.trace";
        o.seconds = seconds;
        o.loops = loops;
        o.status = false;
        o.cardOutput = [card](const float* stereo, size_t frames, uint32_t) {
            card->insert(card->end(), stereo, stereo + 2 * frames);
        };
        return modplay::Run(o);
    };
    std::vector<float> once, longer, twice;
    const modplay::Result r = render(0, 1, &once);
    ASSERT_EQ(r.exitCode, 0) << r.error;
    EXPECT_EQ(r.songWraps, 1u);
    EXPECT_NEAR(r.emulatedSeconds, length.seconds, 0.002);
    EXPECT_NEAR(static_cast<double>(WavFrames(dir.path() / "out.wav")), length.seconds * 44100,
                0.002 * 44100);
    // The trace holds the first time round, tick for tick: 450 lines, the last one row 10 of
    // position 1, and no row twice.
    const std::vector<TraceRow> places = TracePlaces(dir.path() / "out.trace");
    ASSERT_EQ(places.size(), 450u);
    EXPECT_EQ(places.back().position, 1);
    EXPECT_EQ(places.back().row, 10);

    ASSERT_EQ(render(length.seconds + 3, 1, &longer).exitCode, 0);
    ASSERT_GT(longer.size(), once.size());
    // The same sound, up to the last millisecond, in which the shorter run stops its voices.
    size_t same = 0;
    while (same < once.size() && once[same] == longer[same]) ++same;
    EXPECT_GE(same + 2 * 31, once.size())
        << "the renders part " << once.size() - same << " samples before the end";

    const modplay::Result r2 = render(0, 2, &twice);
    ASSERT_EQ(r2.exitCode, 0) << r2.error;
    EXPECT_EQ(r2.songWraps, 2u);
    EXPECT_EQ(TracePlaces(dir.path() / "out.trace").size(), 900u);
    EXPECT_NEAR(r2.emulatedSeconds, TickSeconds(900, 0x0CCCCCCC), 0.002);
}

// The 14 MOD modules of Debian's tecnoballz-data: the length pass against the rows of a full
// render. In a trace of the song twice, the first `songTicks` lines visit no row twice and the
// line after them is a row already visited; the WAV of the song once is as long as the pass
// says. The lengths, to the second, are what this player makes of them: other players that keep
// EEx pattern delays play three of these songs longer (fridge-in-space 280 s, mon-lapin 299 s,
// termigator 96 s); the player ignores EEx, and its rows are as long as its speed.
TEST(SongEnd, TecnoballzModules) {
    if (!fs::exists(kModules)) GTEST_SKIP() << "tecnoballz-data is not installed";
    struct Song {
        const char* file;
        int seconds;  // the length to the whole second
    };
    const Song kSongs[] = {
        {"area1-game.mod", 84},           {"area2-game.mod", 96},
        {"area3-game.mod", 111},          {"area4-game.mod", 84},
        {"area5-game.mod", 90},           {"fridge-in-space_from_reg-zbb.mod", 277},
        {"gardien-go.mod", 83},           {"high-score.mod", 69},
        {"in-game-music-1_reg.mod", 499}, {"mon-lapin_reg-zbb.mod", 279},
        {"over-theme.mod", 92},           {"tecno-winn.mod", 201},
        {"tecnoballz.mod", 193},          {"termigator_reg-zbb.mod", 95},
    };
    TempDir dir;
    for (const Song& s : kSongs) {
        SCOPED_TRACE(s.file);
        const intro::music::SongLength length = intro::music::MeasureSongLength(kModules / s.file);
        ASSERT_TRUE(length.ended) << length.error;
        std::printf("%-34s %7.2f s  %6llu ticks\n", s.file, length.seconds,
                    static_cast<unsigned long long>(length.songTicks));
        EXPECT_NEAR(length.seconds, s.seconds, 0.75);

        modplay::Options o;
        o.module = kModules / s.file;
        o.trace = dir.path() / "twice.trace";
        o.loops = 2;
        o.status = false;
        ASSERT_EQ(modplay::Run(o).exitCode, 0);
        const std::vector<TraceRow> places = TracePlaces(o.trace);
        ASSERT_GT(places.size(), length.songTicks);
        // A new row starts where the place changes from the line before.
        std::set<std::pair<int, int>> seen;
        for (size_t i = 0; i < length.songTicks; ++i) {
            if (i > 0 && places[i].position == places[i - 1].position &&
                places[i].row == places[i - 1].row) {
                continue;
            }
            EXPECT_TRUE(seen.insert({places[i].position, places[i].row}).second)
                << "row " << places[i].row << " of position " << places[i].position
                << " twice, at tick " << i;
        }
        const TraceRow next = places[length.songTicks];
        EXPECT_TRUE(seen.count({next.position, next.row}))
            << "the tick after the end plays a new row";

        modplay::Options w;
        w.module = kModules / s.file;
        w.wav = dir.path() / "once.wav";
        w.status = false;
        ASSERT_EQ(modplay::Run(w).exitCode, 0);
        EXPECT_NEAR(static_cast<double>(WavFrames(w.wav)), length.seconds * 44100, 0.002 * 44100);
    }
}

}  // namespace
