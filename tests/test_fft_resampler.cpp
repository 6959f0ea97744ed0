// links: modplay_lib host_lib intro_lib pc_lib
// The block converter against exact sines and against libsoxr's high quality recipe (what the
// converter replaces for files): the same length and timeline, a flat pass band, images as far
// down, and on music the same sound below the transition band.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "host/modplay/modplay_run.h"
#include "host/sound/fft_resampler.h"
#include "host/sound/resampler.h"
#include "tests/support/needs.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using host::FftResampler;

struct Ratio {
    uint32_t in, out;
};
// The card's rates at 20 and 28 voices to the WAV's 44,100 Hz, and 20 voices' to 48,000 Hz; and
// down, the card's 30,870 Hz to the low rates a WAV may ask for, and 44,100 Hz to the card's.
const Ratio kRatios[] = {{30870, 44100}, {22050, 44100}, {30870, 48000}, {30870, 8000},
                         {30870, 11025}, {30870, 22050}, {44100, 30870}};

std::vector<float> Convert(const Ratio& r, const std::vector<float>& in, size_t piece,
                           bool plain = false) {
    auto c = FftResampler::Make(r.in, r.out, plain);
    std::vector<float> out;
    for (size_t at = 0; at < in.size() / 2; at += piece) {
        const size_t n = std::min(piece, in.size() / 2 - at);
        c->Convert(&in[2 * at], n, out);
    }
    c->Finish(out);
    return out;
}

// libsoxr's high quality recipe, as the sound device's converter runs it.
std::vector<float> Soxr(const Ratio& r, const std::vector<float>& in) {
    host::Resampler soxr(host::SampleFormat::F32, static_cast<int>(r.out));
    std::vector<uint8_t> bytes;
    EXPECT_TRUE(soxr.Convert(in.data(), in.size() / 2, r.in, bytes));
    soxr.Finish(bytes);
    std::vector<float> out(bytes.size() / sizeof(float));
    std::memcpy(out.data(), bytes.data(), bytes.size());
    return out;
}

std::vector<float> Noise(size_t frames) {
    std::vector<float> v(frames * 2);
    uint32_t s = 12345;
    for (float& x : v) {
        s = s * 1103515245u + 12345u;
        x = static_cast<float>((s >> 8) & 0xffff) / 65536.0f - 0.5f;
    }
    return v;
}

size_t Owed(const Ratio& r, size_t frames) {
    return static_cast<size_t>((static_cast<uint64_t>(frames) * r.out + r.in - 1) / r.in);
}

TEST(FftResampler, TakesTheCardsRatiosAndRefusesOthers) {
    for (const Ratio& r : kRatios) EXPECT_NE(FftResampler::Make(r.in, r.out), nullptr) << r.in;
    // 32 voices: 19,293 Hz has the prime factor 59.
    EXPECT_EQ(FftResampler::Make(19293, 44100), nullptr);
    EXPECT_EQ(FftResampler::Make(0, 44100), nullptr);
    // A file's converter takes it, and libsoxr the rest: both give the owed length.
    for (uint32_t rate : {30870u, 19293u}) {
        host::Resampler r(host::SampleFormat::S16, 44100, 16384);
        std::vector<uint8_t> out;
        const auto in = Noise(rate);
        ASSERT_TRUE(r.Convert(in.data(), rate, rate, out));
        r.Finish(out);
        EXPECT_NEAR(static_cast<double>(out.size() / 4), 44100, 1) << rate;
    }
}

