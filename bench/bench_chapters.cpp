// The quick run a viewer makes of the intro to know its chapters and its length before the run
// gets there: no pictures, no sound synthesis, the module loaded. Counter: emulated seconds per
// host second ("realtime").
#include <benchmark/benchmark.h>

#include "host/session/chapters.h"
#include "intro/intro.h"
#include "pc/machine.h"

namespace {

void BM_IntroOutline(benchmark::State& state) {
    pc::Config config;
    config.directory = VORTANE_SOURCE_DIR "/intro/music";
    double emulated = 0;
    for (auto _ : state) {
        const host::RunOutline outline = host::OutlineOf(config, intro::Main, {}, 1'000'000);
        emulated += static_cast<double>(outline.end) / pc::kSecond;
        benchmark::DoNotOptimize(outline.frames);
    }
    state.counters["realtime"] = benchmark::Counter(emulated, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_IntroOutline)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
