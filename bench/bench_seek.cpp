// A viewer's seek: a fresh run of the intro from its start, headless (no pictures, no mixing, no
// pacing) up to the frame sought, then that frame with its pixels, as the live window and the
// page make it. Time per seek is the latency from the key to the new picture's pixels, less the
// present. Fast forward: the intro run unpaced with pictures and the card mixing, as fast forward
// runs it (the window then shows one frame a refresh); counter "realtime" is emulated seconds
// per host second.
#include <benchmark/benchmark.h>

#include <chrono>

#include "host/session/chapters.h"
#include "host/session/replay.h"
#include "intro/intro.h"
#include "pc/machine.h"
#include "pc/ultrasound.h"

namespace {

pc::Config IntroConfig() {
    pc::Config config;
    config.directory = VORTANE_SOURCE_DIR "/intro/music";
    config.environment = {{"ULTRASND", "220,1,1,5,5"}};
    return config;
}

class SeekHost : public pc::Host {
  public:
    explicit SeekHost(uint64_t to) : gate(to) {}
    void FrameBegins(pc::Machine& m, uint64_t number) override {
        machine = &m;
        gate.FrameBegins(m, number);
    }
    void FrameDone(const pc::Frame& f) override {
        gate.FrameDone(*machine, f.number);
        if (gate.open() && !shown) {
            shown = f.rgb.size();
            at = std::chrono::steady_clock::now();
            machine->RequestQuit();
        }
    }
    host::ReplayGate gate;
    pc::Machine* machine = nullptr;
    size_t shown = 0;
    std::chrono::steady_clock::time_point at;
};

// state.range(0): the frame sought; 0 for the last chapter's first frame (the title cards again),
// 1 for the run's last frame.
void BM_SeekIntro(benchmark::State& state) {
    const pc::Config config = IntroConfig();
    const host::RunOutline outline = host::OutlineOf(config, intro::Main, {}, 1'000'000);
    uint64_t target = static_cast<uint64_t>(state.range(0));
    if (target == 0) target = outline.chapters.Find("again")->firstFrame;
    if (target == 1) target = outline.frames;
    for (auto _ : state) {
        // Timed from the start to the frame's pixels: the program winding down after is not.
        const auto start = std::chrono::steady_clock::now();
        SeekHost host(target);
        pc::Machine m(config);
        m.SetHost(&host);
        host.gate.Start(m);
        try {
            m.Run(intro::Main);
        } catch (const pc::HostQuit&) {
        }
        if (host.shown == 0) state.SkipWithError("the frame sought had no pixels");
        state.SetIterationTime(std::chrono::duration<double>(host.at - start).count());
    }
    state.counters["frame"] = static_cast<double>(target);
}
BENCHMARK(BM_SeekIntro)->Arg(0)->Arg(1)->Arg(3000)->Unit(benchmark::kMillisecond)->UseManualTime();

void BM_FastForwardIntro(benchmark::State& state) {
    const pc::Config config = IntroConfig();
    double emulated = 0;
    for (auto _ : state) {
        pc::Host host;
        pc::Machine m(config);
        m.SetHost(&host);
        m.Run(intro::Main);
        emulated += static_cast<double>(m.Now()) / pc::kSecond;
    }
    state.counters["realtime"] = benchmark::Counter(emulated, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FastForwardIntro)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
