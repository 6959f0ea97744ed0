// The pictures of the last few seconds a run showed, so that a step back or a rewind into them is
// a picture taken out again instead of a run from the start. Frames come in the order the run
// hands them on, one after another; the oldest go past five seconds of the intro's frames, or
// sooner when the pictures pass a size in bytes (about a second of the text modes' larger ones
// where each differs from the last).
//
// A picture is kept as indices into 256 colours, a third of its RGB: a mode 13h picture's own
// DAC indices and the DAC's colours, a text mode picture's colours (16 attributes, and what a
// raster palette adds) gathered as they come. Rows the colours do not give (the DAC changed while
// the beam drew them, or more than 256 colours) keep their RGB. A picture the same as the one
// before it shares its room. The picture taken out again is the one handed in, byte for byte.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "pc/clock.h"
#include "pc/machine.h"

namespace host {

class RecentFrames {
  public:
    // Five seconds of frames at the VGA's 70 Hz.
    static constexpr size_t kFrames = 350;

    explicit RecentFrames(size_t maxBytes = 64u << 20, size_t maxFrames = kFrames)
        : maxBytes_(maxBytes), maxFrames_(maxFrames) {}
    // A new run: none held.
    void Clear();
    // Frame `f` was shown, at machine time `t`. A frame that does not follow the newest starts
    // the pictures held anew.
    void Add(const pc::Frame& f, pc::Time t);
    // Frame `number` (its picture in rgb) when it is still held; nullptr otherwise. The frame
    // stays valid until the next call of Find, Add or Clear.
    const pc::Frame* Find(uint64_t number) const;
    // Its machine time (0 when it is not held).
    pc::Time TimeOf(uint64_t number) const;
    bool empty() const { return entries_.empty(); }
    size_t size() const { return entries_.size(); }
    // The memory the held pictures take, in bytes.
    size_t bytes() const { return bytes_; }

  private:
    // A picture's pixels, kept.
    struct Picture {
        int width = 0, height = 0;
        // One byte a row: 1 where the row is kept as RGB (in `rgb`), 0 where as indices (in
        // `indices`, coloured by `palette`). Empty: the whole picture is in `rgb`.
        std::vector<uint8_t> rowIsRgb;
        std::vector<uint8_t> indices;
        std::vector<uint8_t> rgb;
        std::array<uint32_t, 256> palette{};
        size_t Bytes() const {
            return sizeof(Picture) + rowIsRgb.capacity() + indices.capacity() + rgb.capacity();
        }
        bool operator==(const Picture& o) const {
            return width == o.width && height == o.height && rowIsRgb == o.rowIsRgb &&
                   indices == o.indices && rgb == o.rgb && palette == o.palette;
        }
    };
    struct Entry {
        uint64_t number = 0;
        bool graphics = false;
        pc::Time time = 0;
        std::shared_ptr<const Picture> picture;  // shared by frames in a row that are the same
    };
    const Entry* At(uint64_t number) const;
    static std::shared_ptr<Picture> Pack(const pc::Frame& f);

    size_t maxBytes_;
    size_t maxFrames_;
    size_t bytes_ = 0;
    std::deque<Entry> entries_;
    mutable pc::Frame found_;  // the picture Find took out last
};

}  // namespace host