TEST(FftResampler, TheSameOutputWhateverThePiecesAndOneFrameForEachInstant) {
    for (const Ratio& r : kRatios) {
        for (size_t frames : {size_t{0}, size_t{5}, size_t{7}, size_t{50000}}) {
            const auto in = Noise(frames);
            const auto whole = Convert(r, in, std::max<size_t>(frames, 1));
            EXPECT_EQ(whole.size() / 2, Owed(r, frames)) << r.in << "->" << r.out << ", " << frames;
            for (size_t piece : {size_t{1}, size_t{777}, size_t{4096}}) {
                if (frames < 1000 && piece > 1) continue;
                EXPECT_EQ(Convert(r, in, piece), whole) << r.in << "->" << r.out << " by " << piece;
            }
        }
        // The portable build of the transforms gives the vector build's output, but for the
        // rounding of fused multiply-adds.
        const auto in50k = Noise(50000);
        const auto vector = Convert(r, in50k, 4096), plain = Convert(r, in50k, 4096, true);
        ASSERT_EQ(plain.size(), vector.size());
        float worst = 0;
        for (size_t i = 0; i < plain.size(); ++i)
            worst = std::max(worst, std::fabs(plain[i] - vector[i]));
        EXPECT_LT(worst, 1e-5f) << r.in << "->" << r.out;
        // Finish starts again from silence: a second run gives the first's output.
        auto c = FftResampler::Make(r.in, r.out);
        const auto in = Noise(30000);
        std::vector<float> first, second;
        c->Convert(in.data(), 30000, first);
        c->Finish(first);
        c->Convert(in.data(), 30000, second);
        c->Finish(second);
        EXPECT_EQ(first, second);
    }
}

// Sines through the pass band come out where and as loud as they went in: no delay, no change
// of pitch, no ripple.
TEST(FftResampler, SinesComeOutInTimeAndAtFullLevel) {
    for (const Ratio& r : kRatios) {
        const double top = 0.9 * std::min(r.in, r.out) / 2;
        for (double hz : {50.0, 1000.0, 7000.0, 12000.0, top}) {
            if (hz > top) continue;
            const size_t frames = r.in;  // a second
            std::vector<float> in(frames * 2);
            for (size_t n = 0; n < frames; ++n) {
                in[2 * n] = static_cast<float>(0.5 * std::sin(2 * M_PI * hz * n / r.in));
                in[2 * n + 1] = static_cast<float>(0.5 * std::cos(2 * M_PI * hz * n / r.in));
            }
            const auto out = Convert(r, in, 4000);
            double worst = 0;
            // Away from the ends, where the input starts and stops.
            for (size_t m = r.out / 10; m < out.size() / 2 - r.out / 10; ++m) {
                const double t = 2 * M_PI * hz * static_cast<double>(m) / r.out;
                worst = std::max(worst, std::fabs(out[2 * m] - 0.5 * std::sin(t)));
                worst = std::max(worst, std::fabs(out[2 * m + 1] - 0.5 * std::cos(t)));
            }
            EXPECT_LT(worst, 2e-5) << r.in << "->" << r.out << " at " << hz << " Hz";
        }
    }
}

// One channel's spectrum over `n` frames from `first`: a Kaiser window (beta 20, side lobes far
// below the levels looked for) and a plain transform. Levels in dB against a full-scale sine.
std::vector<double> SpectrumDb(const std::vector<float>& stereo, int channel, size_t first,
                               size_t n) {
    std::vector<double> w(n), x(n);
    double sum = 0;
    const double beta = 20;
    auto i0 = [](double v) {
        double s = 1, t = 1;
        for (int k = 1; k < 300 && t > 1e-18 * s; ++k) {
            t *= (v / (2 * k)) * (v / (2 * k));
            s += t;
        }
        return s;
    };
    for (size_t i = 0; i < n; ++i) {
        const double u = 2.0 * i / (n - 1) - 1;
        w[i] = i0(beta * std::sqrt(1 - u * u)) / i0(beta);
        sum += w[i];
        x[i] = w[i] * stereo[2 * (first + i) + channel];
    }
    std::vector<double> c(n), s(n);
    for (size_t i = 0; i < n; ++i) {
        c[i] = std::cos(2 * M_PI * i / n);
        s[i] = std::sin(2 * M_PI * i / n);
    }
    std::vector<double> db(n / 2);
    for (size_t k = 0; k < n / 2; ++k) {
        double re = 0, im = 0;
        size_t at = 0;
        for (size_t i = 0; i < n; ++i, at = (at + k) & (n - 1)) {  // n: a power of two
            re += x[i] * c[at];
            im -= x[i] * s[at];
        }
        db[k] = 10 * std::log10((re * re + im * im) / (sum * sum / 4) + 1e-30);
    }
    return db;
}

