#include "host/sound/fft_resampler.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <map>
#include <mutex>
#include <numeric>
#include <utility>

#include "pc/cpu_features.h"

#if VORTANE_X86_KERNELS
#include <immintrin.h>
#endif

namespace host {

namespace {

#define ALWAYS_INLINE inline __attribute__((always_inline))

// Eight blocks at once, one in each lane; a lane's complex value carries both channels (left
// in the real part, right in the imaginary part), which a real, even filter keeps apart.
constexpr int kLanes = 8;
typedef float Lanes __attribute__((vector_size(kLanes * sizeof(float))));

struct alignas(32) Point {
    Lanes re, im;
};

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

// A transform's stages, mixed radix, self-sorting: a stage of radix r joins r interleaved
// transforms of length `span` into transforms r times as long.
struct Stage {
    int radix;
    int span;                  // the length of the transforms it joins
    int count;                 // how many it makes (the input's length over span * radix)
    std::vector<float> turns;  // for each k below span, radix - 1 twiddles (re, im)
};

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

struct FftResampler::Plan {
    Shape shape;
    std::vector<Stage> forward, inverse;
    std::vector<float> gain;  // for the bins below half the forward length, scaled by 1/length
};

struct FftResampler::Buffers {
    // Left as allocated: a group writes every point before it reads it.
    std::unique_ptr<Point[]> a, b;
    std::vector<float> silence;  // a block's stereo frames of silence, for lanes with no block
};

namespace {

ALWAYS_INLINE Point Add(Point x, Point y) {
    return {x.re + y.re, x.im + y.im};
}
ALWAYS_INLINE Point Sub(Point x, Point y) {
    return {x.re - y.re, x.im - y.im};
}
ALWAYS_INLINE Point Scale(Point x, Lanes s) {
    return {x.re * s, x.im * s};
}
// i * sign * x
ALWAYS_INLINE Point TurnQuarter(Point x, float sign) {
    return {-sign * x.im, sign * x.re};
}
ALWAYS_INLINE Point Turn(Point x, Lanes c, Lanes s) {
    return {x.re * c - x.im * s, x.re * s + x.im * c};
}

template <int R>
struct OddTable {
    Lanes c[R / 2 + 1][R / 2 + 1], s[R / 2 + 1][R / 2 + 1];  // [p][q]: cos and sign * sin
    explicit OddTable(float sign) {
        for (int p = 1; p <= R / 2; ++p) {
            for (int q = 1; q <= R / 2; ++q) {
                const double angle = 2 * M_PI * p * q / R;
                c[p][q] = Lanes{} + static_cast<float>(std::cos(angle));
                s[p][q] = Lanes{} + static_cast<float>(sign * std::sin(angle));
            }
        }
    }
};

// The length-R transform of a[0..R-1] into b[0..R-1].
template <int R>
ALWAYS_INLINE void Butterfly(const Point* a, Point* b, float sign, const OddTable<R>* odd) {
    if constexpr (R == 2) {
        b[0] = Add(a[0], a[1]);
        b[1] = Sub(a[0], a[1]);
    } else if constexpr (R == 4) {
        const Point t0 = Add(a[0], a[2]), t1 = Sub(a[0], a[2]);
        const Point t2 = Add(a[1], a[3]), t3 = TurnQuarter(Sub(a[1], a[3]), sign);
        b[0] = Add(t0, t2);
        b[2] = Sub(t0, t2);
        b[1] = Add(t1, t3);
        b[3] = Sub(t1, t3);
    } else {
        constexpr int H = R / 2;
        Point u[H + 1], v[H + 1];
        Point sum = a[0];
        for (int p = 1; p <= H; ++p) {
            u[p] = Add(a[p], a[R - p]);
            v[p] = Sub(a[p], a[R - p]);
            sum = Add(sum, u[p]);
        }
        b[0] = sum;
        for (int q = 1; q <= H; ++q) {
            Point even = a[0], oddPart{};
            for (int p = 1; p <= H; ++p) {
                even = Add(even, Scale(u[p], odd->c[p][q]));
                oddPart = Add(oddPart, Scale(v[p], odd->s[p][q]));
            }
            const Point turned = TurnQuarter(oddPart, 1.0f);
            b[q] = Add(even, turned);
            b[R - q] = Sub(even, turned);
        }
    }
}

// Where a stage's outputs go: to their places in the other buffer.
struct Store {
    ALWAYS_INLINE void operator()(Point* y, size_t j, const Point& v) const { y[j] = v; }
};

// The forward transform's last stage hands its bins straight to the inverse transform's input:
// each bin kept, weighted by the filter's response, at its place in the output's length (bin -k
// at out - k); the rest are dropped. The bins kept are those below the lower of the two Nyquist
// frequencies: converting up, all of the input's; converting down, the output's, the filter
// having emptied the rest. Both channels' real signals keep their spectra's symmetry: bin k and
// bin -k get the same weight. The lower Nyquist bin lies in the stop band; so do, converting up,
// the bins the output adds between the two halves (left empty by the caller).
struct Weigh {
    const float* gain;  // bins 0 to kept - 1
    int in, out, kept;
    ALWAYS_INLINE void operator()(Point* y, size_t j, const Point& v) const {
        const int bin = static_cast<int>(j);
        if (bin < kept) {
            y[bin] = Scale(v, Lanes{} + gain[bin]);
        } else if (in - bin < kept) {
            y[out - (in - bin)] = Scale(v, Lanes{} + gain[in - bin]);
        }
    }
};

template <int R, typename Put>
ALWAYS_INLINE void RunStage(const Stage& st, const Point* x, Point* y, float sign, Put put) {
    const int span = st.span, count = st.count, stride = count * R;
    const OddTable<R> table(sign);  // used by the odd radices only
    const OddTable<R>* odd = &table;
    const size_t outStride = static_cast<size_t>(span) * count;
    for (int k = 0; k < span; ++k) {
        const Point* in = x + static_cast<size_t>(k) * stride;
        const size_t out = static_cast<size_t>(k) * count;
        if (k == 0) {
            for (int m = 0; m < count; ++m) {
                Point a[R], b[R];
                for (int p = 0; p < R; ++p) a[p] = in[m + count * p];
                Butterfly<R>(a, b, sign, odd);
                for (int q = 0; q < R; ++q) put(y, out + m + outStride * q, b[q]);
            }
            continue;
        }
        Lanes c[R], s[R];
        const float* t = &st.turns[static_cast<size_t>(k) * (R - 1) * 2];
        for (int p = 1; p < R; ++p) {
            c[p] = Lanes{} + t[2 * (p - 1)];
            s[p] = Lanes{} + t[2 * (p - 1) + 1];
        }
        for (int m = 0; m < count; ++m) {
            Point a[R], b[R];
            a[0] = in[m];
            for (int p = 1; p < R; ++p) a[p] = Turn(in[m + count * p], c[p], s[p]);
            Butterfly<R>(a, b, sign, odd);
            for (int q = 0; q < R; ++q) put(y, out + m + outStride * q, b[q]);
        }
    }
}

template <typename Put>
ALWAYS_INLINE void RunStage(const Stage& st, const Point* x, Point* y, float sign, Put put) {
    switch (st.radix) {
        case 2:
            RunStage<2>(st, x, y, sign, put);
            break;
        case 3:
            RunStage<3>(st, x, y, sign, put);
            break;
        case 4:
            RunStage<4>(st, x, y, sign, put);
            break;
        case 5:
            RunStage<5>(st, x, y, sign, put);
            break;
        case 7:
            RunStage<7>(st, x, y, sign, put);
            break;
    }
}

// Runs a transform from `x`, using `y` as the other buffer, its last stage's outputs placed by
// `last`; returns the buffer the result is in.
template <typename Last>
ALWAYS_INLINE Point* Transform(const std::vector<Stage>& stages, Point* x, Point* y, float sign,
                               Last last) {
    for (size_t i = 0; i < stages.size(); ++i) {
        if (i + 1 < stages.size()) {
            RunStage(stages[i], x, y, sign, Store{});
        } else {
            RunStage(stages[i], x, y, sign, last);
        }
        std::swap(x, y);
    }
    return x;
}

// The forward transform of the blocks in `a`, its spectrum weighted and moved to the output's
// length, and the inverse transform: returns the buffer holding the output rate's blocks.
ALWAYS_INLINE Point* Filter(const FftResampler::Plan& plan, Point* a, Point* b) {
    const int in = plan.shape.inputPoints, out = plan.shape.outputPoints;
    const int kept = std::min(in, out) / 2;
    Point* spectrum = Transform(plan.forward, a, b, -1.0f, Weigh{plan.gain.data(), in, out, kept});
    std::fill(spectrum + kept, spectrum + out - kept + 1, Point{});
    return Transform(plan.inverse, spectrum, spectrum == a ? b : a, 1.0f, Store{});
}

// The same transforms built twice: for AVX2's eight-float registers, and for the baseline, where
// the compiler splits each eight-lane operation into the registers the processor has. Without
// fused multiply-adds both round every operation alike and give the same bits.
#if VORTANE_X86_KERNELS
__attribute__((target("avx2"))) Point* FilterAvx2(const FftResampler::Plan& plan, Point* a,
                                                  Point* b) {
    return Filter(plan, a, b);
}
#endif
Point* FilterPlain(const FftResampler::Plan& plan, Point* a, Point* b) {
    return Filter(plan, a, b);
}

// A block's frames into the lanes and the lanes' output frames back out are one move: four
// stereo frames of eight lanes are an 8 x 8 matrix of floats, and the points they make (re and
// im of four frames) are its transpose, laid out row after row. `rows[r]` is row r (8 floats);
// the transpose's rows go to `to[r]` (null: not kept).
ALWAYS_INLINE void TransposePlain(const float* const rows[kLanes], float* const to[kLanes]) {
    float t[kLanes][kLanes];
    for (int r = 0; r < kLanes; ++r) {
        for (int c = 0; c < kLanes; ++c) t[c][r] = rows[r][c];
    }
    for (int r = 0; r < kLanes; ++r) {
        if (to[r]) std::copy(t[r], t[r] + kLanes, to[r]);
    }
}

#if VORTANE_X86_KERNELS
// The transpose's rows into `t`.
__attribute__((target("avx2"))) ALWAYS_INLINE void TransposeAvx2(const float* const rows[kLanes],
                                                                 __m256 t[kLanes]) {
    __m256 r[kLanes], u[kLanes], v[kLanes];
    for (int i = 0; i < kLanes; ++i) r[i] = _mm256_loadu_ps(rows[i]);
    for (int i = 0; i < kLanes; i += 2) {
        u[i] = _mm256_unpacklo_ps(r[i], r[i + 1]);
        u[i + 1] = _mm256_unpackhi_ps(r[i], r[i + 1]);
    }
    for (int i = 0; i < kLanes; i += 4) {
        v[i] = _mm256_shuffle_ps(u[i], u[i + 2], 0x44);
        v[i + 1] = _mm256_shuffle_ps(u[i], u[i + 2], 0xEE);
        v[i + 2] = _mm256_shuffle_ps(u[i + 1], u[i + 3], 0x44);
        v[i + 3] = _mm256_shuffle_ps(u[i + 1], u[i + 3], 0xEE);
    }
    for (int i = 0; i < 4; ++i) {
        t[i] = _mm256_permute2f128_ps(v[i], v[i + 4], 0x20);
        t[i + 4] = _mm256_permute2f128_ps(v[i], v[i + 4], 0x31);
    }
}

__attribute__((target("avx2"))) ALWAYS_INLINE void TransposeAvx2(const float* const rows[kLanes],
                                                                 float* const to[kLanes]) {
    __m256 t[kLanes];
    TransposeAvx2(rows, t);
    for (int i = 0; i < kLanes; ++i) {
        if (to[i]) _mm256_storeu_ps(to[i], t[i]);
    }
}
#endif

// A sample as 16 bits: scaled by 32768, rounded to nearest with ties to even, clamped to
// int16's range (the WAV's samples; Resampler's own conversion gives the same).
ALWAYS_INLINE int16_t SixteenBit(float v) {
    const float scaled = std::nearbyint(v * 32768.0f);
    return static_cast<int16_t>(std::clamp(scaled, -32768.0f, 32767.0f));
}

// Lane l's stereo frames from `from[l]` into the points a[0..points-1], by `transpose`.
template <typename Transpose>
ALWAYS_INLINE void ReadLanes(const float* const from[kLanes], Point* a, int points,
                             Transpose transpose) {
    float* const base = reinterpret_cast<float*>(a);
    const int whole = points / 4 * 4;
    for (int n = 0; n < whole; n += 4) {
        const float* rows[kLanes];
        float* to[kLanes];
        for (int l = 0; l < kLanes; ++l) {
            rows[l] = from[l] + 2 * n;
            to[l] = base + static_cast<size_t>(n) * 2 * kLanes + l * kLanes;
        }
        transpose(rows, to);
    }
    for (int n = whole; n < points; ++n) {
        for (int l = 0; l < kLanes; ++l) {
            a[n].re[l] = from[l][2 * n];
            a[n].im[l] = from[l][2 * n + 1];
        }
    }
}

// The points y[0..points-1] out as stereo frames, lane l's to `to[l]` (null: a lane with no
// block), by `transpose`.
template <typename Transpose>
ALWAYS_INLINE void WriteLanes(const Point* y, int points, float* const to[kLanes],
                              Transpose transpose) {
    const float* const base = reinterpret_cast<const float*>(y);
    const int whole = points / 4 * 4;
    for (int n = 0; n < whole; n += 4) {
        const float* rows[kLanes];
        float* dest[kLanes];
        for (int l = 0; l < kLanes; ++l) {
            rows[l] = base + static_cast<size_t>(n) * 2 * kLanes + l * kLanes;
            dest[l] = to[l] ? to[l] + 2 * n : nullptr;
        }
        transpose(rows, dest);
    }
    for (int n = whole; n < points; ++n) {
        for (int l = 0; l < kLanes; ++l) {
            if (!to[l]) continue;
            to[l][2 * n] = y[n].re[l];
            to[l][2 * n + 1] = y[n].im[l];
        }
    }
}

void ReadLanesPlain(const float* const from[kLanes], Point* a, int points) {
    ReadLanes(from, a, points, TransposePlain);
}
void WriteLanesPlain(const Point* y, int points, float* const to[kLanes]) {
    WriteLanes(y, points, to, TransposePlain);
}
#if VORTANE_X86_KERNELS
__attribute__((target("avx2"))) void ReadLanesAvx2(const float* const from[kLanes], Point* a,
                                                   int points) {
    ReadLanes(
        from, a, points,
        [](const float* const* r, float* const* t)
            __attribute__((target("avx2"))) { TransposeAvx2(r, t); });
}
__attribute__((target("avx2"))) void WriteLanesAvx2(const Point* y, int points,
                                                    float* const to[kLanes]) {
    WriteLanes(
        y, points, to, [](const float* const* r, float* const* t) __attribute__((target("avx2"))) {
            TransposeAvx2(r, t);
        });
}
#endif

// WriteLanes for 16-bit samples: lane l's frames to `to[l]` (null: a lane with no block).
void WriteLanesSixteenPlain(const Point* y, int points, int16_t* const to[kLanes]) {
    const float* const base = reinterpret_cast<const float*>(y);
    const int whole = points / 4 * 4;
    for (int n = 0; n < whole; n += 4) {
        const float* rows[kLanes];
        float t[kLanes][kLanes];
        float* dest[kLanes];
        for (int l = 0; l < kLanes; ++l) {
            rows[l] = base + static_cast<size_t>(n) * 2 * kLanes + l * kLanes;
            dest[l] = t[l];
        }
        TransposePlain(rows, dest);
        for (int l = 0; l < kLanes; ++l) {
            if (!to[l]) continue;
            for (int i = 0; i < kLanes; ++i) to[l][2 * n + i] = SixteenBit(t[l][i]);
        }
    }
    for (int n = whole; n < points; ++n) {
        for (int l = 0; l < kLanes; ++l) {
            if (!to[l]) continue;
            to[l][2 * n] = SixteenBit(y[n].re[l]);
            to[l][2 * n + 1] = SixteenBit(y[n].im[l]);
        }
    }
}

#if VORTANE_X86_KERNELS
// The same with AVX2: the conversion clamps first (so that every value fits int32) and rounds
// by the processor's conversion, to nearest with ties to even in the default rounding mode.
__attribute__((target("avx2"))) void WriteLanesSixteenAvx2(const Point* y, int points,
                                                           int16_t* const to[kLanes]) {
    const float* const base = reinterpret_cast<const float*>(y);
    const __m256 scale = _mm256_set1_ps(32768.0f), low = _mm256_set1_ps(-32768.0f),
                 high = _mm256_set1_ps(32767.0f);
    const int whole = points / 4 * 4;
    for (int n = 0; n < whole; n += 4) {
        const float* rows[kLanes];
        for (int l = 0; l < kLanes; ++l) {
            rows[l] = base + static_cast<size_t>(n) * 2 * kLanes + l * kLanes;
        }
        __m256 t[kLanes];
        TransposeAvx2(rows, t);
        for (int l = 0; l < kLanes; ++l) {
            if (!to[l]) continue;
            const __m256i whole32 = _mm256_cvtps_epi32(
                _mm256_min_ps(_mm256_max_ps(_mm256_mul_ps(t[l], scale), low), high));
            const __m128i packed = _mm_packs_epi32(_mm256_castsi256_si128(whole32),
                                                   _mm256_extracti128_si256(whole32, 1));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(to[l] + 2 * n), packed);
        }
    }
    for (int n = whole; n < points; ++n) {
        for (int l = 0; l < kLanes; ++l) {
            if (!to[l]) continue;
            to[l][2 * n] = SixteenBit(y[n].re[l]);
            to[l][2 * n + 1] = SixteenBit(y[n].im[l]);
        }
    }
}
#endif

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

}  // namespace

std::unique_ptr<FftResampler> FftResampler::Make(uint32_t inputRate, uint32_t outputRate,
                                                 bool plain) {
    if (inputRate == 0 || outputRate == 0) return nullptr;
    // Plans are kept: a run makes a converter for every voice it writes apart.
    static std::mutex mutex;
    static std::map<std::pair<uint32_t, uint32_t>, std::shared_ptr<const Plan>> plans;
    std::shared_ptr<const Plan> plan;
    {
        std::lock_guard<std::mutex> lock(mutex);
        auto [at, fresh] = plans.try_emplace({inputRate, outputRate});
        if (fresh) at->second = MakePlan(inputRate, outputRate);
        plan = at->second;
    }
    if (!plan) return nullptr;
    return std::unique_ptr<FftResampler>(new FftResampler(std::move(plan), plain));
}

FftResampler::FftResampler(std::shared_ptr<const Plan> plan, bool plain)
    : plan_(std::move(plan)),
      vector_(pc::HostCpu().avx2 && !plain),
      buffers_(std::make_unique<Buffers>()) {
    const size_t points =
        static_cast<size_t>(std::max(plan_->shape.inputPoints, plan_->shape.outputPoints));
    buffers_->a.reset(new Point[points]);
    buffers_->b.reset(new Point[points]);
    buffers_->silence.assign(static_cast<size_t>(plan_->shape.inputPoints) * 2, 0.0f);
    const Shape& s = plan_->shape;
    groupOutput_.reset(new float[static_cast<size_t>(kLanes) * (s.hop / s.down * s.up) * 2]);
    inputBase_ = -s.lead;
    input_.assign(static_cast<size_t>(s.lead) * 2, 0.0f);
}

FftResampler::~FftResampler() = default;

void FftResampler::RunGroup(int blocks, int64_t owed, const Take* take,
                            const TakeSixteen* takeSixteen) {
    const Shape& s = plan_->shape;
    // Each lane reads its block's frames; lanes past the last block read a block of silence.
    // All lanes step alike, so one index serves them all and the loads need no pointer updates.
    const float* from[kLanes];
    for (int lane = 0; lane < kLanes; ++lane) {
        const int64_t start = (nextBlock_ + lane) * s.hop - s.lead - inputBase_;
        from[lane] = lane < blocks ? input_.data() + 2 * start : buffers_->silence.data();
    }
    Point* a = buffers_->a.get();
    const int first = s.lead / s.down * s.up, count = s.hop / s.down * s.up;
    float* to[kLanes];
    int16_t* toSixteen[kLanes];
    if (takeSixteen && !groupSixteen_) {
        groupSixteen_.reset(new int16_t[static_cast<size_t>(kLanes) * count * 2]);
    }
    for (int lane = 0; lane < kLanes; ++lane) {
        const bool kept = lane < blocks;
        to[lane] = kept && !takeSixteen ? groupOutput_.get() + 2 * lane * count : nullptr;
        toSixteen[lane] = kept && takeSixteen ? groupSixteen_.get() + 2 * lane * count : nullptr;
    }
    const Point* y = nullptr;
#if VORTANE_X86_KERNELS
    if (vector_) {
        ReadLanesAvx2(from, a, s.inputPoints);
        y = FilterAvx2(*plan_, a, buffers_->b.get()) + first;
        if (takeSixteen) {
            WriteLanesSixteenAvx2(y, count, toSixteen);
        } else {
            WriteLanesAvx2(y, count, to);
        }
    }
#endif
    if (!y) {
        ReadLanesPlain(from, a, s.inputPoints);
        y = FilterPlain(*plan_, a, buffers_->b.get()) + first;
        if (takeSixteen) {
            WriteLanesSixteenPlain(y, count, toSixteen);
        } else {
            WriteLanesPlain(y, count, to);
        }
    }
    nextBlock_ += blocks;
    const int64_t made = static_cast<int64_t>(blocks) * count;
    const int64_t handed = std::min(made, owed - framesOut_);
    framesOut_ += made;
    if (handed <= 0) return;
    if (takeSixteen) {
        (*takeSixteen)(groupSixteen_.get(), static_cast<size_t>(handed));
    } else {
        (*take)(groupOutput_.get(), static_cast<size_t>(handed));
    }
}

void FftResampler::Convert(const float* stereo, size_t frames, std::vector<float>& out) {
    Convert(stereo, frames,
            [&out](const float* p, size_t n) { out.insert(out.end(), p, p + 2 * n); });
}

void FftResampler::Finish(std::vector<float>& out) {
    Finish([&out](const float* p, size_t n) { out.insert(out.end(), p, p + 2 * n); });
}

void FftResampler::Convert(const float* stereo, size_t frames, const Take& take) {
    ConvertTo(stereo, frames, &take, nullptr);
}

void FftResampler::Convert(const float* stereo, size_t frames, const TakeSixteen& take) {
    ConvertTo(stereo, frames, nullptr, &take);
}

void FftResampler::Finish(const Take& take) {
    FinishTo(&take, nullptr);
}

void FftResampler::Finish(const TakeSixteen& take) {
    FinishTo(nullptr, &take);
}

void FftResampler::ConvertTo(const float* stereo, size_t frames, const Take* take,
                             const TakeSixteen* takeSixteen) {
    const Shape& s = plan_->shape;
    input_.insert(input_.end(), stereo, stereo + frames * 2);
    framesIn_ += static_cast<int64_t>(frames);
    const int64_t held = inputBase_ + static_cast<int64_t>(input_.size() / 2);
    bool ran = false;
    while ((nextBlock_ + kLanes - 1) * s.hop - s.lead + s.inputPoints <= held) {
        RunGroup(kLanes, INT64_MAX, take, takeSixteen);
        ran = true;
    }
    if (ran) {
        const int64_t keep = nextBlock_ * s.hop - s.lead;
        input_.erase(input_.begin(), input_.begin() + 2 * (keep - inputBase_));
        inputBase_ = keep;
    }
}

void FftResampler::FinishTo(const Take* take, const TakeSixteen* takeSixteen) {
    const Shape& s = plan_->shape;
    const int64_t owed = (framesIn_ * s.up + s.down - 1) / s.down;
    const int64_t perBlock = s.hop / s.down * s.up;
    const int64_t blocks = (owed + perBlock - 1) / perBlock;  // blocks in all
    // Silence after the input, up to the end of the last block's span.
    const int64_t end = (blocks - 1) * s.hop - s.lead + s.inputPoints;
    const int64_t held = inputBase_ + static_cast<int64_t>(input_.size() / 2);
    if (blocks > 0 && end > held) {
        input_.resize(input_.size() + 2 * static_cast<size_t>(end - held), 0.0f);
    }
    while (nextBlock_ < blocks) {
        RunGroup(static_cast<int>(std::min<int64_t>(kLanes, blocks - nextBlock_)), owed, take,
                 takeSixteen);
    }
    inputBase_ = -s.lead;
    input_.assign(static_cast<size_t>(s.lead) * 2, 0.0f);
    nextBlock_ = framesIn_ = framesOut_ = 0;
}

}  // namespace host
