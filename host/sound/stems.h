// Stems: one WAV for each of the card's voices that sounds, its share of the output before the
// voices are summed (panned as in the mix), resampled as the main WAV is, so that at the same
// rate and length the stems added together give the mix within the rounding of each to 16 bits.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/sound/resampler.h"
#include "host/sound/wav_writer.h"
#include "pc/ultrasound.h"

namespace host {

class StemWriter : public pc::VoiceTap {
  public:
    // Stems of 16-bit stereo at `rate`, resampled in batches of `batchFrames` as the main WAV.
    StemWriter(int rate, size_t batchFrames) : rate_(rate), batchFrames_(batchFrames) {}

    // The folder the stems go in: made if it is not there (its parent must be). Nothing is
    // written until a voice sounds.
    bool Open(const std::filesystem::path& dir, std::string* error);

    void Voices(const float* const* voices, size_t frames, uint32_t rate) override;

    // What the main output does to the card's sound before it is resampled (a gain, a stereo
    // width), done to each stem too. It must be linear, so that the stems still sum to the mix.
    void SetShape(std::function<void(float* stereo, size_t frames)> shape) {
        shape_ = std::move(shape);
    }

    // Each stem keeps at most this many bytes of sound: the main WAV's length after a stop.
    void Limit(uint64_t bytes);
    // Drains the resamplers and closes the files; false with the reason when one failed (the
    // disk full, a file that could not be made), and then the stems written are removed.
    bool Finish(std::string* error);
    // A stem could not be made or written: the run should stop, its stems are lost.
    bool failed() const { return !failure_.empty(); }

    // The file voice n's stem goes to: voice-NN.wav, NN the card's voice number from 00.
    static std::string FileName(int voice);
    // The voices that sounded, in order.
    std::vector<int> sounded() const;

  private:
    struct Stem {
        std::unique_ptr<Resampler> resampler;  // from the voice's first sound on
        WavWriter wav;
        bool failed = false;  // its file could not be made: left out
        uint64_t bytes = 0;   // written, the silence before the first sound included
    };
    // The card's output so far, as runs of blocks at one rate.
    struct Segment {
        uint32_t rate;
        uint64_t frames;
    };
    // Voice n is heard for the first time: its file, and its resampler brought to where the
    // others are by the silence it has had so far, at the rates the card had meanwhile.
    void Begin(int voice, Stem& s);
    void Take(Stem& s, const std::vector<uint8_t>& converted);
    const float* Silence(size_t frames);

    int rate_;
    size_t batchFrames_;
    std::filesystem::path dir_;
    std::array<Stem, pc::Ultrasound::kVoiceCount> stems_;
    std::vector<Segment> history_;
    std::vector<float> silence_;
    std::function<void(float*, size_t)> shape_;
    std::vector<float> shaped_;
    std::vector<uint8_t> converted_;
    uint64_t limit_ = UINT64_MAX;
    std::string failure_;
};

}  // namespace host
