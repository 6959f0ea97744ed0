// Sample synthesis: every sample is computed, nothing is recorded or borrowed.
#include "tools/modcompose/synth.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>

namespace modcompose {

namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;
// Playback rates of the Amiga period clock (3,546,895 Hz) for periods 214 (C-3) and 428 (C-2).
constexpr double kRateC3 = 3546895.0 / 214.0;
constexpr double kRateC2 = 3546895.0 / 428.0;
// Tuned loops: 19 cycles in 1204 bytes put C-2 at 130.8 Hz (C3) within a few cents; chords use
// 1268 bytes, which hold 20 cycles of the root, 24 of a minor third, 25 of a major third and 30
// of the fifth in just intonation.
constexpr size_t kToneLoop = 1204;
constexpr int kToneCycles = 19;
constexpr size_t kChordLoop = 1268;
constexpr int kChordRootCycles = 20;

// A small deterministic noise source, so every build writes the same module.
struct Noise {
    uint32_t s = 0x1234567;
    double Next() {
        s = s * 1664525u + 1013904223u;
        return static_cast<double>(s >> 8) / 8388608.0 - 1.0;
    }
};

Sample Finish(const std::vector<double>& x, size_t loopStart, size_t loopLength) {
    double peak = 1e-9;
    for (double v : x) peak = std::max(peak, std::fabs(v));
    Sample s;
    s.pcm.resize(x.size() + (x.size() & 1));
    for (size_t i = 0; i < x.size(); ++i) {
        s.pcm[i] = static_cast<int8_t>(std::lround(x[i] / peak * 124.0));
    }
    s.loopStart = loopStart;
    s.loopLength = loopLength;
    return s;
}

Sample Kick() {
    const size_t n = static_cast<size_t>(0.30 * kRateC3) & ~size_t{1};
    std::vector<double> x(n);
    double phase = 0;
    for (size_t i = 0; i < n; ++i) {
        const double t = i / kRateC3;
        const double f = 44.0 + 130.0 * std::exp(-t / 0.025);  // the pitch drop gives the thump
        phase += kTwoPi * f / kRateC3;
        const double body = std::sin(phase) * std::exp(-t / 0.16);
        const double click = std::exp(-t / 0.002) * 0.6;
        x[i] = std::tanh(1.6 * (body + click));
    }
    return Finish(x, 0, 0);
}

Sample Snare() {
    const size_t n = static_cast<size_t>(0.26 * kRateC3) & ~size_t{1};
    std::vector<double> x(n);
    Noise noise;
    double lp = 0, prev = 0;
    for (size_t i = 0; i < n; ++i) {
        const double t = i / kRateC3;
        const double tone = 0.55 * std::sin(kTwoPi * 185.0 * t) * std::exp(-t / 0.045) +
                            0.25 * std::sin(kTwoPi * 330.0 * t) * std::exp(-t / 0.03);
        const double w = noise.Next();
        lp += 0.45 * (w - lp);  // soften the top a little, then take the low end out
        const double hp = lp - prev;
        prev = lp;
        x[i] = tone + 1.4 * hp * std::exp(-t / 0.075) + 0.3 * w * std::exp(-t / 0.01);
    }
    return Finish(x, 0, 0);
}

Sample Hat(double seconds, double decay) {
    const size_t n = static_cast<size_t>(seconds * kRateC3) & ~size_t{1};
    std::vector<double> x(n);
    Noise noise;
    noise.s = 0xBEEF;
    double prev = 0;
    for (size_t i = 0; i < n; ++i) {
        const double t = i / kRateC3;
        const double w = noise.Next();
        const double hp = w - prev;  // first difference: only the hiss is left
        prev = w;
        x[i] = hp * std::exp(-t / decay) * std::min(1.0, t / 0.0008);
    }
    return Finish(x, 0, 0);
}

// A tuned tone: `attack` bytes of changing timbre, then a loop of kToneLoop bytes of the final
// timbre. harmonic(h, t) gives the amplitude of partial h at time t (seconds at C-2 rate).
template <typename Harmonic>
Sample Tone(size_t attack, int partials, Harmonic harmonic) {
    const size_t n = attack + kToneLoop;
    const double step = kTwoPi * kToneCycles / static_cast<double>(kToneLoop);
    const double loopTime = attack / kRateC2;
    std::vector<double> x(n);
    for (size_t i = 0; i < n; ++i) {
        const double t = std::min(i / kRateC2, loopTime);
        double v = 0;
        for (int h = 1; h <= partials; ++h) v += harmonic(h, t) * std::sin(step * h * i);
        x[i] = v;
    }
    return Finish(x, attack, kToneLoop);
}

Sample Bass() {
    // A saw through a closing low-pass: bright on the attack, round when it sustains.
    return Tone(1800, 24, [](int h, double t) {
        const double cutoff = 3.0 + 14.0 * std::exp(-t / 0.06);
        const double amp = 1.0 + 0.5 * std::exp(-t / 0.03);
        return amp / h / (1.0 + std::pow(h / cutoff, 2.0));
    });
}

Sample Lead() {
    // A 30% pulse, slightly softened, with a brighter first moment.
    return Tone(400, 20, [](int h, double t) {
        const double pulse = std::sin(std::numbers::pi * h * 0.3) / h;
        const double cutoff = 9.0 + 8.0 * std::exp(-t / 0.02);
        return pulse / (1.0 + std::pow(h / cutoff, 2.0));
    });
}

Sample Chip() {
    // The square of the arpeggio chords: odd partials only, short and bright.
    return Tone(100, 15, [](int h, double) { return h % 2 ? 1.0 / h : 0.0; });
}

Sample Pad(bool major) {
    // Root, third, fifth and the octave, each a sine with a little second and third partial,
    // faded in over `attack` bytes and then looped at full level.
    const size_t attack = 2 * kChordLoop;
    const size_t n = attack + kChordLoop;
    const double root = kTwoPi * kChordRootCycles / static_cast<double>(kChordLoop);
    const double ratios[] = {1.0, major ? 1.25 : 1.2, 1.5, 2.0};
    const double levels[] = {1.0, 0.8, 0.8, 0.45};
    std::vector<double> x(n);
    for (size_t i = 0; i < n; ++i) {
        double v = 0;
        for (int k = 0; k < 4; ++k) {
            const double p = root * ratios[k] * i;
            v += levels[k] * (std::sin(p) + 0.3 * std::sin(2 * p) + 0.12 * std::sin(3 * p));
        }
        const double fade = std::min(1.0, static_cast<double>(i) / attack);
        x[i] = v * fade * fade;
    }
    return Finish(x, attack, kChordLoop);
}

}  // namespace

Sample Synthesise(const std::string& kind) {
    if (kind == "kick") return Kick();
    if (kind == "snare") return Snare();
    if (kind == "hihat") return Hat(0.06, 0.014);
    if (kind == "openhat") return Hat(0.30, 0.10);
    if (kind == "bass") return Bass();
    if (kind == "lead") return Lead();
    if (kind == "chip") return Chip();
    if (kind == "padminor") return Pad(false);
    if (kind == "padmajor") return Pad(true);
    throw std::runtime_error("unknown sample kind " + kind);
}

}  // namespace modcompose
