#include "host/sound/resampler.h"

#include <soxr.h>

#include "host/sound/fft_resampler.h"
#include "pc/cpu_features.h"

#if VORTANE_X86_KERNELS
#include <immintrin.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstring>

namespace host {

namespace {

// Output frames room for `frames` input frames at `ratio`, plus what the filter may still hold.
size_t OutputRoom(size_t frames, double ratio) {
    return static_cast<size_t>(std::ceil(static_cast<double>(frames) * ratio)) + 256;
}

#if VORTANE_X86_KERNELS
// The SSE2 loop's conversion below, sixteen samples at a time with AVX2: the same scaling,
// clamp and rounding for each sample; the pack works within each 128-bit half, and the
// permutation puts the halves' samples back in order. Returns how many samples it converted.
__attribute__((target("avx2"))) size_t ToInt16Avx2(const float* in, size_t samples, uint8_t* out) {
    const __m256 scale = _mm256_set1_ps(32768.0f), low = _mm256_set1_ps(-32768.0f),
                 high = _mm256_set1_ps(32767.0f);
    size_t i = 0;
    for (; i + 16 <= samples; i += 16) {
        const __m256 a =
            _mm256_min_ps(_mm256_max_ps(_mm256_mul_ps(_mm256_loadu_ps(in + i), scale), low), high);
        const __m256 b = _mm256_min_ps(
            _mm256_max_ps(_mm256_mul_ps(_mm256_loadu_ps(in + i + 8), scale), low), high);
        const __m256i packed = _mm256_permute4x64_epi64(
            _mm256_packs_epi32(_mm256_cvtps_epi32(a), _mm256_cvtps_epi32(b)), 0xD8);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 2 * i), packed);
    }
    return i;
}
#endif

// The block converter's 16-bit samples appended to `out` as they are.
FftResampler::TakeSixteen SixteenBitTake(std::vector<uint8_t>& out) {
    return [&out](const int16_t* p, size_t frames) {
        const uint8_t* bytes = reinterpret_cast<const uint8_t*>(p);
        out.insert(out.end(), bytes, bytes + frames * 2 * sizeof(int16_t));
    };
}

// Full scale is lopsided: -1.0 gives -32768, but 1.0 would give 32768 and is clamped to 32767.
int16_t ToInt16(float v) {
    const float scaled = std::nearbyint(v * 32768.0f);
    return static_cast<int16_t>(std::clamp(scaled, -32768.0f, 32767.0f));
}

}  // namespace

Resampler::Resampler(SampleFormat format, int rate, size_t batchFrames)
    : format_(format), rate_(rate), batchFrames_(batchFrames) {}

Resampler::~Resampler() {
    if (soxr_) soxr_delete(soxr_);
}

bool Resampler::Start(uint32_t inputRate) {
    inputRate_ = inputRate;
    // Both fft_ and soxr_ stay null here, which is how Convert knows to copy.
    if (inputRate == static_cast<uint32_t>(rate_)) return true;
    if (batchFrames_ > 0) {
        fft_ = FftResampler::Make(inputRate, static_cast<uint32_t>(rate_));
        if (fft_) return true;
    }
    // High quality (20-bit), no dither: the same input gives the same output on every run.
    soxr_io_spec_t formats =
        soxr_io_spec(SOXR_FLOAT32_I, format_ == SampleFormat::F32 ? SOXR_FLOAT32_I : SOXR_INT16_I);
    formats.flags |= SOXR_NO_DITHER;
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
    const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
    soxr_error_t error = nullptr;
    soxr_ = soxr_create(inputRate, rate_, 2, &error, &formats, &quality, &runtime);
    return soxr_ && !error;
}

