// Reaching any frame of a run by running it again from the start. The machine is deterministic,
// so a run with the same configuration and the same keys passes through the same states; up to
// the frame wanted it runs headless and as fast as it goes: no scan line becomes a pixel, the
// sound card's voices run on without mixing a sample, nothing is paced. From that frame on it
// runs as asked, and what it shows and plays is what the straight run shows and plays there.
//
// A front-end's pc::Host owns a ReplayGate and calls it from its hooks; while the gate is not yet
// open the host drops the frames, sound and output it is handed (keys still enter as scripted:
// they are part of how the run gets there).
#pragma once

#include <cstdint>

#include "pc/clock.h"

namespace pc {
class Machine;
}

namespace host {

class ReplayGate {
  public:
    // `from`: the first frame wanted, from 1 (1: the whole run, nothing skipped). With
    // `soundBefore` the card mixes its samples before `from` too, for an output that must see the
    // straight run's whole sound stream (a resampler whose output is cut at the frame). With
    // `picturesBefore` the frames before `from` have their pixels too (a log of every frame).
    // `picturesFrom` (at most `from`): the frames from there on have their pixels too (the recent
    // past a viewer keeps before the frame it sought).
    explicit ReplayGate(uint64_t from = 1, bool soundBefore = false, bool picturesBefore = false,
                        uint64_t picturesFrom = 0)
        : from_(from ? from : 1),
          soundBefore_(soundBefore),
          picturesBefore_(picturesBefore),
          picturesFrom_(picturesFrom && picturesFrom < from_ ? picturesFrom : from_) {}

    // Before the run starts: the machine's pictures, synthesis and pacing as they must be until
    // `from`. What the configuration asked for comes back at `from`.
    void Start(pc::Machine& m);
    // From Host::FrameBegins: at `from` the gate opens and the card's sound comes on.
    void FrameBegins(pc::Machine& m, uint64_t number);
    // From Host::FrameDone: the frame before `from` turns the pictures on, since a frame's lines
    // become pixels or not as it begins.
    void FrameDone(pc::Machine& m, uint64_t number);

    uint64_t from() const { return from_; }
    // The run is at `from` or past it: its frames, sound and output are the ones wanted.
    bool open() const { return open_; }
    // The card's first output sample that belongs to the frames wanted (its count of samples
    // rendered when the gate opened).
    uint64_t firstSample() const { return firstSample_; }
    // Machine time at which the gate opened.
    pc::Time openedAt() const { return openedAt_; }

  private:
    uint64_t from_;
    bool soundBefore_;
    bool picturesBefore_;
    uint64_t picturesFrom_;
    bool open_ = false;
    bool pictures_ = true;
    bool pacing_ = false;
    uint64_t firstSample_ = 0;
    pc::Time openedAt_ = 0;
};

}  // namespace host
