// Stems: one WAV for each of the card's voices that sounds, its share of the output before the
// voices are summed (panned as in the mix), resampled as the main WAV is, so that at the same
// rate and length the stems added together give the mix within the rounding of each to 16 bits.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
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

    // Each stem keeps at most this many bytes of sound: the main WAV's length after a stop.
    void Limit(uint64_t bytes);
    // Drains the resamplers and closes the files; false with the reason when one failed.
    bool Finish(std::string* error);

    // The file voice n's stem goes to: voice-NN.wav, NN the card's voice number from 00.
    static std::string FileName(int voice);
    // The voices that sounded, in order.
    std::vector<int> sounded() const;

  private:
    struct Stem {
        std::unique_ptr<Resampler> resampler;
        WavWriter wav;
        bool sounding = false;
        bool failed = false;  // its file could not be made: counted, not written
        uint64_t bytes = 0;  // of sound so far, silence before the first sound included
    };
    void Take(int voice, Stem& s, const std::vector<uint8_t>& converted);

    int rate_;
    size_t batchFrames_;
    std::filesystem::path dir_;
    std::array<Stem, pc::Ultrasound::kVoiceCount> stems_;
    std::vector<float> silence_;
    std::vector<uint8_t> converted_;
    uint64_t limit_ = UINT64_MAX;
    std::string failure_;
};

}  // namespace host
