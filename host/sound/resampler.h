// Sound card output (interleaved stereo floats at a rate that changes with the card's active
// voice count) converted to one fixed output format and rate: through libsoxr where the rates
// differ, sample by sample where they match.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <vector>

struct soxr;  // libsoxr's resampler

namespace host {

class Resampler {
  public:
    // Output: stereo in `format` (AUDIO_S16SYS or AUDIO_F32SYS) at `rate` Hz. With
    // `batchFrames`, input is gathered until that many frames are there and resampled in one go:
    // the same output, later, at a fraction of the cost of many small calls (for files; a sound
    // device wants its samples at once).
    Resampler(SDL_AudioFormat format, int rate, size_t batchFrames = 0)
        : format_(format), rate_(rate), batchFrames_(batchFrames) {}
    ~Resampler();
    Resampler(const Resampler&) = delete;
    Resampler& operator=(const Resampler&) = delete;

    // Converts `frames` stereo frames at `inputRate` Hz, appending what is ready to `out`. A new
    // input rate first drains what the resampler still holds at the old one. False if the format
    // is not one of the two or the resampler failed.
    bool Convert(const float* stereo, size_t frames, uint32_t inputRate, std::vector<uint8_t>& out);
    // Drains the remaining samples into `out` (at the end of the input).
    void Finish(std::vector<uint8_t>& out);

    int rate() const { return rate_; }
    SDL_AudioFormat format() const { return format_; }
    // Bytes per output stereo frame.
    int frameBytes() const { return 2 * SDL_AUDIO_BITSIZE(format_) / 8; }

  private:
    bool Start(uint32_t inputRate);
    // Runs the resampler over `frames` input frames (none: the end of the input, flush).
    bool Process(const float* stereo, size_t frames, std::vector<uint8_t>& out);
    void Copy(const float* stereo, size_t frames, std::vector<uint8_t>& out) const;

    bool Flush(std::vector<uint8_t>& out);

    SDL_AudioFormat format_;
    int rate_;
    size_t batchFrames_;
    std::vector<float> batch_;  // gathered input, interleaved stereo
    ::soxr* soxr_ = nullptr;  // null while the rates match (or before the first input)
    uint32_t inputRate_ = 0;
};

}  // namespace host
