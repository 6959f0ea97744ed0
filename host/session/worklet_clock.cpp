#include "host/session/worklet_clock.h"

#include <algorithm>
#include <utility>

namespace host {

namespace {
// The machine runs on while no more than this is handed to the worklet and not yet rendered: the
// worklet starts playing at 50 ms queued, takes 128 frames (under 3 ms) a render quantum, and the
// page hands it a video frame's sound (14 ms) at a time between sleeps that a busy page makes
// late by a few milliseconds.
constexpr double kSoundAheadSeconds = 0.05;
// A worklet that has reported nothing for this long paces nothing: the wall clock takes over.
constexpr int64_t kStalledNs = 250'000'000;
}  // namespace

void WorkletClock::SoundFrom(uint32_t stretch, pc::Time t) {
    stretchSet_ = true;
    stretch_ = stretch;
    stretchStart_ = t;
    reportCurrent_ = false;
}

void WorkletClock::SoundCut() {
    stretchSet_ = false;
    reportCurrent_ = false;
}

void WorkletClock::Report(int64_t wallNs, uint32_t stretch, std::optional<pc::Time> heard,
                          std::optional<pc::Time> rendered) {
    reportWallNs_ = wallNs;
    reportCurrent_ = stretchSet_ && stretch == stretch_;
    // What is heard of a stretch before its start is the silence before it.
    heard_ = heard && *heard >= stretchStart_ ? heard : std::nullopt;
    rendered_ = rendered;
}

bool WorkletClock::WorkletRuns(int64_t wallNs) const {
    return reportWallNs_ >= 0 && wallNs - reportWallNs_ < kStalledNs;
}

std::optional<pc::Time> WorkletClock::HeardAt(int64_t wallNs) const {
    if (!reportCurrent_ || !heard_ || !WorkletRuns(wallNs)) return std::nullopt;
    const pc::Time since = std::max<int64_t>(0, wallNs - reportWallNs_) * pc::kNanosecond;
    // Between reports the sound goes on at its own rate, but never past what was rendered nor
    // past what the machine made.
    pc::Time t = *heard_ + since;
    if (rendered_) t = std::min(t, *rendered_ + since);
    return std::min(t, std::max(*heard_, reached_));
}

double WorkletClock::QueuedSeconds(pc::Time t, int64_t wallNs) const {
    if (!stretchSet_) return 0;
    pc::Time from = stretchStart_;
    if (reportCurrent_ && rendered_) {
        from = *rendered_;
        // While it plays the worklet renders on at real time.
        if (heard_) from += std::max<int64_t>(0, wallNs - reportWallNs_) * pc::kNanosecond;
    }
    return std::max<double>(0, static_cast<double>(t - from) / pc::kSecond);
}

void WorkletClock::WallFrom(int64_t wallNs, pc::Time t) {
    // The picture goes on from where the sound's time line had it; the machine, ahead of it by
    // what was queued, waits for the wall clock to catch up.
    const pc::Time from =
        lineUnset_ ? t : line_.At(wallNs, HeardAt(wallNs), QueuedSeconds(reached_, wallNs) > 0);
    wall_.Restart();
    wall_.Wait(std::min(from, t), wallNs);
}

void WorkletClock::LineFrom(int64_t wallNs, pc::Time t, bool fresh) {
    // After a restart (a start, a seek, a pause let go) the frame just finished shows at once;
    // otherwise the time line stands where the wall clock had the picture. Either way it stands
    // there until the sound gets there.
    const std::optional<pc::Time> wall = wall_.PictureAt(wallNs);
    line_.Restart(fresh ? t : wall ? std::min(*wall, t - 1) : t - 1);
    lineUnset_ = false;
}

int64_t WorkletClock::Wait(pc::Time t, int64_t wallNs) {
    // The first Wait after a restart.
    const bool fresh = std::exchange(restarted_, false);
    const bool runs = WorkletRuns(wallNs);
    if (runs != bySound_) {
        if (!runs && !wallRestarted_) WallFrom(wallNs, t);
        bySound_ = runs;
        // The frames from here on wait for their sound.
        if (runs) LineFrom(wallNs, t, fresh);
        wallRestarted_ = false;
    }
    reached_ = t;
    if (!bySound_) return wall_.Wait(t, wallNs);
    if (lineUnset_) LineFrom(wallNs, t, fresh);
    const double queued = QueuedSeconds(t, wallNs);
    if (queued <= 0 && !HeardAt(wallNs)) {
        // No sound on its way (a program that makes none, the sound stopped): the wall clock.
        if (!wallRestarted_) WallFrom(wallNs, t);
        wallRestarted_ = true;
        return wall_.Wait(t, wallNs);
    }
    if (wallRestarted_) LineFrom(wallNs, t, fresh);
    wallRestarted_ = false;
    if (queued <= kSoundAheadSeconds) return 0;
    return static_cast<int64_t>((queued - kSoundAheadSeconds) * 1e9);
}

std::optional<pc::Time> WorkletClock::PictureAt(int64_t wallNs) const {
    if (!bySound_) return wall_.PictureAt(wallNs);
    if (lineUnset_) return std::nullopt;
    if (wallRestarted_) return wall_.PictureAt(wallNs);
    return line_.At(wallNs, HeardAt(wallNs), QueuedSeconds(reached_, wallNs) > 0);
}

void WorkletClock::Restart() {
    restarted_ = true;
    wall_.Restart();
    wallRestarted_ = false;
    lineUnset_ = true;
}

}  // namespace host
