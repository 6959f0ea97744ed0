// links: host_lib intro_lib reader_lib pc_lib
// The run path every front-end shares: the machine's configuration from the shared settings,
// the run's end as one result, the wall-clock pacer, the input mailbox and the frame queue.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "host/session/frame_queue.h"
#include "host/session/input_mailbox.h"
#include "host/session/programs.h"
#include "host/session/session.h"
#include "pc/dos.h"
#include "pc/keyboard.h"
#include "pc/pacer.h"

namespace {

namespace fs = std::filesystem;

fs::path FreshDirectory(const std::string& name) {
    const fs::path dir = fs::path(VORTANE_BINARY_DIR) / "session-test" / name;
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

TEST(Programs, AreFoundByTheirOwnNamesOnly) {
    ASSERT_NE(host::FindProgram("intro"), nullptr);
    ASSERT_NE(host::FindProgram("reader"), nullptr);
    EXPECT_STREQ(host::FindProgram("intro")->name, "intro");
    EXPECT_TRUE(host::FindProgram("intro")->wantsModule);
    EXPECT_FALSE(host::FindProgram("reader")->wantsModule);
    // The reader reads the keyboard, so only the function keys are the viewer's there.
    EXPECT_FALSE(host::FindProgram("intro")->readsKeys);
    EXPECT_TRUE(host::FindProgram("reader")->readsKeys);
    for (const char* name : {"", "INTRO", "intro ", "modplay", "read"}) {
        EXPECT_EQ(host::FindProgram(name), nullptr) << name;
    }
}

TEST(SessionConfig, CarriesTheSharedSettings) {
    host::SessionSettings s;
    s.program = host::FindProgram("reader");
    s.commandTail = " -bliep";
    s.environment = {{"ULTRASND", "240,1,1,5,5"}};
    s.windows = true;
    s.vramBytesPerSecond = 4'000'000;
    s.pictures = false;
    s.pacing = true;
    s.stdoutToHost = false;
    std::string notice = "left over";
    const pc::Config c = host::MakeConfig(s, &notice);
    EXPECT_EQ(c.commandTail, " -bliep");
    EXPECT_EQ(c.environment, s.environment);
    EXPECT_TRUE(c.windows);
    EXPECT_EQ(c.costs.vramBytesPerSecond, 4'000'000);
    EXPECT_FALSE(c.pictures);
    EXPECT_TRUE(c.pacing);
    EXPECT_TRUE(c.stdoutToScreen);
    EXPECT_FALSE(c.stdoutToHost);
    EXPECT_EQ(c.directory, fs::path("."));
    EXPECT_EQ(notice, "");

    // No speed given keeps the machine's own.
    s.vramBytesPerSecond = 0;
    EXPECT_EQ(host::MakeConfig(s, nullptr).costs.vramBytesPerSecond,
              pc::Costs{}.vramBytesPerSecond);
}

TEST(SessionConfig, TheIntroLooksForItsModuleWhereItIsChosen) {
    const fs::path with = FreshDirectory("with-module");
    const fs::path without = FreshDirectory("without-module");
    std::ofstream(with / "vortane.mod") << "x";  // DOS matches names in any case
    host::SessionSettings s;
    s.program = host::FindProgram("intro");
    std::string notice;

    s.directory = with;
    EXPECT_EQ(host::MakeConfig(s, &notice).directory, with);
    EXPECT_EQ(notice, "");

    s.directory = without;
    EXPECT_EQ(host::MakeConfig(s, &notice).directory, without);
    EXPECT_NE(notice.find("no VORTANE.MOD in"), std::string::npos) << notice;
    EXPECT_NE(notice.find("the intro runs without music"), std::string::npos) << notice;

    // The reader reads no module: its directory is taken as given, with nothing to say.
    s.program = host::FindProgram("reader");
    notice = "left over";
    EXPECT_EQ(host::MakeConfig(s, &notice).directory, without);
    EXPECT_EQ(notice, "");
}

// A host that asks the machine to stop once the first frame is done.
class QuitAtFirstFrame : public pc::Host {
  public:
    pc::Machine* machine = nullptr;
    void FrameDone(const pc::Frame&) override {
        if (machine) machine->RequestQuit();
    }
};

TEST(SessionRun, TheProgramsExitAndTheHostsQuitAreOneResult) {
    const host::Program exits{"exits", [](pc::Machine& m) { m.dos().Exit(3); }, false, false};
    const host::Program returns{"returns", [](pc::Machine&) {}, false, false};
    // Runs until the host's quit reaches it, and does not catch it.
    const host::Program waits{"waits",
                              [](pc::Machine& m) {
                                  for (;;) m.Spend(pc::kMillisecond);
                              },
                              false, false};
    struct Case {
        const host::Program* program;
        int exitCode;
        bool hostQuit;
    } cases[] = {{&exits, 3, false}, {&returns, 0, false}, {&waits, 0, true}};
    for (const Case& c : cases) {
        QuitAtFirstFrame host;
        host::Session session(*c.program, pc::Config{}, &host);
        host.machine = &session.machine();
        EXPECT_EQ(session.machine().host(), &host);
        const host::RunResult r = session.Run();
        EXPECT_EQ(r.exitCode, c.exitCode) << c.program->name;
        EXPECT_EQ(r.hostQuit, c.hostQuit) << c.program->name;
    }
}

TEST(Pacer, KeepsMachineTimeWithinItsLeadOfTheWallClock) {
    constexpr int64_t kMs = 1'000'000;  // nanoseconds
    constexpr int64_t kLeadMs = pc::Pacer::kLead / pc::kMillisecond;
    pc::Pacer pacer;
    EXPECT_EQ(pacer.Timeline(5 * kMs), -1);
    // The first call sets machine time 100 ms beside wall time 1000 ms.
    EXPECT_EQ(pacer.Wait(100 * pc::kMillisecond, 1000 * kMs), 0);
    EXPECT_EQ(pacer.Timeline(1000 * kMs), 100 * pc::kMillisecond);
    EXPECT_EQ(pacer.Timeline(1010 * kMs), 110 * pc::kMillisecond);
    struct Case {
        int64_t machineMs, wallMs, sleepMs;
    } cases[] = {
        {110, 1010, 0},                 // level
        {100 + kLeadMs, 1000, 0},       // at the lead: no sleep yet
        {150, 1010, 40 - kLeadMs / 2},  // ahead by 40 ms: back to half the lead
        {300, 1500, 0},                 // behind, less than the resync
    };
    for (const Case& c : cases) {
        EXPECT_EQ(pacer.Wait(c.machineMs * pc::kMillisecond, c.wallMs * kMs), c.sleepMs * kMs)
            << c.machineMs << " ms at " << c.wallMs << " ms";
    }
    EXPECT_EQ(pacer.Timeline(1500 * kMs), 600 * pc::kMillisecond);
    // 600 ms behind: the clocks are set side by side again instead of racing to catch up.
    EXPECT_EQ(pacer.Wait(500 * pc::kMillisecond, 2000 * kMs), 0);
    EXPECT_EQ(pacer.Timeline(2000 * kMs), 500 * pc::kMillisecond);
    // After a restart the next call sets them anew.
    pacer.Restart();
    EXPECT_EQ(pacer.Timeline(2000 * kMs), -1);
    EXPECT_EQ(pacer.Wait(800 * pc::kMillisecond, 9000 * kMs), 0);
    EXPECT_EQ(pacer.Timeline(9000 * kMs), 800 * pc::kMillisecond);
}

TEST(InputMailbox, HandsOverKeysInOrderThenTheQuit) {
    pc::Machine m;
    host::InputMailbox box;
    box.Press(0x48, 0);
    box.Press(0x1E, 'a');
    EXPECT_FALSE(box.quitWaiting());
    box.Quit();
    EXPECT_TRUE(box.quitWaiting());
    box.Deliver(m);
    EXPECT_FALSE(box.quitWaiting());
    uint8_t scan = 0, character = 0;
    ASSERT_TRUE(m.keyboard().TakeKey(scan, character));
    EXPECT_EQ(scan, 0x48);
    ASSERT_TRUE(m.keyboard().TakeKey(scan, character));
    EXPECT_EQ(scan, 0x1E);
    EXPECT_EQ(character, 'a');
    EXPECT_FALSE(m.keyboard().TakeKey(scan, character));
    // The quit reaches the machine: its next access stops the program.
    EXPECT_THROW(m.Spend(pc::kMillisecond), pc::HostQuit);
    // Delivered once: a second delivery has nothing to pass on.
    pc::Machine other;
    box.Deliver(other);
    EXPECT_NO_THROW(other.Spend(pc::kMillisecond));
    EXPECT_FALSE(other.keyboard().TakeKey(scan, character));
}

pc::Frame FrameNumbered(uint64_t n) {
    pc::Frame f;
    f.number = n;
    f.width = 2;
    f.height = 1;
    f.rgb.assign(6, static_cast<uint8_t>(n));
    return f;
}

TEST(FrameQueue, EachRefreshShowsTheNewestFrameFinishedByThen) {
    host::FrameQueue q;
    EXPECT_EQ(q.shown(), nullptr);
    EXPECT_EQ(q.Refresh(0), 0u);  // nothing finished yet
    // Frames every 10 units, refreshes every 12: one frame in six is never shown.
    for (uint64_t n = 1; n <= 12; ++n) q.Add(FrameNumbered(n), static_cast<int64_t>(n) * 10);
    const uint64_t expected[] = {1, 2, 3, 4, 6, 7, 8, 9, 10, 12};
    for (int i = 0; i < 10; ++i) {
        const uint64_t shown = q.Refresh(12 + 12 * i);
        EXPECT_EQ(shown, expected[i]) << "refresh " << i;
        ASSERT_NE(q.shown(), nullptr);
        // The frame held is that frame's own picture, not a neighbour's.
        EXPECT_EQ(q.shown()->number, shown);
        EXPECT_EQ(q.shown()->rgb, FrameNumbered(shown).rgb);
    }
    // A refresh with nothing newer keeps the frame on show.
    EXPECT_EQ(q.Refresh(1000), 12u);
    EXPECT_EQ(q.shown()->rgb, FrameNumbered(12).rgb);
    EXPECT_EQ(q.stats().skipped, 2u);
}

TEST(FrameQueue, DropsTheOldestWaitingFramesAndShowsTheNewestAtTheEnd) {
    host::FrameQueue q(3);
    q.Add(FrameNumbered(1), 10);
    EXPECT_EQ(q.Refresh(10), 1u);
    // A display that stopped refreshing: only the last three wait, the frame on show stays.
    for (uint64_t n = 2; n <= 9; ++n) q.Add(FrameNumbered(n), static_cast<int64_t>(n) * 10);
    EXPECT_EQ(q.shown()->number, 1u);
    EXPECT_EQ(q.waiting(), 3u);
    EXPECT_EQ(q.newest(), 9u);
    EXPECT_EQ(q.Refresh(75), 7u);
    EXPECT_EQ(q.shown()->rgb, FrameNumbered(7).rgb);
    // The run is over: its last frame shows whatever the clock says.
    q.ShowNewest();
    EXPECT_EQ(q.shown()->number, 9u);
    EXPECT_EQ(q.shown()->rgb, FrameNumbered(9).rgb);
}

}  // namespace
