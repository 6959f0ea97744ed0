#include "host/frames/scaler.h"

#include <algorithm>
#include <cstring>

namespace host {

namespace {
// The high half of a 64 by 64 bit product.
__extension__ typedef unsigned __int128 Wide;
}  // namespace

// Along one axis, `from` source pixels blown up k times (k the smallest whole number with
// k * from >= to) cover `k * from` fine cells; output pixel i covers fine cells
// [i * k * from / to, (i + 1) * k * from / to). Counted in units of 1/to of a fine cell, every
// overlap is a whole number: output i spans [i * kf, (i + 1) * kf) and source s spans
// [s * k * to, (s + 1) * k * to), kf being k * from.
void Scaler::Plan(Axis& axis, int from, int to) {
    if (axis.from == from && axis.to == to) return;
    axis.from = from;
    axis.to = to;
    const int64_t k = (to + from - 1) / from;
    const int64_t span = k * from;  // an output pixel's width in units
    const int64_t cell = k * to;    // a source pixel's width in units
    axis.total = static_cast<uint32_t>(span);
    axis.first.assign(1, 0);
    axis.taps.clear();
    for (int64_t i = 0; i < to; ++i) {
        const int64_t begin = i * span, end = begin + span;
        for (int64_t s = begin / cell; s * cell < end; ++s) {
            const int64_t overlap = std::min(end, (s + 1) * cell) - std::max(begin, s * cell);
            axis.taps.push_back({static_cast<int>(s), static_cast<uint32_t>(overlap)});
        }
        axis.first.push_back(static_cast<uint32_t>(axis.taps.size()));
    }
}

void Scaler::Scale(const uint8_t* rgb, Size from, Size to, std::vector<uint8_t>& out) {
    // A picture with no pixels (a 4:3 picture in a window one pixel wide has no rows) is
    // nothing to make, and the sums below would divide by its size.
    if (to.width <= 0 || to.height <= 0 || from.width <= 0 || from.height <= 0) {
        out.clear();
        return;
    }
    out.resize(static_cast<size_t>(to.width) * to.height * 3);
    if (to.width % from.width == 0 && to.height % from.height == 0) {
        // Whole blocks: each source row, widened, is copied ky times.
        const int kx = to.width / from.width, ky = to.height / from.height;
        const size_t outRow = static_cast<size_t>(to.width) * 3;
        for (int y = 0; y < from.height; ++y) {
            uint8_t* row = &out[static_cast<size_t>(y) * ky * outRow];
            const uint8_t* src = rgb + static_cast<size_t>(y) * from.width * 3;
            for (int x = 0; x < from.width; ++x) {
                for (int i = 0; i < kx; ++i) std::memcpy(row + (x * kx + i) * 3, src + x * 3, 3);
            }
            for (int i = 1; i < ky; ++i) std::memcpy(row + i * outRow, row, outRow);
        }
        return;
    }
    Plan(x_, from.width, to.width);
    Plan(y_, from.height, to.height);
    // Horizontal sums first, then vertical, in whole numbers; one rounding at the end.
    rows_.resize(static_cast<size_t>(to.width) * from.height * 3);
    for (int y = 0; y < from.height; ++y) {
        const uint8_t* src = rgb + static_cast<size_t>(y) * from.width * 3;
        uint32_t* dst = &rows_[static_cast<size_t>(y) * to.width * 3];
        for (int x = 0; x < to.width; ++x) {
            uint32_t r = 0, g = 0, b = 0;
            for (uint32_t t = x_.first[x]; t < x_.first[x + 1]; ++t) {
                const uint8_t* p = src + x_.taps[t].source * 3;
                r += p[0] * x_.taps[t].weight;
                g += p[1] * x_.taps[t].weight;
                b += p[2] * x_.taps[t].weight;
            }
            dst[x * 3] = r;
            dst[x * 3 + 1] = g;
            dst[x * 3 + 2] = b;
        }
    }
    const uint64_t total = static_cast<uint64_t>(x_.total) * y_.total;
    const size_t rowValues = static_cast<size_t>(to.width) * 3;
    const uint64_t half = total / 2;
    // The rounded division by `total` costs more than all the rest: where every sum fits 32
    // bits it is a multiplication by a 64-bit inverse, exact for any 32-bit dividend.
    const bool narrow = 255 * total + half < (uint64_t{1} << 32);
    const uint64_t inverse = narrow ? ~uint64_t{0} / total + 1 : 0;
    auto divide = [&](uint64_t n) -> uint8_t {
        if (narrow) {
            return static_cast<uint8_t>((static_cast<Wide>(inverse) * n) >> 64);
        }
        return static_cast<uint8_t>(n / total);
    };
    // An output row inside one source row is that row's horizontal sums divided: the same for
    // every such output row, so made once per source row.
    cached_.resize(rowValues * from.height);
    cachedRow_.assign(from.height, false);
    sums_.resize(rowValues);
    for (int y = 0; y < to.height; ++y) {
        const uint32_t firstTap = y_.first[y], lastTap = y_.first[y + 1];
        uint8_t* dst = &out[static_cast<size_t>(y) * rowValues];
        if (lastTap == firstTap + 1) {
            const int source = y_.taps[firstTap].source;
            uint8_t* row = &cached_[source * rowValues];
            if (!cachedRow_[source]) {
                const uint32_t* src = &rows_[source * rowValues];
                const uint64_t w = y_.taps[firstTap].weight;
                for (size_t v = 0; v < rowValues; ++v) row[v] = divide(src[v] * w + half);
                cachedRow_[source] = true;
            }
            std::memcpy(dst, row, rowValues);
            continue;
        }
        {
            const uint32_t* src = &rows_[y_.taps[firstTap].source * rowValues];
            const uint64_t w = y_.taps[firstTap].weight;
            for (size_t v = 0; v < rowValues; ++v) sums_[v] = src[v] * w;
        }
        for (uint32_t t = firstTap + 1; t < lastTap; ++t) {
            const uint32_t* src = &rows_[y_.taps[t].source * rowValues];
            const uint64_t w = y_.taps[t].weight;
            for (size_t v = 0; v < rowValues; ++v) sums_[v] += src[v] * w;
        }
        for (size_t v = 0; v < rowValues; ++v) dst[v] = divide(sums_[v] + half);
    }
}

void Scaler::Nearest(const uint8_t* rgb, Size from, Size to, std::vector<uint8_t>& out) {
    if (to.width <= 0 || to.height <= 0 || from.width <= 0 || from.height <= 0) {
        out.clear();
        return;
    }
    out.resize(static_cast<size_t>(to.width) * to.height * 3);
    for (int y = 0; y < to.height; ++y) {
        const int sy = static_cast<int>((2 * static_cast<int64_t>(y) + 1) * from.height /
                                        (2 * static_cast<int64_t>(to.height)));
        const uint8_t* src = rgb + static_cast<size_t>(sy) * from.width * 3;
        uint8_t* dst = &out[static_cast<size_t>(y) * to.width * 3];
        for (int x = 0; x < to.width; ++x) {
            const int sx = static_cast<int>((2 * static_cast<int64_t>(x) + 1) * from.width /
                                            (2 * static_cast<int64_t>(to.width)));
            std::memcpy(dst + x * 3, src + sx * 3, 3);
        }
    }
}

}  // namespace host