double MaxDb(const std::vector<double>& db, double fromHz, double toHz, double binHz) {
    double worst = -300;
    for (size_t k = static_cast<size_t>(fromHz / binHz); k < db.size() && k * binHz < toHz; ++k) {
        worst = std::max(worst, db[k]);
    }
    return worst;
}

struct Bands {
    double stopDb = -300;      // the loudest bin above the stop band's edge, below the peak
    double passDiffDb = -300;  // the loudest bin of (ours - soxr's) below 13 kHz, below the peak
};

// Ours and libsoxr's outputs compared, segment by segment.
Bands Compare(const std::vector<float>& ours, const std::vector<float>& soxr, uint32_t rate,
              double stopHz, size_t segments) {
    const size_t n = 4096;
    const double binHz = static_cast<double>(rate) / n;
    const size_t frames = std::min(ours.size(), soxr.size()) / 2;
    std::vector<float> diff(2 * frames);
    for (size_t i = 0; i < 2 * frames; ++i) diff[i] = ours[i] - soxr[i];
    Bands b;
    for (size_t seg = 0; seg < segments; ++seg) {
        const size_t first = n + seg * (frames - 3 * n) / segments;
        for (int ch = 0; ch < 2; ++ch) {
            const auto spectrum = SpectrumDb(ours, ch, first, n);
            const double peak = *std::max_element(spectrum.begin(), spectrum.end());
            if (peak < -60) continue;  // a quiet moment says nothing
            b.stopDb = std::max(b.stopDb, MaxDb(spectrum, stopHz, rate / 2.0, binHz) - peak);
            if (&ours == &soxr) continue;
            const auto d = SpectrumDb(diff, ch, first, n);
            b.passDiffDb = std::max(b.passDiffDb, MaxDb(d, 0, 13000, binHz) - peak);
        }
    }
    return b;
}

// Converting down, what lies above the output's Nyquist frequency is taken out before it can
// fold back into the band: a tone there leaves nothing at its alias, while a tone just inside
// the pass band keeps its level.
TEST(FftResampler, ConvertingDownFoldsNothingBack) {
    for (const Ratio& r : {Ratio{30870, 8000}, Ratio{30870, 11025}, Ratio{30870, 22050}}) {
        const double nyquist = r.out / 2.0;
        const size_t n = 4096;
        const double binHz = static_cast<double>(r.out) / n;
        for (double hz : {nyquist * 1.1, nyquist * 1.5, r.in / 2.0 * 0.98}) {
            std::vector<float> in(2 * r.in);
            for (size_t i = 0; i < in.size() / 2; ++i) {
                in[2 * i] = in[2 * i + 1] =
                    static_cast<float>(0.9 * std::sin(2 * M_PI * hz * i / r.in));
            }
            const auto out = Convert(r, in, 5000);
            ASSERT_EQ(out.size() / 2, Owed(r, r.in));
            // Where the tone folds to: its distance from the nearest multiple of the output rate.
            const double alias = std::fabs(hz - r.out * std::round(hz / r.out));
            const auto db = SpectrumDb(out, 0, out.size() / 4 - n / 2, n);
            const double level = MaxDb(db, std::max(0.0, alias - 100), alias + 100, binHz);
            EXPECT_LT(level, -110) << r.in << "->" << r.out << ": " << hz << " Hz at " << alias;
        }
    }
}

