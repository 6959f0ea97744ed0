// links: modplay_lib host_lib intro_lib reader_lib pc_lib z
// Left and Right while the music stands still (paused, or between two song ticks): each press
// moves on from the position the last one asked for, and the status line shows it at once.
#include <gtest/gtest.h>

#include "host/modplay/live_controls.h"
#include "tests/support/module_rig.h"

namespace {

using modplay::Command;
using modplay::LiveState;
using testing_support::ModuleRig;

// Five positions over three patterns.
struct Song {
    ModuleRig rig{4, 3};
    Song() {
        rig.SetOrder({0, 1, 2, 1, 0});
        rig.Put(0, 0, 0, {1, 428, 0, 0});
        intro::music::ResetCard(rig.p.card);
        rig.Start();
    }
};

TEST(ModplayPausedSeek, PressesAddUpAndShowBeforeTheMusicMoves) {
    Song s;
    s.rig.RunTicks(6 * 10 + 1);  // row 10 of position 0
    LiveState state;
    modplay::Apply({Command::Pause, 0}, s.rig.p, state);
    struct Step {
        Command key;
        int position, pattern;
    };
    // No tick runs between the presses: each counts from the last one's target, clamped.
    for (const Step& step :
         {Step{Command::Forward, 1, 1}, Step{Command::Forward, 2, 2}, Step{Command::Forward, 3, 1},
          Step{Command::Forward, 4, 0}, Step{Command::Forward, 4, 0}, Step{Command::Back, 3, 1}}) {
        modplay::Apply({step.key, 0}, s.rig.p, state);
        modplay::SeekReached(s.rig.p, state);  // the paused loop: no tick since
        const modplay::StatusState st = modplay::StatusOf(s.rig.p, state, 0, {});
        EXPECT_EQ(st.position, step.position);
        EXPECT_EQ(st.pattern, step.pattern);
        EXPECT_EQ(st.row, 0);
    }
    // Played on, the engine starts the position asked for, and the target is forgotten.
    modplay::Apply({Command::Pause, 0}, s.rig.p, state);
    s.rig.RunTicks(1);
    EXPECT_EQ(s.rig.ticks.back().position, 3);
    EXPECT_EQ(s.rig.ticks.back().row, 0);
    modplay::SeekReached(s.rig.p, state);
    EXPECT_EQ(state.seekTarget, -1);
    s.rig.RunTicks(6 * 4);
    EXPECT_EQ(modplay::StatusOf(s.rig.p, state, 0, {}).row, 4);
    // A press after that counts from the position playing again.
    modplay::Apply({Command::Back, 0}, s.rig.p, state);
    EXPECT_EQ(modplay::StatusOf(s.rig.p, state, 0, {}).position, 2);
}

}  // namespace
