// Where on the machine's time line the sound the listener hears now is: from what the sound
// device took (its frames, the machine time they carry) and the device's delay between taking a
// frame and playing it. The picture is shown by this clock while sound plays, so the two stay
// together whatever the queue and the device hold.
//
// SoundPaceClock puts the wall clock in its place while no sound plays (slow motion, fast forward,
// no device) without a jump: it goes on from where the sound left the time line.
//
// Plain arithmetic on the numbers it is given; the sound device's owner guards it.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>

#include "pc/clock.h"

namespace host {

class AudioClock {
  public:
    // `rate`: the device's frames a second; `delayFrames`: frames between the device taking a
    // frame and the listener hearing it (its buffer and the sound server's).
    AudioClock(uint32_t rate, int64_t delayFrames) : rate_(rate), delayFrames_(delayFrames) {}

    // The device took `frames` frames at wall time `wallNs`, the first `timed` of them the
    // machine's sound from machine time `start` on (the rest silence).
    void Took(int64_t wallNs, int64_t frames, int64_t timed, pc::Time start);
    // The machine time heard at wall time `wallNs`; none while silence plays or before the device
    // has taken anything.
    std::optional<pc::Time> Heard(int64_t wallNs);
    // What the device took so far belongs to a place left (a seek): none of it answers Heard.
    void Forget() { takes_.clear(); }
    // Frames the device has taken and not yet played at wall time `wallNs`.
    int64_t Unplayed(int64_t wallNs);
    // Wall nanoseconds since the device last took frames (-1: never).
    int64_t SinceTook(int64_t wallNs) const { return lastWallNs_ < 0 ? -1 : wallNs - lastWallNs_; }
    int64_t delayFrames() const { return delayFrames_; }

  private:
    // The device's frame being heard at `wallNs`: all it took less its delay, moved on by the
    // time since, never past what it took nor back from an earlier answer.
    int64_t HeardFrame(int64_t wallNs);

    struct Take {
        int64_t first;  // device frame count before it
        int64_t timed;
        pc::Time start;
    };
    uint32_t rate_;
    int64_t delayFrames_;
    std::deque<Take> takes_;  // recent ones, oldest first
    int64_t taken_ = 0;       // frames taken in all
    int64_t lastWallNs_ = -1;
    int64_t heard_ = 0;         // the last answer of HeardFrame
    int64_t heardWallNs_ = -1;  // when it moved last
};

class SoundPaceClock {
  public:
    // The time line at wall time `wallNs`: `heard` when sound plays; while sound is due but not
    // yet heard (`waiting`: queued, the device about to play it), where it stood; otherwise the
    // wall clock running on from where it stood. Never goes back, except after Restart.
    pc::Time At(int64_t wallNs, std::optional<pc::Time> heard, bool waiting);
    // A new place on the time line (a seek, sound coming back after another speed): the time
    // line stands at machine time `t` until sound from the new place is heard.
    void Restart(pc::Time t);

  private:
    pc::Time time_ = 0;
    int64_t wallNs_ = -1;  // wall time of the last answer
    bool held_ = true;     // nothing heard since the start or the last Restart
};

}  // namespace host
