// The pictures of the last few seconds a run showed, so that a step back or a rewind into them is
// a picture taken out again instead of a run from the start. Frames come in the order the run
// hands them on, one after another; the oldest go when the pictures pass a size in bytes (about
// five seconds of the intro's frames, one of the text modes' larger ones).
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

#include "pc/clock.h"
#include "pc/machine.h"

namespace host {

class RecentFrames {
  public:
    explicit RecentFrames(size_t maxBytes = 64u << 20) : maxBytes_(maxBytes) {}
    // A new run: none held.
    void Clear();
    // Frame `f` was shown, at machine time `t`. A frame that does not follow the newest starts
    // the pictures held anew.
    void Add(const pc::Frame& f, pc::Time t);
    // Frame `number` when it is still held; nullptr otherwise.
    const pc::Frame* Find(uint64_t number) const;
    // Its machine time (0 when it is not held).
    pc::Time TimeOf(uint64_t number) const;
    bool empty() const { return entries_.empty(); }

  private:
    struct Entry {
        pc::Frame frame;
        pc::Time time = 0;
    };
    const Entry* At(uint64_t number) const;

    size_t maxBytes_;
    size_t bytes_ = 0;
    std::deque<Entry> entries_;
    std::vector<Entry> spare_;  // buffers of frames let go, for the next ones
};

}  // namespace host
