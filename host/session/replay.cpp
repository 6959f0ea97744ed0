#include "host/session/replay.h"

#include "pc/machine.h"
#include "pc/ultrasound.h"

namespace host {

void ReplayGate::Start(pc::Machine& m) {
    pictures_ = m.config().pictures;
    pacing_ = m.config().pacing;
    open_ = false;
    if (from_ <= 1) return;
    if (!picturesBefore_ && picturesFrom_ > 1) m.config().pictures = false;
    m.config().pacing = false;
    if (!soundBefore_) m.ultrasound().SetSynthesis(false);
}

void ReplayGate::FrameBegins(pc::Machine& m, uint64_t number) {
    if (open_ || number < from_) return;
    // The card's next sample is the first one mixed, the one the straight run has there. It is
    // not made to catch up to now first: a timer interrupt due before now may not have been taken
    // yet, and samples made ahead of its register writes would not be the straight run's.
    if (!soundBefore_) m.ultrasound().SetSynthesis(true);
    firstSample_ = m.ultrasound().samplesRendered();
    openedAt_ = m.Now();
    m.config().pacing = pacing_;
    open_ = true;
}

void ReplayGate::FrameDone(pc::Machine& m, uint64_t number) {
    if (number + 1 == picturesFrom_) m.config().pictures = pictures_;
}

}  // namespace host
