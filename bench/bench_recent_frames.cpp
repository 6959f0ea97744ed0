// The recent past's cost on the machine's thread: each frame shown is kept (its picture turned
// into indices and checked against its DAC), and a step back takes one out again. Set against a
// frame's 14.27 ms at 70.086 Hz.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "host/session/recent_frames.h"

namespace {

// A mode 13h frame whose pixels all come from the DAC, or a text frame of 16 colours.
pc::Frame MakeFrame(bool graphics, uint64_t number) {
    pc::Frame f;
    f.number = number;
    f.graphics = graphics;
    f.width = graphics ? 320 : 720;
    f.height = graphics ? 200 : 400;
    for (int i = 0; i < 256; ++i) f.palette[i] = static_cast<uint32_t>(i * 0x010305) & 0xFCFCFC;
    const size_t pixels = static_cast<size_t>(f.width) * f.height;
    if (graphics) f.indices.resize(pixels);
    f.rgb.resize(pixels * 3);
    for (size_t i = 0; i < pixels; ++i) {
        const uint8_t index =
            graphics ? static_cast<uint8_t>(i * 7 + number) : (i / 9 + number) % 16;
        if (graphics) f.indices[i] = index;
        const uint32_t c = f.palette[index];
        f.rgb[i * 3] = static_cast<uint8_t>(c >> 16);
        f.rgb[i * 3 + 1] = static_cast<uint8_t>(c >> 8);
        f.rgb[i * 3 + 2] = static_cast<uint8_t>(c);
    }
    return f;
}

void BM_RecentFramesAdd(benchmark::State& state) {
    const bool graphics = state.range(0) != 0;
    pc::Frame frames[2] = {MakeFrame(graphics, 1), MakeFrame(graphics, 2)};
    host::RecentFrames recent;
    uint64_t number = 1;
    for (auto _ : state) {
        pc::Frame& f = frames[number & 1];
        f.number = number;
        recent.Add(f, static_cast<pc::Time>(number));
        ++number;
    }
    state.counters["bytes"] = static_cast<double>(recent.bytes());
}
BENCHMARK(BM_RecentFramesAdd)->Arg(1)->Arg(0)->ArgName("graphics");

void BM_RecentFramesFind(benchmark::State& state) {
    const bool graphics = state.range(0) != 0;
    host::RecentFrames recent;
    for (uint64_t n = 1; n <= 100; ++n)
        recent.Add(MakeFrame(graphics, n), static_cast<pc::Time>(n));
    uint64_t n = 0;
    for (auto _ : state) {
        // Another frame each time: none is the one taken out last.
        benchmark::DoNotOptimize(recent.Find(1 + (n++ % 100)));
    }
}
BENCHMARK(BM_RecentFramesFind)->Arg(1)->Arg(0)->ArgName("graphics");

}  // namespace

BENCHMARK_MAIN();
