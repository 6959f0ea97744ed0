// Finished frames waiting for a display refresh, and the frame the last refresh chose: the frames
// behind the frame picker, for a front-end that shows the machine at its display's rate (the live
// window following vertical sync, the web page). Not locked: a front-end with two threads guards
// it with its own mutex.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>

#include "host/frames/frame_picker.h"
#include "pc/machine.h"

namespace host {

class FrameQueue {
  public:
    // Up to `maxPending` frames wait for a refresh; older ones are dropped as skipped.
    explicit FrameQueue(size_t maxPending = 16) : picker_(maxPending) {}

    // Frame `f` finished at machine time `t`.
    void Add(const pc::Frame& f, int64_t t);
    // A refresh at machine time `t`: the number of the frame it shows (0 while none has
    // finished by then), which shown() then holds.
    uint64_t Refresh(int64_t t);
    // The frame the last refresh chose; nullptr before the first.
    const pc::Frame* shown() const { return shown_.number ? &shown_ : nullptr; }
    // The newest frame handed in shows from now on, whatever the time (a run's final screen).
    void ShowNewest();
    uint64_t newest() const { return newest_; }
    // Counts the pictures shown() has held: it changes whenever a refresh takes another frame,
    // even one with the number of the frame before it (a seek's run showing the same frame).
    uint64_t shownCount() const { return shownCount_; }
    // Frames held for later refreshes: never more than maxPending, however long none comes.
    size_t waiting() const { return pending_.size(); }

    const PickerStats& stats() const { return picker_.stats(); }

  private:
    FramePicker picker_;
    std::deque<pc::Frame> pending_;  // the picker's pending frames, oldest first
    pc::Frame shown_;
    uint64_t newest_ = 0;
    uint64_t shownCount_ = 0;
};

}  // namespace host
