// Sound card output (interleaved stereo floats at a rate that changes with the card's active
// voice count) converted to one fixed output format and rate, through SDL's audio stream.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <vector>

namespace host {

class Resampler {
  public:
    // Output: stereo in `format` (AUDIO_S16LSB, AUDIO_F32SYS, ...) at `rate` Hz. The audio
    // stream functions need no initialised SDL subsystem.
    Resampler(SDL_AudioFormat format, int rate) : format_(format), rate_(rate) {}
    ~Resampler();
    Resampler(const Resampler&) = delete;
    Resampler& operator=(const Resampler&) = delete;

    // Converts `frames` stereo frames at `inputRate` Hz, appending what is ready to `out`. A new
    // input rate first drains what the stream still holds at the old one. False if SDL failed.
    bool Convert(const float* stereo, size_t frames, uint32_t inputRate, std::vector<uint8_t>& out);
    // Drains the stream's remaining samples into `out` (at the end of the input).
    void Finish(std::vector<uint8_t>& out);

    int rate() const { return rate_; }
    SDL_AudioFormat format() const { return format_; }
    // Bytes per output stereo frame.
    int frameBytes() const { return 2 * SDL_AUDIO_BITSIZE(format_) / 8; }

  private:
    void Drain(std::vector<uint8_t>& out);

    SDL_AudioFormat format_;
    int rate_;
    SDL_AudioStream* stream_ = nullptr;
    uint32_t inputRate_ = 0;
};

}  // namespace host
