// links: intro_lib pc_lib
// The player's operations: the start-up line and base port from ULTRASND, and the three states
// (nothing loaded, loaded, playing) that every operation may be called in.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "intro/music/player.h"
#include "pc/dos.h"
#include "pc/machine.h"
#include "pc/pic.h"
#include "tests/fixtures/loader_rig.h"
#include "tests/fixtures/mod_builder.h"
#include "tests/support/module_rig.h"

namespace {

using intro::music::Player;

// Collects what the program prints. Pieces are appended, so a line written in several calls still
// compares as one string. The machine's config must have stdoutToHost set for the text to arrive
// here.
struct OutputHost : pc::Host {
    void StandardOutput(std::string_view text) override { out += text; }
    std::string out;
};

// Three outcomes are told apart: unset or empty prints the complaint, a value whose fourth
// character is a comma prints the greeting and sets the port, and another value prints nothing.
// Without a usable value the port stays 220h.
TEST(LocateUltrasound, ReadsThePortFromTheEnvironment) {
    const std::string none = "";
    const std::string missing = "Hee, mafkees waar is je Ultrasound???\r\n";
    // The greeting repeats the first three characters as typed, not the port worked out from them:
    // 2A0 is announced as 2A0h although the port becomes 310h.
    auto found = [](const char* port) {
        return std::string("Hey! I've found an Ultrasound at ") + port + "h... You rule!\r\n";
    };
    struct Case {
        std::optional<std::string> value;  // nullopt: ULTRASND not set
        uint16_t port;
        std::string output;
    };
    // The port is 200h plus 10h times the second character's distance from '0'. For '4' that is
    // 240h; for 'A' it is 200h + 17 * 10h = 310h.
    const Case cases[] = {
        {std::nullopt, 0x220, missing},
        {"", 0x220, missing},
        {"220,1,1,11,7", 0x220, found("220")},
        {"240,1,1,5,5", 0x240, found("240")},
        {"260,3,3,7,7", 0x260, found("260")},
        // Any character counts as the digit: A is 17 above 0.
        {"2A0,1,1,5,5", 0x310, found("2A0")},
        {"220", 0x220, none},
        {"22", 0x220, none},
        {"2200,1", 0x220, none},  // the fourth character must be the comma
        {"240,", 0x240, found("240")},
        {"x60,anything", 0x260, found("260")},  // only the second character is looked at
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value.value_or("(not set)"));
        pc::Config config;
        config.stdoutToHost = true;
        // An unset variable is left out of the environment altogether, which keeps it a separate
        // case from an empty one.
        if (c.value) config.environment["ULTRASND"] = *c.value;
        pc::Machine m(config);
        OutputHost host;
        m.SetHost(&host);
        Player p;
        intro::music::LocateUltrasound(p, m);
        EXPECT_EQ(p.card.BasePort, c.port);
        EXPECT_EQ(host.out, c.output);
        // The player and its card get the machine whatever the variable holds, even when the
        // complaint was printed.
        EXPECT_EQ(p.m, &m);
        EXPECT_EQ(p.card.m, &m);
    }
}

// The value is 404 characters long, more than the 255 a short string can hold. The port and the
// comma sit in the first four, so the cut must not change the result.
TEST(LocateUltrasound, LooksAtNoMoreThanAShortString) {
    pc::Config config;
    config.stdoutToHost = true;
    config.environment["ULTRASND"] = "250," + std::string(400, '9');
    pc::Machine m(config);
    OutputHost host;
    m.SetHost(&host);
    Player p;
    intro::music::LocateUltrasound(p, m);
    EXPECT_EQ(p.card.BasePort, 0x250);
    EXPECT_EQ(host.out, "Hey! I've found an Ultrasound at 250h... You rule!\r\n");
}

