// Exported pictures at another size than the mode's own: exact whole-number blocks where the
// size allows, otherwise sharp scaling (a whole-number nearest-neighbour blow-up, then an area
// average down to the size), both on RGB24 and both without rounding in between.
#pragma once

#include <cstdint>
#include <vector>

namespace host {

struct Size {
    int width = 0;
    int height = 0;
    bool operator==(const Size&) const = default;
};

// The 4:3 size every mode is exported at: mode 13h's 320x200 by exact blocks of 5x6.
constexpr Size kFourByThree{1600, 1200};

class Scaler {
  public:
    // Scales `rgb` (source size, rows without padding) to `out` of `to` pixels; out is resized.
    // When `to` is a whole multiple of the source each source pixel becomes a block of its
    // colour; otherwise the source is blown up by the smallest whole numbers that reach `to` and
    // averaged down by area.
    void Scale(const uint8_t* rgb, Size from, Size to, std::vector<uint8_t>& out);
    // Plain nearest-neighbour, as a GPU samples: output pixel x takes the source pixel under its
    // centre, (x + 1/2) * from / to, so some source pixels get a row or column more than others
    // where the ratio is not whole.
    static void Nearest(const uint8_t* rgb, Size from, Size to, std::vector<uint8_t>& out);

  private:
    // One output pixel along one axis: which source pixels it covers and by how much.
    struct Tap {
        int source;
        uint32_t weight;
    };
    struct Axis {
        int from = 0, to = 0;
        uint32_t total = 0;           // the weights of one output pixel add up to this
        std::vector<uint32_t> first;  // per output pixel: index of its first tap, and one more
        std::vector<Tap> taps;
    };
    static void Plan(Axis& axis, int from, int to);

    Axis x_, y_;
    std::vector<uint32_t> rows_;   // horizontally summed source rows: to.width x from.height x 3
    std::vector<uint64_t> sums_;   // one output row's sums before the division
    std::vector<uint8_t> cached_;  // per source row: its output row when it is the only one
    std::vector<bool> cachedRow_;
};

}  // namespace host
