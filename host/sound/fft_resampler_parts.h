// The block converter's parts, shared by its files: the eight-lane points the transforms work
// on, a transform's stages, a ratio's plan, and the steps a group of blocks goes through (read
// into the lanes, filter, write out), each built for the baseline and, on x86, for AVX2.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "host/sound/fft_resampler.h"
#include "pc/cpu_features.h"

#define ALWAYS_INLINE inline __attribute__((always_inline))

namespace host {

namespace fft {

// Eight blocks at once, one in each lane; a lane's complex value carries both channels (left
// in the real part, right in the imaginary part), which a real, even filter keeps apart.
constexpr int kLanes = 8;
typedef float Lanes __attribute__((vector_size(kLanes * sizeof(float))));

struct alignas(32) Point {
    Lanes re, im;
};

// A transform's stages, mixed radix, self-sorting: a stage of radix r joins r interleaved
// transforms of length `span` into transforms r times as long.
struct Stage {
    int radix;
    int span;                  // the length of the transforms it joins
    int count;                 // how many it makes (the input's length over span * radix)
    std::vector<float> turns;  // for each k below span, radix - 1 twiddles (re, im)
};

// The plan for converting `inputRate` to `outputRate`, or null where there is none (see Make).
std::shared_ptr<const FftResampler::Plan> MakePlan(uint32_t inputRate, uint32_t outputRate);

// Filters the blocks in `a` (see fft_resampler_transform.cpp), `b` the other buffer: returns
// the buffer holding the output rate's blocks.
Point* FilterPlain(const FftResampler::Plan& plan, Point* a, Point* b);
// Lane l's stereo frames from `from[l]` into the points a[0..points-1].
void ReadLanesPlain(const float* const from[kLanes], Point* a, int points);
// The points y[0..points-1] out as stereo frames, lane l's to `to[l]` (null: a lane with no
// block); as floats or as 16-bit samples.
void WriteLanesPlain(const Point* y, int points, float* const to[kLanes]);
void WriteLanesSixteenPlain(const Point* y, int points, int16_t* const to[kLanes]);
#if VORTANE_X86_KERNELS
__attribute__((target("avx2"))) Point* FilterAvx2(const FftResampler::Plan& plan, Point* a,
                                                  Point* b);
__attribute__((target("avx2"))) void ReadLanesAvx2(const float* const from[kLanes], Point* a,
                                                   int points);
__attribute__((target("avx2"))) void WriteLanesAvx2(const Point* y, int points,
                                                    float* const to[kLanes]);
__attribute__((target("avx2"))) void WriteLanesSixteenAvx2(const Point* y, int points,
                                                           int16_t* const to[kLanes]);
#endif

}  // namespace fft

struct FftResampler::Plan {
    Shape shape;
    std::vector<fft::Stage> forward, inverse;
    std::vector<float> gain;  // for the bins below half the forward length, scaled by 1/length
};

}  // namespace host