// A player on a machine whose current directory holds VORTANE.MOD, with our own handler on the
// timer vector so a test can tell whose handler is installed.
class PlayerStates : public ::testing::Test {
  protected:
    // ULTRASND is not set here, so the player works with the default port 220h. The module file
    // and our timer handler are in place before a test body runs.
    explicit PlayerStates(uint32_t dosMemoryBytes = 512 * 1024) {
        pc::Config config;
        config.directory = dir.path();
        config.dosMemoryBytes = dosMemoryBytes;
        m = std::make_unique<pc::Machine>(config);
        modfixture::ModLayout layout;
        layout.samples = {modfixture::Sample(400, 0, 400)};
        modfixture::Write(dir.path() / "VORTANE.MOD", modfixture::Build(layout));
        // The handler must send the end of interrupt itself; without it the interrupt controller
        // would hold back further timer interrupts.
        m->SetVector(0x08, [this] {
            ++ourTimerCalls;
            m->Out(pc::Pic::kCommandPort, pc::Pic::kNonSpecificEoi);
        });
        intro::music::LocateUltrasound(p, *m);
    }
    // Calls whatever handler vector 08h now holds; true when it is ours.
    bool OurTimerHandlerInstalled() {
        // Calls the handler for real and looks for its side effect, so a call made while the
        // player's handler is installed runs that handler once.
        int before = ourTimerCalls;
        m->GetVector(0x08)();
        return ourTimerCalls == before + 1;
    }
    // Counts halts, not song ticks, which is why the tests ask only that songTicks has moved off
    // zero.
    void Play(int interrupts) {
        for (int i = 0; i < interrupts; ++i) m->Halt();
    }
    // The three states exclude each other, and playing without a loaded module matches none of
    // them, so that mixture fails whichever state a test expects.
    bool Loaded() const { return p.ModuleLoaded && !p.MusicPlaying; }
    bool Playing() const { return p.ModuleLoaded && p.MusicPlaying; }
    bool Idle() const { return !p.ModuleLoaded && !p.MusicPlaying; }
    // DOS memory blocks held: one while a module is loaded, none after it is unloaded.
    uint32_t Blocks() const { return m->dos().BlocksInUse(); }

    // Declared before the machine so that the directory exists first and outlives it.
    modfixture::TempDir dir;
    std::unique_ptr<pc::Machine> m;
    Player p;
    int ourTimerCalls = 0;
};

TEST_F(PlayerStates, StartWithoutAModuleDoesNothing) {
    intro::music::StartMusic(p);
    EXPECT_TRUE(Idle());
    EXPECT_FALSE(p.engine.timerInstalled);
    EXPECT_TRUE(OurTimerHandlerInstalled());
}

TEST_F(PlayerStates, LoadStartStop) {
    intro::music::ResetPlayer(p);
    intro::music::LoadModule(p, "VORTANE.MOD");
    EXPECT_TRUE(Loaded());
    EXPECT_EQ(p.module.LoadStatus, 0);
    EXPECT_EQ(Blocks(), 1u);
    EXPECT_TRUE(OurTimerHandlerInstalled()) << "loading installs nothing";

    intro::music::StartMusic(p);
    EXPECT_TRUE(Playing());
    EXPECT_FALSE(OurTimerHandlerInstalled());
    Play(2000);
    EXPECT_GT(p.engine.songTicks, 0u) << "the song runs from the timer";
    // A second start while playing changes nothing: stopping then restores our handler, not a
    // second copy of the player's.
    intro::music::StartMusic(p);
    EXPECT_TRUE(Playing());

    std::vector<pc::PortAccess> log;
    // Logging covers just the stop. It is switched off before OurTimerHandlerInstalled, whose
    // handler writes to a port as well.
    m->SetPortLog(&log);
    intro::music::StopMusic(p);
    m->SetPortLog(nullptr);
    EXPECT_TRUE(Idle());
    EXPECT_EQ(Blocks(), 0u);
    EXPECT_TRUE(OurTimerHandlerInstalled());
    // The four channel voices are stopped, last first.
    std::vector<int> stopped;
    for (const auto& w : testing_support::DecodeCardWrites(log)) {
        // A write of 3 to register 00h counts as stopping a voice; other writes are passed over.
        // Comparing the whole list also catches a voice stopped twice.
        if (w.reg == 0x00 && w.value == 3) stopped.push_back(w.voice);
    }
    EXPECT_EQ(stopped, (std::vector<int>{3, 2, 1, 0}));
}

// The empty log shows that the call returns before it touches the card or the interrupt
// controller.
TEST_F(PlayerStates, StopWithNothingLoadedChangesNothing) {
    std::vector<pc::PortAccess> log;
    m->SetPortLog(&log);
    intro::music::StopMusic(p);
    m->SetPortLog(nullptr);
    EXPECT_TRUE(log.empty());
    EXPECT_TRUE(Idle());
    EXPECT_EQ(Blocks(), 0u);
}

