// The video memory speed setting of both front-ends, in MB/s (10^6 bytes per second, the unit
// of pc::Costs::vramBytesPerSecond's default of 8 MB/s).
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace host {

// Up to a terabyte per second, where a byte still costs a whole picosecond of machine time.
constexpr double kMaxVramMbps = 1'000'000;
// Down to 10 kB a second, far below any card's, where the intro's unpaced effects stretch its
// run to some nine hours; below it a run would have no end worth waiting for.
constexpr double kMinVramMbps = 0.01;

inline int64_t VramBytesPerSecond(double mbps) {
    return std::max<int64_t>(1, std::llround(mbps * 1e6));
}

}  // namespace host
