// The sound waiting for the device, at the device's rate: what the producer hands in is never
// thrown away, and every start and stop of the stream is a short fade instead of a cut in the
// wave. Each stretch of it carries the machine time of its first frame, so the device's side can
// tell whose sound it plays (the clock in audio_clock.h).
//
// Plain data, no locking: the sound device's owner guards it (the device takes frames on its own
// thread).
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

#include "pc/clock.h"

namespace host {

class SoundQueue {
  public:
    // `rate`: the device's frames a second. Playback (re)starts once `startFrames` are queued;
    // fades last `fadeFrames`.
    SoundQueue(uint32_t rate, int64_t startFrames, int64_t fadeFrames);

    // The next frame pushed is the machine's sound at time `t`: a new stretch of the time line
    // (a run's first sound, the place after a seek). It fades in when it is reached.
    void MarkTime(pc::Time t);
    // Appends `frames` interleaved stereo frames, continuing the stretch in progress.
    void Push(const float* stereo, size_t frames);
    // Nothing more comes for now (a pause, the run's end): the last frames queued fade to
    // silence and the device plays up to them without waiting for more.
    void FadeOutEnd();
    // What is queued goes, but for the next fade's worth, which fades to silence (a seek, the
    // window closing).
    void Clear();

    // What the device took in one Pull: its first `timed` frames are the machine's sound from
    // machine time `start` on; the rest are silence or the tail of a fade.
    struct Pulled {
        int64_t timed = 0;
        pc::Time start = 0;
        bool underrun = false;  // the stream ran dry while more was expected
    };
    // Fills `frames` interleaved stereo frames of `out` for the device.
    Pulled Pull(float* out, size_t frames);

    // Frames queued and not yet taken.
    int64_t queuedFrames() const { return static_cast<int64_t>(samples_.size() / 2); }
    // The device is taking the stream (not waiting to start or restart).
    bool playing() const { return playing_; }
    uint32_t rate() const { return rate_; }

  private:
    struct Stretch {
        int64_t index;  // stream index of its first frame
        pc::Time time;  // machine time of that frame
    };
    // Machine time of stream index `i`, which lies in `s`.
    pc::Time TimeOf(const Stretch& s, int64_t i) const;
    // Multiplies the queued frames [from, to) (offsets from the read position) by a ramp from 1
    // down to 0.
    void FadeDown(int64_t from, int64_t to);

    uint32_t rate_;
    int64_t startFrames_;
    int64_t fadeFrames_;
    std::deque<float> samples_;      // interleaved stereo, oldest first
    int64_t readIndex_ = 0;          // stream index of the frame samples_ begins with
    std::deque<Stretch> stretches_;  // the ones not yet fully taken, oldest first
    bool playing_ = false;
    bool endOpen_ = false;    // play to the end without waiting: it fades out by itself
    int64_t fadeInLeft_ = 0;  // frames of a fade-in still to apply
    int64_t fadeInAt_ = -1;   // stream index where a marked stretch fades in
    float last_[2] = {0, 0};  // the last frame given, where a dry run decays from
    int64_t decayLeft_ = 0;   // frames of that decay still to give
};

}  // namespace host