// A sweep through the whole input band, 20 Hz to just under the input's Nyquist frequency.
TEST(FftResampler, ASweepsImagesAsFarDownAsLibsoxrHighQuality) {
    const Ratio r{30870, 44100};
    const size_t frames = 6 * r.in;
    const double rise = (15400.0 - 20) / 6;  // Hz a second
    auto Sweep = [&](double t) { return 0.7 * std::sin(2 * M_PI * (20 * t + rise * t * t / 2)); };
    std::vector<float> in(frames * 2);
    for (size_t n = 0; n < frames; ++n) {
        in[2 * n] = in[2 * n + 1] = static_cast<float>(Sweep(static_cast<double>(n) / r.in));
    }
    const auto ours = Convert(r, in, 16384);
    const auto soxr = Soxr(r, in);
    // The stop band from the input's Nyquist frequency, past the window's main lobe.
    const Bands ourBands = Compare(ours, ours, r.out, 15435 + 80, 12);
    const Bands soxrBands = Compare(soxr, soxr, r.out, 15435 + 80, 12);
    EXPECT_LT(ourBands.stopDb, -120);
    EXPECT_LT(ourBands.stopDb, soxrBands.stopDb + 3);
    // The pass band: the output against the sweep itself at the output's instants, while the
    // sweep is below 0.913 of the Nyquist frequency.
    auto worstRipple = [&](const std::vector<float>& out) {
        double worst = 0;
        for (size_t m = r.out / 10; m < out.size() / 2; ++m) {
            const double t = static_cast<double>(m) / r.out;
            if (20 + rise * t > 0.913 * r.in / 2) break;
            worst = std::max(worst, std::fabs(out[2 * m] - Sweep(t)));
        }
        return worst;
    };
    const double ourRipple = worstRipple(ours), soxrRipple = worstRipple(soxr);
    EXPECT_LT(ourRipple, soxrRipple);
    std::printf(
        "sweep: stop band ours %.1f dB, libsoxr %.1f dB; pass band ours within %.2g, "
        "libsoxr %.2g\n",
        ourBands.stopDb, soxrBands.stopDb, ourRipple, soxrRipple);
}

// Tones at the top of the pass band and in the transition band leave their images just above
// the input's Nyquist frequency, where a filter's stop band is at its weakest.
TEST(FftResampler, TonesByTheBandEdgeLeaveNoImages) {
    const Ratio r{30870, 44100};
    const size_t n = 4096;
    const double binHz = static_cast<double>(r.out) / n;
    for (double hz : {12000.0, 14000.0, 14900.0, 15300.0}) {
        std::vector<float> in(2 * r.in / 2);
        for (size_t i = 0; i < in.size() / 2; ++i) {
            in[2 * i] = in[2 * i + 1] =
                static_cast<float>(0.9 * std::sin(2 * M_PI * hz * i / r.in));
        }
        const double image = r.in - hz;
        for (const auto& [name, out] :
             {std::pair{"ours", Convert(r, in, 5000)}, std::pair{"libsoxr", Soxr(r, in)}}) {
            const auto db = SpectrumDb(out, 0, out.size() / 4 - n / 2, n);
            const double level = MaxDb(db, image - 100, image + 100, binHz);
            std::printf("%s: %.0f Hz's image at %.0f Hz: %.1f dB\n", name, hz, image, level);
            EXPECT_LT(level, -120) << name << ", " << hz << " Hz";
        }
    }
}

// Music: the card's stream of a module, as modplay hands it over.
TEST(FftResampler, MusicSoundsAsLibsoxrHighQualityMakesIt) {
    const fs::path module = "/usr/share/games/tecnoballz/musics/in-game-music-1_reg.mod";
    VORTANE_NEEDS(fs::exists(module), "tecnoballz-data's modules");
    std::vector<float> card;
    uint32_t rate = 0;
    testing_support::TempDir dir;
    modplay::Options o;
    o.module = module;
    o.wav = dir.path() / "out.wav";
    o.seconds = 12;
    o.status = false;
    o.cardOutput = [&](const float* stereo, size_t frames, uint32_t r) {
        rate = r;
        card.insert(card.end(), stereo, stereo + frames * 2);
    };
    ASSERT_EQ(modplay::Run(o).exitCode, 0);
    ASSERT_EQ(rate, 30870u);
    const Ratio r{rate, 44100};
    const auto ours = Convert(r, card, 16384);
    const auto soxr = Soxr(r, card);
    const Bands ourBands = Compare(ours, soxr, r.out, 15435 + 80, 6);
    const Bands soxrBands = Compare(soxr, soxr, r.out, 15435 + 80, 6);
    EXPECT_LT(ourBands.stopDb, -115);
    EXPECT_LT(ourBands.stopDb, soxrBands.stopDb + 3);
    EXPECT_LT(ourBands.passDiffDb, -100);
    std::printf("music: stop band ours %.1f dB, libsoxr %.1f dB; pass band difference %.1f dB\n",
                ourBands.stopDb, soxrBands.stopDb, ourBands.passDiffDb);
}

}  // namespace
