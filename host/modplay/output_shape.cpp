#include "host/modplay/output_shape.h"

#include <cmath>

namespace modplay {

void OutputShape::Apply(float* s, size_t frames) const {
    if (identity()) return;
    const float gain = static_cast<float>(std::pow(10.0, gainDb / 20));
    // Mid and side: the width scales only what differs between the sides.
    const float width = static_cast<float>(stereo);
    for (size_t i = 0; i < frames; ++i) {
        const float mid = (s[2 * i] + s[2 * i + 1]) * 0.5f;
        const float side = (s[2 * i] - s[2 * i + 1]) * 0.5f * width;
        s[2 * i] = (mid + side) * gain;
        s[2 * i + 1] = (mid - side) * gain;
    }
}

}  // namespace modplay
