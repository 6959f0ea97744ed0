// Sound card output (interleaved stereo floats at a rate that changes with the card's active
// voice count) converted to one fixed output format and rate: sample by sample where the rates
// match, otherwise through one high quality filter: the block converter (fft_resampler.h) for
// files, whose output may come late, libsoxr's for a sound device and for ratios the block
// converter does not take.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

struct soxr;  // libsoxr's resampler

namespace host {

class FftResampler;

// The output's samples, in the host's byte order.
enum class SampleFormat { S16, F32 };

class Resampler {
  public:
    // Output: stereo in `format` at `rate` Hz. With `batchFrames` (for files; a sound device
    // wants its samples at once), output may come late: soxr's input is gathered until that many
    // frames are there and resampled in one go, and the block converter takes its place where it
    // can.
    Resampler(SampleFormat format, int rate, size_t batchFrames = 0);
    ~Resampler();
    Resampler(const Resampler&) = delete;
    Resampler& operator=(const Resampler&) = delete;

    // Converts `frames` stereo frames at `inputRate` Hz, appending what is ready to `out`. A new
    // input rate first drains what the resampler still holds at the old one. False if the
    // resampler failed.
    bool Convert(const float* stereo, size_t frames, uint32_t inputRate, std::vector<uint8_t>& out);
    // Drains the remaining samples into `out` (at the end of the input).
    void Finish(std::vector<uint8_t>& out);
    // The same, handing the output bytes to `write` as they are ready, each piece valid during
    // the call: for a file, the block converter's 16-bit samples go from its own buffer.
    using Write = std::function<void(const uint8_t* bytes, size_t size)>;
    bool Convert(const float* stereo, size_t frames, uint32_t inputRate, const Write& write);
    void Finish(const Write& write);

    int rate() const { return rate_; }
    SampleFormat format() const { return format_; }
    // Bytes per output stereo frame.
    int frameBytes() const { return format_ == SampleFormat::F32 ? 8 : 4; }

  private:
    bool Start(uint32_t inputRate);
    // Runs the resampler over `frames` input frames (none: the end of the input, flush).
    bool Process(const float* stereo, size_t frames, std::vector<uint8_t>& out);
    void Copy(const float* stereo, size_t frames, std::vector<uint8_t>& out) const;

    bool Flush(std::vector<uint8_t>& out);

    SampleFormat format_;
    int rate_;
    size_t batchFrames_;
    std::vector<float> batch_;  // gathered input, interleaved stereo
    ::soxr* soxr_ = nullptr;    // null while the rates match (or before the first input)
    // For files (batched): the block converter, where the ratio suits it, in soxr's place.
    std::unique_ptr<FftResampler> fft_;
    std::vector<uint8_t> pieces_;  // the output of the other ways, for a Write
    uint32_t inputRate_ = 0;
};

}  // namespace host
