// Sample synthesis for modcompose: drums and tuned instruments, 8-bit signed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace modcompose {

struct Sample {
    std::vector<int8_t> pcm;  // even length
    size_t loopStart = 0;     // bytes, even
    size_t loopLength = 0;    // bytes, even; 0 for a one-shot
};

// Kinds: kick, snare, hihat, openhat (drums, played at C-3), bass, lead, chip, padminor,
// padmajor (tuned so that C-2 sounds C3, 130.8 Hz, loops of whole cycles).
Sample Synthesise(const std::string& kind);

}  // namespace modcompose
