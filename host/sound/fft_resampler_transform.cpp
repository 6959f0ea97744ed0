// The block converter's transforms: the mixed-radix stages run over eight lanes at once, the
// forward transform's spectrum weighted by the filter and moved to the output's length, and the
// inverse transform, built for the baseline and for AVX2.
#include <algorithm>
#include <cmath>
#include <utility>

#include "host/sound/fft_resampler_parts.h"

namespace host {

namespace fft {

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

}  // namespace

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

}  // namespace fft

}  // namespace host
