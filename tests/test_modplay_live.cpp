// links: modplay_lib host_lib intro_lib reader_lib pc_lib z
// The live player's keys acting on a song as it plays, and the state the status line reads.
#include <gtest/gtest.h>

#include "host/modplay/live_controls.h"
#include "pc/ultrasound.h"
#include "tests/support/module_rig.h"

namespace {

using modplay::Command;
using modplay::LiveState;
using modplay::RunRequest;
using testing_support::ModuleRig;

// Four positions over two patterns; a note on channel 0 at row 0 of each pattern.
struct Song {
    ModuleRig rig{4, 2};
    Song() {
        rig.SetOrder({0, 1, 0, 1});
        rig.Put(0, 0, 0, {1, 428, 0, 0});
        rig.Put(1, 0, 0, {2, 428, 0, 0});
        intro::music::ResetCard(rig.p.card);  // running, so its voices move and stop
        rig.Start();
    }
    const testing_support::TickSnapshot& last() const { return rig.ticks.back(); }
};

TEST(ModplayLive, SeekingStartsAnotherPositionAtItsFirstRow) {
    Song s;
    s.rig.RunTicks(6 * 3 + 2);  // row 3 of position 0
    ASSERT_EQ(s.last().position, 0);
    ASSERT_EQ(s.last().row, 3);
    struct Step {
        int delta;
        uint16_t position;
    };
    // Forward, forward, past the end (stays at the last), back, before the start (the first).
    for (const Step& step : {Step{+1, 1}, Step{+1, 2}, Step{+5, 3}, Step{-1, 2}, Step{-9, 0}}) {
        modplay::SeekPosition(s.rig.p, step.delta);
        s.rig.RunTicks(1);
        EXPECT_EQ(s.last().position, step.position) << "delta " << step.delta;
        EXPECT_EQ(s.last().row, 0) << "delta " << step.delta;
        s.rig.RunTicks(6 * 2);  // it plays on from there
        EXPECT_EQ(s.last().position, step.position);
        EXPECT_EQ(s.last().row, 2);
    }
}

// After a seek the song still ends at the end of its order list, as if it had been played from
// its start: the rows of the positions skipped count as played, the ones played before a seek
// back do not.
TEST(ModplayLive, AfterASeekTheSongEndsAtTheEndOfItsOrderList) {
    for (int start : {0, 3}) {
        Song s;
        s.rig.RunTicks(6 * 64 * start + 6 * 10);    // row 10 of position `start`
        modplay::SeekPosition(s.rig.p, 2 - start);  // to position 2
        const size_t from = s.rig.ticks.size();
        while (s.rig.p.engine.songEnd.wraps() == 0 && s.rig.ticks.size() < from + 10000) {
            s.rig.RunTicks(1);
        }
        EXPECT_EQ(s.rig.p.engine.songEnd.wraps(), 1u) << "from position " << start;
        // Positions 2 and 3 once through, then the row that comes round: position 0, row 0.
        EXPECT_EQ(s.rig.ticks.size() - from, 2u * 64 * 6 + 1) << "from position " << start;
        EXPECT_EQ(s.last().position, 0);
        EXPECT_EQ(s.last().row, 0);
    }
}

TEST(ModplayLive, KeysChangeTheStateOrAskTheRun) {
    Song s;
    LiveState state;
    auto apply = [&](Command c, int channel = 0) {
        return modplay::Apply({c, channel}, s.rig.p, state);
    };
    EXPECT_EQ(apply(Command::Pause), RunRequest::None);
    EXPECT_TRUE(state.paused);
    apply(Command::Pause);
    EXPECT_FALSE(state.paused);
    apply(Command::ToggleLoop);
    EXPECT_TRUE(state.loop);
    for (int i = 0; i < 30; ++i) apply(Command::VolumeUp);
    EXPECT_EQ(state.volumePercent, modplay::kMaxVolumePercent);
    for (int i = 0; i < 30; ++i) apply(Command::VolumeDown);
    EXPECT_EQ(state.volumePercent, 0);
    // Mute goes to the card's voice for that channel and back; a channel the song lacks is none.
    const pc::Ultrasound& card = s.rig.m.ultrasound();
    apply(Command::Mute, 2);
    EXPECT_TRUE(card.voiceMuted(2));
    EXPECT_EQ(state.muted, 1u << 2);
    apply(Command::Mute, 2);
    EXPECT_FALSE(card.voiceMuted(2));
    apply(Command::Mute, 6);
    EXPECT_EQ(state.muted, 0u);
    EXPECT_FALSE(card.voiceMuted(6));
    EXPECT_EQ(apply(Command::NextFile), RunRequest::NextFile);
    EXPECT_EQ(apply(Command::PreviousFile), RunRequest::PreviousFile);
    EXPECT_EQ(apply(Command::ShowSamples), RunRequest::ShowSamples);
    EXPECT_EQ(apply(Command::Quit), RunRequest::Quit);
}

TEST(ModplayLive, StatusReadsThePlaceThePaceAndTheVoices) {
    Song s;
    s.rig.RunTicks(6 * 64 + 6 * 5 + 1);  // row 5 of position 1 (pattern 1)
    LiveState state;
    state.muted = 1u << 3;
    const modplay::StatusState st = modplay::StatusOf(s.rig.p, state, 12.5, 30.0);
    EXPECT_EQ(st.position, 1);
    EXPECT_EQ(st.pattern, 1);
    EXPECT_EQ(st.row, 5);
    EXPECT_EQ(st.songLength, 4);
    EXPECT_EQ(st.speed, 6);
    EXPECT_EQ(st.tempo, 125);
    EXPECT_EQ(st.channels, 4);
    EXPECT_EQ(st.muted, 1u << 3);
    // Channel 0 plays sample 2 at full volume (64 plays as 63); the others have never started.
    EXPECT_DOUBLE_EQ(st.levels[0], 1.0);
    EXPECT_EQ(st.levels[1], 0.0);
    EXPECT_EQ(st.levels[3], 0.0);
    EXPECT_EQ(modplay::TempoOf(intro::music::TickIncrementForTempo(150)), 150);

    // Sample 1 plays once: 2000 bytes at C-2 (some 8,300 a second) have ended by row 20, and
    // the meter falls although the engine keeps the channel's volume.
    Song once;
    once.rig.RunTicks(6 * 20 + 1);
    ASSERT_EQ(once.last().position, 0);
    ASSERT_EQ(once.rig.p.engine.channels[0].volume, 60);
    EXPECT_EQ(modplay::StatusOf(once.rig.p, state, 0, {}).levels[0], 0.0);
    once.rig.RunTicks(6 * 44);  // position 1 starts looped sample 2
    EXPECT_DOUBLE_EQ(modplay::StatusOf(once.rig.p, state, 0, {}).levels[0], 1.0);
}

}  // namespace
