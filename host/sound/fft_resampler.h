// Stereo sample-rate conversion by a fixed ratio p/q (44,100 over 30,870 is 10/7) through one
// long linear-phase low-pass filter applied in the frequency domain, overlap-save: each block of
// q*K input frames is transformed, its spectrum weighted by the filter's response, and transformed
// back at p*K points, which reads the filtered signal out at the output rate. The filter is flat
// to 0.913 of the lower Nyquist frequency and falls through a Kaiser-windowed sinc's transition to
// that frequency; beyond it the spectrum is left empty, so no image of the input comes through.
// That is a high quality converter's promise, at a fraction of a direct filter's cost; eight
// blocks go through the transforms side by side, one in each lane of a vector, so a file's
// conversion runs at the vector unit's pace. It is a converter for files: its output comes in
// groups of blocks, about 0.9 s of sound at 30,870 Hz.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace host {

class FftResampler {
  public:
    // A converter from `inputRate` to `outputRate`, or null where the reduced ratio's terms have
    // prime factors above 7 or make transforms too long to be worth it. `plain`: the portable
    // build of the transforms even where the AVX2 one runs.
    static std::unique_ptr<FftResampler> Make(uint32_t inputRate, uint32_t outputRate,
                                              bool plain = false);
    ~FftResampler();
    FftResampler(const FftResampler&) = delete;
    FftResampler& operator=(const FftResampler&) = delete;

    // Output frames as they are ready: interleaved stereo floats, valid during the call.
    using Take = std::function<void(const float* stereo, size_t frames)>;

    // Takes `frames` interleaved stereo frames, handing the output frames that are ready to
    // `take`, a group of blocks at a time.
    void Convert(const float* stereo, size_t frames, const Take& take);
    // Hands over the rest as if silence followed: in all, one output frame for every output
    // instant before the end of the input. The converter then starts again from silence.
    void Finish(const Take& take);
    // The same, appending the output frames to `out`.
    void Convert(const float* stereo, size_t frames, std::vector<float>& out);
    void Finish(std::vector<float>& out);
    // The same, the output as 16-bit samples: each scaled by 32768, rounded to nearest with ties
    // to even and clamped, as the lanes come out of the transforms.
    using TakeSixteen = std::function<void(const int16_t* stereo, size_t frames)>;
    void Convert(const float* stereo, size_t frames, const TakeSixteen& take);
    void Finish(const TakeSixteen& take);

    // How the blocks are laid out for one ratio.
    struct Shape {
        int up, down;      // the reduced ratio p/q
        int inputPoints;   // q*K, the forward transform's length
        int outputPoints;  // p*K, the inverse transform's length
        int lead;          // input frames before a block's first output instant (multiple of q)
        int hop;           // input frames from one block to the next (multiple of q)
    };

    struct Plan;

  private:
    FftResampler(std::shared_ptr<const Plan> plan, bool plain);
    // One of the two takes is set: floats or 16-bit samples.
    void ConvertTo(const float* stereo, size_t frames, const Take* take,
                   const TakeSixteen* takeSixteen);
    void FinishTo(const Take* take, const TakeSixteen* takeSixteen);
    // Runs the transforms over the next `blocks` (1 to 8) blocks, handing over their outputs up
    // to output frame `owed`.
    void RunGroup(int blocks, int64_t owed, const Take* take, const TakeSixteen* takeSixteen);

    std::shared_ptr<const Plan> plan_;
    bool vector_;  // the AVX2 build of the transforms
    struct Buffers;
    std::unique_ptr<Buffers> buffers_;
    std::unique_ptr<float[]> groupOutput_;     // a group's output frames, written before read
    std::unique_ptr<int16_t[]> groupSixteen_;  // the same as 16-bit samples, made when asked
    std::vector<float> input_;                 // interleaved stereo, from input frame inputBase_ on
    int64_t inputBase_ = 0;
    int64_t nextBlock_ = 0;  // the first block not yet converted
    int64_t framesIn_ = 0;   // input frames taken since the start
    int64_t framesOut_ = 0;  // output frames appended since the start
};

}  // namespace host
