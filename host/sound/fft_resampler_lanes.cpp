// A group's blocks into the converter's eight lanes and its output back out of them, as floats
// or as 16-bit samples: the moves are 8 x 8 transposes, built for the baseline and for AVX2.
#include <algorithm>
#include <cmath>

#include "host/sound/fft_resampler_parts.h"

#if VORTANE_X86_KERNELS
#include <immintrin.h>
#endif

namespace host {

namespace fft {

namespace {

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

}  // namespace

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

}  // namespace fft

}  // namespace host
