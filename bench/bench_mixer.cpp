// The card's mixer: 8 playing voices at the 20-voice rate (30,870 Hz), as the intro's module
// uses it. Target: at least 300 times real time on one core ("realtime" counter). The same with
// a tap taking each voice's share, as stems do (the tap itself only touches the shares).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <numbers>

#include "pc/machine.h"
#include "pc/ultrasound.h"

namespace {

using pc::Ultrasound;

class Rig {
  public:
    Rig() : base_(m_.ultrasound().basePort()) {
        m_.Cli();
        Reg8(0x4C, 0x03);  // run, DAC on
        Reg8(0x0E, 0xD3);  // 20 active voices
        // A 4 KiB looped waveform (a few partials) for each voice.
        for (uint32_t a = 0; a < 8 * 4096; ++a) {
            const double x = 2.0 * std::numbers::pi * (a % 4096) / 256.0;
            const double s = 70.0 * std::sin(x) + 30.0 * std::sin(3.0 * x) + 20.0 * std::sin(7 * x);
            Poke(a, static_cast<uint8_t>(static_cast<int8_t>(std::lround(s))));
        }
        for (uint8_t v = 0; v < 8; ++v) {
            const uint32_t start = v * 4096u;
            Select(v);
            Reg8(0x00, 0x03);
            Address(0x02, start + 1024);
            Address(0x04, start + 4096);
            Address(0x0A, start);
            Reg16(0x01, static_cast<uint16_t>(200 + 97 * v));  // unrelated pitches
            Reg16(0x09, 0xD000);
            Reg8(0x0C, static_cast<uint8_t>(v * 2));
            // Half the voices ramp their volume up and down for ever, as fades do.
            Reg8(0x06, 0x41);
            Reg8(0x07, 0xA0);
            Reg8(0x08, 0xE0);
            Reg8(0x0D, v % 2 ? 0x18 : 0x03);
            Reg8(0x00, 0x08);
        }
    }
    Ultrasound& card() { return m_.ultrasound(); }
    pc::Time now() const { return m_.Now(); }

  private:
    void Reg8(uint8_t reg, uint8_t value) {
        m_.Out(base_ + Ultrasound::kRegisterSelect, reg);
        m_.Out(base_ + Ultrasound::kDataHigh, value);
    }
    void Reg16(uint8_t reg, uint16_t value) {
        m_.Out(base_ + Ultrasound::kRegisterSelect, reg);
        m_.OutW(base_ + Ultrasound::kDataLow, value);
    }
    void Select(uint8_t v) { m_.Out(base_ + Ultrasound::kVoiceSelect, v); }
    void Address(uint8_t pair, uint32_t a) {
        Reg16(pair, static_cast<uint16_t>(a >> 7));
        Reg16(pair + 1, static_cast<uint16_t>((a & 0x7F) << 9));
    }
    void Poke(uint32_t a, uint8_t b) {
        Reg16(0x43, static_cast<uint16_t>(a));
        Reg8(0x44, static_cast<uint8_t>(a >> 16));
        m_.Out(base_ + Ultrasound::kDramData, b);
    }

    pc::Machine m_;
    uint16_t base_;
};

// Reads one sample of each share, so the shares have to be made.
class TouchingTap : public pc::VoiceTap {
  public:
    void Voices(const float* const* voices, size_t frames, uint32_t) override {
        for (int n = 0; n < Ultrasound::kVoiceCount; ++n) {
            if (voices[n]) sum += voices[n][2 * frames - 1];
        }
    }
    float sum = 0;
};

void Mix(benchmark::State& state, bool tapped) {
    Rig rig;
    TouchingTap tap;
    if (tapped) rig.card().SetVoiceTap(&tap);
    pc::Time t = rig.now();
    constexpr pc::Time kSlice = 10 * pc::kMillisecond;  // about one video frame's worth
    double audioSeconds = 0;
    for (auto _ : state) {
        t += kSlice;
        rig.card().Sync(t);
        audioSeconds += static_cast<double>(kSlice) / pc::kSecond;
    }
    benchmark::DoNotOptimize(rig.card().samplesRendered());
    benchmark::DoNotOptimize(tap.sum);
    // Seconds of sound per second of wall time.
    state.counters["realtime"] = benchmark::Counter(audioSeconds, benchmark::Counter::kIsRate);
}
void BM_MixEightVoicesAtTwentyVoiceRate(benchmark::State& state) {
    Mix(state, false);
}
BENCHMARK(BM_MixEightVoicesAtTwentyVoiceRate);

void BM_MixEightVoicesWithEachVoicesShare(benchmark::State& state) {
    Mix(state, true);
}
BENCHMARK(BM_MixEightVoicesWithEachVoicesShare);

}  // namespace

BENCHMARK_MAIN();