TEST_F(PlayerStates, LoadWhilePlayingStopsFirstAndDoesNotRestart) {
    intro::music::LoadModule(p, "VORTANE.MOD");
    intro::music::StartMusic(p);
    Play(500);
    // Without progress in the first song, the checks for a fresh start below would prove nothing.
    ASSERT_GT(p.engine.songTicks, 0u);
    intro::music::LoadModule(p, "VORTANE.MOD");
    EXPECT_TRUE(Loaded());
    EXPECT_TRUE(OurTimerHandlerInstalled());
    EXPECT_EQ(Blocks(), 1u) << "the old pattern block went back before the new one was taken";
    // The song starts again from the top.
    EXPECT_EQ(p.engine.SongPosition, 0);
    // MOD patterns have rows 0 to 63, so 64 stands just past the end: no row of the new song has
    // been played yet.
    EXPECT_EQ(p.engine.Row, 64);
    EXPECT_EQ(p.engine.Speed, 6);
    intro::music::StartMusic(p);
    EXPECT_TRUE(Playing());
    intro::music::StopMusic(p);
}

// Reset acts on a playing module alone: it stops the music, frees the pattern block and gives the
// timer vector back. A caller that wants a silent module gone cannot rely on it.
TEST_F(PlayerStates, ResetPlayerUnloadsOnlyWhenPlaying) {
    intro::music::LoadModule(p, "VORTANE.MOD");
    intro::music::ResetPlayer(p);
    EXPECT_TRUE(Loaded()) << "a module that does not play stays loaded";
    EXPECT_EQ(Blocks(), 1u);
    intro::music::StartMusic(p);
    intro::music::ResetPlayer(p);
    EXPECT_TRUE(Idle());
    EXPECT_EQ(Blocks(), 0u);
    EXPECT_TRUE(OurTimerHandlerInstalled());
}

TEST_F(PlayerStates, FailedLoadsLeaveNothingLoaded) {
    intro::music::LoadModule(p, "MISSING.MOD");
    EXPECT_TRUE(Idle());
    EXPECT_EQ(p.module.LoadStatus, 1);
    // A failed load must leave the same state as no load at all, so starting is again without
    // effect.
    intro::music::StartMusic(p);
    EXPECT_TRUE(Idle());
    EXPECT_TRUE(OurTimerHandlerInstalled());

    // A good load, then a failing one: the first module is gone.
    intro::music::LoadModule(p, "VORTANE.MOD");
    ASSERT_TRUE(Loaded());
    intro::music::LoadModule(p, "MISSING.MOD");
    EXPECT_TRUE(Idle());
    EXPECT_EQ(Blocks(), 0u);
}

TEST_F(PlayerStates, FileNamesMustLeaveRoomForTheTerminatingZero) {
    // 254 characters reach DOS; 255 fill the whole short string and are refused.
    const std::string name254 = std::string(250, 'A') + ".MOD";
    const std::string name255 = std::string(251, 'A') + ".MOD";
    // Both files exist, so the second load can fail only because of the name's length.
    modfixture::Write(dir.path() / name254, modfixture::Build(modfixture::ModLayout{}));
    modfixture::Write(dir.path() / name255, modfixture::Build(modfixture::ModLayout{}));
    intro::music::LoadModule(p, name254);
    EXPECT_TRUE(Loaded());
    // The first module is still loaded at this point. A refused name drops it too, like a missing
    // file does.
    intro::music::LoadModule(p, name255);
    EXPECT_TRUE(Idle());
    EXPECT_EQ(Blocks(), 0u);
}

TEST_F(PlayerStates, EveryOperationIsQuietBeforeStartUp) {
    // This player never went through LocateUltrasound, which is what gives it a machine. Each call
    // has to notice that and return.
    Player fresh;
    intro::music::ResetPlayer(fresh);
    intro::music::LoadModule(fresh, "VORTANE.MOD");
    intro::music::StartMusic(fresh);
    intro::music::StopMusic(fresh);
    intro::music::SetMixControl(fresh, 1);
    EXPECT_FALSE(fresh.ModuleLoaded || fresh.MusicPlaying);
}

// The same fixture with 32 KB of DOS memory instead of 512 KB. The module file is still written,
// so a failing load is down to memory.
class PlayerInSmallMemory : public PlayerStates {
  protected:
    PlayerInSmallMemory() : PlayerStates(32 * 1024) {}
};

TEST_F(PlayerInSmallMemory, TooLittleMemoryLeavesNothingLoaded) {
    intro::music::LoadModule(p, "VORTANE.MOD");
    EXPECT_TRUE(Idle());
    // Status 3 is the memory failure, distinct from 1 for a missing file and 0 for success. The
    // block count below checks that the failed attempt holds on to nothing.
    EXPECT_EQ(p.module.LoadStatus, 3);
    EXPECT_EQ(Blocks(), 0u);
    intro::music::StartMusic(p);
    EXPECT_TRUE(Idle());
}

}  // namespace
