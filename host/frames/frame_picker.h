// Which emulated frame a display refresh (or a video frame at another rate) shows. The machine
// finishes frames at its own 70.086 Hz; a display refreshes at its own rate. Each refresh shows
// the newest frame finished by then, so a 60 Hz display skips one frame in seven, evenly spaced,
// and a 144 Hz display shows each frame two or three times.
//
// Plain arithmetic on one time line, no window system: the live window, the web page and the
// capture of a video at another rate all use it. Times are picoseconds on the machine's clock
// (0 when the program starts), the unit of the machine's own clock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>

namespace host {

// A rate as a fraction of whole numbers, events per second: 25,175,000 / 359,200 for the VGA's
// 70.086 Hz, 60000 / 1001 for a 59.94 Hz display.
struct Rate {
    int64_t num = 0;
    int64_t den = 1;
};

// The VGA's frame rate in the 25.175 MHz modes: 800 dots a line, 449 lines a frame.
constexpr Rate kVgaFrameRate{25'175'000, 359'200};

constexpr int64_t kPicosecondsPerSecond = 1'000'000'000'000;

// The time of event `index` of a clock at `rate` whose event 0 is at `origin`, rounded down to
// the picosecond; exact for any index, so a clock never drifts.
int64_t TickTime(Rate rate, int64_t origin, int64_t index);
// The index of the last event at or before `t` (negative when t is before the origin).
int64_t TickAtOrBefore(Rate rate, int64_t origin, int64_t t);

// How many frames were finished, shown, never shown, and shown again by the next refresh.
struct PickerStats {
    uint64_t emulated = 0;  // frames finished
    uint64_t shown = 0;     // frames some refresh showed
    uint64_t skipped = 0;   // frames finished but overtaken by a newer one before any refresh
    uint64_t repeated = 0;  // refreshes that showed the frame the refresh before them showed
    uint64_t refreshes = 0;
};

// Frames come in as they finish (possibly ahead of the refreshes, in order of time); each
// refresh takes the newest finished by its time.
class FramePicker {
  public:
    // Frames waiting for a refresh are held up to `maxPending`; a display that stops
    // refreshing (a hidden window) never holds up the producer: the oldest waiting frames are
    // dropped as skipped.
    explicit FramePicker(size_t maxPending = 16) : maxPending_(maxPending ? maxPending : 1) {}
    // Frame `number` was finished at time `t` (not before the frame handed in before it).
    void FrameFinished(uint64_t number, int64_t t);
    // A refresh at time `t` (not before the previous refresh): the frame it shows, 0 while no
    // frame has finished by then. Frames handed in for later times wait for later refreshes.
    uint64_t Refresh(int64_t t);
    // A refresh that shows the newest frame handed in, whatever its time (a paused or sped-up
    // run, whose machine time is not the wall clock's); the frames before it count as skipped.
    uint64_t TakeNewest();
    // The frame the last refresh showed (0: none yet).
    uint64_t current() const { return current_; }
    // Frames handed in and not yet shown or skipped.
    size_t pending() const { return pending_.size(); }
    const PickerStats& stats() const { return stats_; }

  private:
    struct Finished {
        uint64_t number;
        int64_t time;
    };
    size_t maxPending_;
    std::deque<Finished> pending_;
    uint64_t current_ = 0;
    PickerStats stats_;
};

// A display's refresh clock as seen from presents that wait for vertical sync: a grid of times
// at the display's nominal rate, locked to the times the presents came back. Each observation
// snaps to the nearest grid point, so the wait's jitter never moves a frame from one refresh to
// another; a present that came back one or more refreshes late is a missed refresh; and when the
// display's true rate differs a little from the nominal one the grid follows it.
class RefreshClock {
  public:
    explicit RefreshClock(Rate rate) : rate_(rate) {}
    Rate rate() const { return rate_; }
    bool locked() const { return locked_; }
    // A present that waited for vertical sync came back at `t`: that was a refresh. Returns how
    // many refreshes went by since the previous one observed (1 when none was missed; 0 for the
    // first observation).
    int64_t Observed(int64_t t);
    // The first refresh strictly after `t` (t itself when not locked yet).
    int64_t NextAfter(int64_t t) const;
    uint64_t missed() const { return missed_; }

  private:
    Rate rate_;
    bool locked_ = false;
    int64_t origin_ = 0;     // the grid: refresh k at TickTime(rate_, origin_, k)
    int64_t lastIndex_ = 0;  // grid index of the last observed refresh
    uint64_t missed_ = 0;
};

}  // namespace host
