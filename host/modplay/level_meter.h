// The live meters' levels: how loud each channel's voice sounds, taken from the card's own
// per-voice output (its share of the mix, panned), rather than the volume the player set.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "pc/ultrasound.h"

namespace modplay {

class LevelMeter : public pc::VoiceTap {
  public:
    static constexpr int kChannels = 8;
    // The meter's range: a voice this far below full scale (or quieter) reads 0.
    static constexpr double kFloorDb = -42;

    void Voices(const float* const* voices, size_t frames, uint32_t rate) override;

    // Each channel's level from 0 to 1 on a decibel scale, from the loudest sample its voice
    // made since the last call (a peak meter), and starts the next window.
    std::array<double, kChannels> Take();

  private:
    std::array<float, kChannels> peak_{};
};

}  // namespace modplay