void Resampler::Copy(const float* stereo, size_t frames, std::vector<uint8_t>& out) const {
    const size_t at = out.size();
    out.resize(at + frames * static_cast<size_t>(frameBytes()));
    if (format_ == SampleFormat::F32) {
        std::memcpy(out.data() + at, stereo, frames * 2 * sizeof(float));
        return;
    }
    size_t i = 0;
#if VORTANE_X86_KERNELS
    if (pc::HostCpu().avx2) i = ToInt16Avx2(stereo, frames * 2, out.data() + at);
    // SSE2, which every x86-64 processor has: four at a time: the conversion rounds to nearest,
    // ties to even, as nearbyint does in the default rounding mode, and the clamp comes first so
    // that no value leaves int32's range.
    const __m128 scale = _mm_set1_ps(32768.0f), low = _mm_set1_ps(-32768.0f),
                 high = _mm_set1_ps(32767.0f);
    for (; i + 8 <= frames * 2; i += 8) {
        const __m128 a =
            _mm_min_ps(_mm_max_ps(_mm_mul_ps(_mm_loadu_ps(stereo + i), scale), low), high);
        const __m128 b =
            _mm_min_ps(_mm_max_ps(_mm_mul_ps(_mm_loadu_ps(stereo + i + 4), scale), low), high);
        const __m128i packed = _mm_packs_epi32(_mm_cvtps_epi32(a), _mm_cvtps_epi32(b));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out.data() + at + 2 * i), packed);
    }
#endif
    for (; i < frames * 2; ++i) {
        const int16_t s = ToInt16(stereo[i]);
        std::memcpy(out.data() + at + 2 * i, &s, 2);
    }
}

bool Resampler::Process(const float* stereo, size_t frames, std::vector<uint8_t>& out) {
    const double ratio = static_cast<double>(rate_) / inputRate_;
    const size_t bytes = static_cast<size_t>(frameBytes());
    for (;;) {
        const size_t room = OutputRoom(frames, ratio);
        const size_t at = out.size();
        // Grown to the full room for soxr to write into, then cut back to what it made, so no
        // filler bytes stay in the output.
        out.resize(at + room * bytes);
        size_t used = 0, made = 0;
        const soxr_error_t error =
            soxr_process(soxr_, stereo, frames, &used, out.data() + at, room, &made);
        out.resize(at + made * bytes);
        if (error) return false;
        stereo += used * 2;
        frames -= used;
        // Done once the input is taken and the output did not fill its room (a flush may hold
        // more than one room's worth).
        if (frames == 0 && made < room) return true;
    }
}

bool Resampler::Convert(const float* stereo, size_t frames, uint32_t inputRate,
                        std::vector<uint8_t>& out) {
    if (frames == 0 || inputRate == 0) return true;
    if (inputRate_ != 0 && inputRate != inputRate_) Finish(out);
    if (inputRate_ == 0 && !Start(inputRate)) return false;
    if (fft_) {
        if (format_ == SampleFormat::S16) {
            fft_->Convert(stereo, frames, SixteenBitTake(out));
        } else {
            fft_->Convert(stereo, frames, [&](const float* p, size_t n) { Copy(p, n, out); });
        }
        return true;
    }
    if (!soxr_) {
        Copy(stereo, frames, out);
        return true;
    }
    if (batchFrames_ == 0) return Process(stereo, frames, out);
    batch_.insert(batch_.end(), stereo, stereo + frames * 2);
    return batch_.size() < batchFrames_ * 2 || Flush(out);
}

bool Resampler::Convert(const float* stereo, size_t frames, uint32_t inputRate,
                        const Write& write) {
    if (fft_ && format_ == SampleFormat::S16 && inputRate == inputRate_) {
        fft_->Convert(stereo, frames, [&write](const int16_t* p, size_t n) {
            write(reinterpret_cast<const uint8_t*>(p), n * 2 * sizeof(int16_t));
        });
        return true;
    }
    pieces_.clear();
    const bool ok = Convert(stereo, frames, inputRate, pieces_);
    if (!pieces_.empty()) write(pieces_.data(), pieces_.size());
    return ok;
}

void Resampler::Finish(const Write& write) {
    pieces_.clear();
    Finish(pieces_);
    if (!pieces_.empty()) write(pieces_.data(), pieces_.size());
}

bool Resampler::Flush(std::vector<uint8_t>& out) {
    const bool ok = batch_.empty() || Process(batch_.data(), batch_.size() / 2, out);
    batch_.clear();
    return ok;
}

void Resampler::Finish(std::vector<uint8_t>& out) {
    if (fft_) {
        if (format_ == SampleFormat::S16) {
            fft_->Finish(SixteenBitTake(out));
        } else {
            fft_->Finish([&](const float* p, size_t n) { Copy(p, n, out); });
        }
        fft_.reset();
    }
    if (soxr_) {
        Flush(out);
        Process(nullptr, 0, out);
        soxr_delete(soxr_);
        soxr_ = nullptr;
    }
    inputRate_ = 0;
}

}  // namespace host
