// What modplay does to the card's sound before it leaves: the stereo width and a gain. The
// card's own output, untouched, is the default.
#pragma once

#include <cstddef>

namespace modplay {

struct OutputShape {
    // 0: mono (both sides their mean), 1: the card's own panning, in between: narrower.
    double stereo = 1.0;
    double gainDb = 0.0;

    bool identity() const { return stereo == 1.0 && gainDb == 0.0; }
    // Shapes interleaved stereo frames in place. Does nothing at all for the identity, so the
    // default output keeps every bit.
    void Apply(float* stereo, size_t frames) const;
};

}  // namespace modplay
