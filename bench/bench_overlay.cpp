// The viewer's overlay drawn over a window-sized picture, as the live window would each frame it
// shows while the overlay is up: the band and bar alone, and with the panel of keys. Set against
// a frame's 14.27 ms at 70.086 Hz.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "host/frames/overlay.h"
#include "host/keys/controls.h"

namespace {

void DrawAt(benchmark::State& state, bool help) {
    const int width = static_cast<int>(state.range(0));
    const int height = static_cast<int>(state.range(1));
    std::vector<uint8_t> picture(static_cast<size_t>(width) * height * 3, 0x55);
    host::OverlayState s;
    s.frame = 3165;
    s.totalFrames = 6272;
    s.seconds = 45.16;
    s.totalSeconds = 89.49;
    s.chapter = "mirrored fan";
    s.chapterFrames = {1, 52, 461, 1164, 2511, 3154, 3601, 4114, 5864, 6273};
    s.state = host::PlayState::Paused;
    s.showHelp = help;
    s.help = host::HelpLines(false);
    for (auto _ : state) {
        host::DrawOverlay({picture.data(), width, height}, s);
        benchmark::DoNotOptimize(picture.data());
        benchmark::ClobberMemory();
    }
}

void BM_OverlayBar(benchmark::State& state) {
    DrawAt(state, false);
}
void BM_OverlayBarAndKeys(benchmark::State& state) {
    DrawAt(state, true);
}

BENCHMARK(BM_OverlayBar)->Args({960, 720})->Args({1920, 1080})->Args({3840, 2160});
BENCHMARK(BM_OverlayBarAndKeys)->Args({960, 720})->Args({1920, 1080})->Args({3840, 2160});

}  // namespace

BENCHMARK_MAIN();
