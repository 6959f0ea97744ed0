/*
 * Voices folds each block into a running peak per channel, and Take turns those peaks into 0..1
 * readings and clears them, so every reading covers just the blocks since the previous one.
 */
#include "host/modplay/level_meter.h"

#include <algorithm>
#include <cmath>

namespace modplay {

void LevelMeter::Voices(const float* const* voices, size_t frames, uint32_t) {
    for (int v = 0; v < kChannels; ++v) {
        const float* share = voices[v];
        if (!share) continue;
        float loudest = peak_[static_cast<size_t>(v)];
        for (size_t i = 0; i < 2 * frames; ++i) loudest = std::max(loudest, std::fabs(share[i]));
        peak_[static_cast<size_t>(v)] = loudest;
    }
}

std::array<double, LevelMeter::kChannels> LevelMeter::Take() {
    std::array<double, kChannels> levels{};
    for (size_t c = 0; c < levels.size(); ++c) {
        const double peak = peak_[c];
        const double db = peak > 0 ? 20 * std::log10(peak) : kFloorDb;
        // A peak of 0.1 is -20 dB: (-20 + 42) / 42 reads about 0.52.
        levels[c] = std::clamp((db - kFloorDb) / -kFloorDb, 0.0, 1.0);
    }
    peak_.fill(0);
    return levels;
}

}  // namespace modplay
