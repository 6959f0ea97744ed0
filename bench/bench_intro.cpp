// The whole intro headless, as capture runs it: the card and its module when the build
// directory has VORTANE.MOD, every frame handed over, the sound produced. BM_IntroHeadless
// writes nothing, so it wants no pictures (target: 800 times real time on one core);
// BM_IntroPictures has every scan line made into pixels, as for a frame log or PNGs.
// Counters: frames per host second ("frames/s") and emulated seconds per host second
// ("realtime").
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>

#include "intro/intro.h"
#include "pc/machine.h"

namespace {

// Takes what capture takes from the machine, and drops it.
class NullHost : public pc::Host {
  public:
    void FrameDone(const pc::Frame& f) override {
        ++frames;
        benchmark::DoNotOptimize(f.rgb.data());
    }
    void Audio(const float* stereo, size_t n, uint32_t) override {
        audioFrames += n;
        benchmark::DoNotOptimize(stereo);
    }
    uint64_t frames = 0;
    uint64_t audioFrames = 0;
};

void RunIntro(benchmark::State& state, bool pictures) {
    uint64_t frames = 0;
    uint64_t soundFrames = 0;
    double emulated = 0;
    double host = 0;
    for (auto _ : state) {
        pc::Config config;
        config.directory = VORTANE_BINARY_DIR;
        config.environment["ULTRASND"] = "240,1,1,7,7";
        config.stdoutToScreen = true;
        config.stdoutToHost = true;
        config.pictures = pictures;
        const auto start = std::chrono::steady_clock::now();
        pc::Machine m(config);
        NullHost h;
        m.SetHost(&h);
        m.Run(intro::Main);
        host += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        emulated += static_cast<double>(m.Now()) / pc::kSecond;
        frames += h.frames;
        soundFrames += h.audioFrames;
    }
    state.counters["frames/s"] = benchmark::Counter(static_cast<double>(frames) / host);
    state.counters["realtime"] = benchmark::Counter(emulated / host);
    const double runs = static_cast<double>(state.iterations());
    state.counters["frames"] = benchmark::Counter(static_cast<double>(frames) / runs);
    // The card's output per run, so a run without the module or the card shows.
    state.counters["sound_frames"] = benchmark::Counter(static_cast<double>(soundFrames) / runs);
}
void BM_IntroHeadless(benchmark::State& state) {
    RunIntro(state, false);
}
BENCHMARK(BM_IntroHeadless)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

void BM_IntroPictures(benchmark::State& state) {
    RunIntro(state, true);
}
BENCHMARK(BM_IntroPictures)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
