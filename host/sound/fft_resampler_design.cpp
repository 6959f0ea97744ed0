// A ratio's plan for the block converter: the low-pass filter's design (a Kaiser-windowed
// sinc) and its response at the forward transform's bins, the blocks' layout, and the
// transforms' stages.
#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <numeric>
#include <utility>

#include "host/sound/fft_resampler_parts.h"

namespace host {

namespace fft {

namespace {

// The design: flat to 0.913 of the lower Nyquist frequency, and a transition as steep as a
// 126 dB Kaiser design (a 20-bit converter's) makes it from there to that frequency.
constexpr double kPassEnd = 0.913;
constexpr double kStopDb = 126.0;

double BesselI0(double x) {
    double sum = 1, term = 1;
    for (int k = 1; k < 200 && term > 1e-17 * sum; ++k) {
        term *= (x / (2 * k)) * (x / (2 * k));
        sum += term;
    }
    return sum;
}

// The low-pass filter, in units of input frames: a Kaiser-windowed sinc.
struct Kernel {
    double cutoff;      // the transition's centre, in cycles an input frame
    double halfLength;  // in input frames
    double beta;

    Kernel(uint32_t inputRate, uint32_t outputRate) {
        const double nyquist = std::min(inputRate, outputRate) / 2.0;
        const double transition = (1 - kPassEnd) * nyquist / inputRate;  // cycles a frame
        cutoff = (1 + kPassEnd) / 2 * nyquist / inputRate;
        halfLength = (kStopDb - 7.95) / (2.285 * 2 * M_PI * transition) / 2;
        beta = 0.1102 * (kStopDb - 8.7);
    }
    double At(double t) const {
        const double x = t / halfLength;
        if (x <= -1 || x >= 1) return 0;
        const double s = t == 0 ? 2 * cutoff : std::sin(2 * M_PI * cutoff * t) / (M_PI * t);
        return s * BesselI0(beta * std::sqrt(1 - x * x)) / BesselI0(beta);
    }
    // The kernel's taps at steps of 1/kSteps frame, from the middle out.
    static constexpr int kSteps = 8;
    std::vector<double> Taps() const {
        std::vector<double> taps(static_cast<size_t>(std::ceil(halfLength * kSteps)) + 1);
        for (size_t n = 0; n < taps.size(); ++n) taps[n] = At(static_cast<double>(n) / kSteps);
        return taps;
    }
    // The response at `cycles` cycles an input frame, the kernel being even: its taps' cosine sum,
    // the cosines from a turn that steps round by complex multiplication.
    static double Response(const std::vector<double>& taps, double cycles) {
        double sum;
        Responses(taps, &cycles, &sum, 1);
        return sum;
    }
    // The same for `count` frequencies at once: the sums run side by side in vectors, which
    // keeps the multiplier busy, each with the very operations of the one above in the same order
    // (the build fuses no multiply and add), so each gives the same bits as alone.
    static void Responses(const std::vector<double>& taps, const double* cycles, double* sums,
                          int count);
};

// Four frequencies' sums, side by side.
typedef double Doubles __attribute__((vector_size(4 * sizeof(double))));

ALWAYS_INLINE Doubles Load(const double* p) {
    Doubles v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

ALWAYS_INLINE void ResponsesOf(const std::vector<double>& taps, const double* cycles, double* sums,
                               int count) {
    // Two vectors of four at a time, so that one's products go while the other's wait.
    constexpr int kAtOnce = 8;
    for (int first = 0; first < count; first += kAtOnce) {
        const int n = std::min(kAtOnce, count - first);
        double stepsRe[kAtOnce], stepsIm[kAtOnce];
        for (int i = 0; i < kAtOnce; ++i) {
            const std::complex<double> step =
                std::polar(1.0, 2 * M_PI * cycles[first + std::min(i, n - 1)] / Kernel::kSteps);
            stepsRe[i] = step.real();
            stepsIm[i] = step.imag();
        }
        const Doubles stepReA = Load(stepsRe), stepImA = Load(stepsIm);
        const Doubles stepReB = Load(stepsRe + 4), stepImB = Load(stepsIm + 4);
        Doubles reA = stepReA, imA = stepImA, reB = stepReB, imB = stepImB;
        Doubles sumA = Doubles{} + taps[0], sumB = sumA;
        for (size_t t = 1; t < taps.size(); ++t) {
            const double twice = 2 * taps[t];
            sumA += twice * reA;
            sumB += twice * reB;
            // (re + i im)(stepRe + i stepIm), as a complex product is worked out
            const Doubles nextReA = reA * stepReA - imA * stepImA;
            const Doubles nextReB = reB * stepReB - imB * stepImB;
            imA = reA * stepImA + imA * stepReA;
            imB = reB * stepImB + imB * stepReB;
            reA = nextReA;
            reB = nextReB;
        }
        double out[kAtOnce];
        std::memcpy(out, &sumA, sizeof sumA);
        std::memcpy(out + 4, &sumB, sizeof sumB);
        std::copy(out, out + n, sums + first);
    }
}

#if VORTANE_X86_KERNELS
__attribute__((target("avx2"))) void ResponsesAvx2(const std::vector<double>& taps,
                                                   const double* cycles, double* sums, int count) {
    ResponsesOf(taps, cycles, sums, count);
}
#endif

void Kernel::Responses(const std::vector<double>& taps, const double* cycles, double* sums,
                       int count) {
#if VORTANE_X86_KERNELS
    if (pc::HostCpu().avx2) {
        ResponsesAvx2(taps, cycles, sums, count);
        return;
    }
#endif
    ResponsesOf(taps, cycles, sums, count);
}

// The stages' radices for a transform of length n, or none where n has a prime factor above 7.
std::vector<int> Radices(int n) {
    std::vector<int> radices;
    for (int p : {7, 5, 3}) {
        while (n % p == 0) {
            radices.push_back(p);
            n /= p;
        }
    }
    while (n % 4 == 0) {
        radices.push_back(4);
        n /= 4;
    }
    if (n % 2 == 0) {
        radices.push_back(2);
        n /= 2;
    }
    if (n != 1) return {};
    return radices;
}

bool Factors(int n) {
    return n == 1 || !Radices(n).empty();
}

std::vector<Stage> MakeStages(int n, int sign) {
    std::vector<Stage> stages;
    int span = 1;
    for (int r : Radices(n)) {
        Stage s{r, span, n / (span * r), {}};
        s.turns.reserve(static_cast<size_t>(span) * (r - 1) * 2);
        for (int k = 0; k < span; ++k) {
            for (int p = 1; p < r; ++p) {
                const double angle = sign * 2 * M_PI * p * k / (static_cast<double>(span) * r);
                s.turns.push_back(static_cast<float>(std::cos(angle)));
                s.turns.push_back(static_cast<float>(std::sin(angle)));
            }
        }
        stages.push_back(std::move(s));
        span *= r;
    }
    return stages;
}

}  // namespace

std::shared_ptr<const FftResampler::Plan> MakePlan(uint32_t inputRate, uint32_t outputRate) {
    const uint32_t g = std::gcd(inputRate, outputRate);
    const int up = static_cast<int>(outputRate / g), down = static_cast<int>(inputRate / g);
    if (!Factors(up) || !Factors(down)) return nullptr;
    const Kernel kernel(inputRate, outputRate);
    const int tail = static_cast<int>(std::ceil(kernel.halfLength));
    const int lead = (tail + down - 1) / down * down;
    // The shortest power-of-two multiple that leaves most of each block as output.
    int k = 1;
    while (down * k < 2048 || down * k < 8 * (lead + tail)) k *= 2;
    const int inputPoints = down * k, outputPoints = up * k;
    const int hop = (inputPoints - lead - tail) / down * down;
    if (std::max(inputPoints, outputPoints) > (1 << 16) || hop < inputPoints / 2) return nullptr;

    auto plan = std::make_shared<FftResampler::Plan>();
    plan->shape = {up, down, inputPoints, outputPoints, lead, hop};
    plan->forward = MakeStages(inputPoints, -1);
    plan->inverse = MakeStages(outputPoints, 1);
    const std::vector<double> taps = kernel.Taps();
    const double dc = Kernel::Response(taps, 0);
    const int bins = inputPoints / 2;
    std::vector<double> cycles(static_cast<size_t>(bins)), response(static_cast<size_t>(bins));
    for (int bin = 0; bin < bins; ++bin) cycles[bin] = static_cast<double>(bin) / inputPoints;
    Kernel::Responses(taps, cycles.data(), response.data(), bins);
    plan->gain.resize(static_cast<size_t>(bins));
    for (int bin = 0; bin < bins; ++bin) {
        const double gain = response[bin] / dc;
        plan->gain[static_cast<size_t>(bin)] = static_cast<float>(gain / inputPoints);
    }
    return plan;
}

}  // namespace fft

}  // namespace host
