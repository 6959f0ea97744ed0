#include "host/live/device_clock.h"

namespace host {

namespace {
// The machine runs on while no more than this is queued for the device, which takes 512 frames
// (11 ms) at a time while the machine makes a video frame's sound (14 ms) at once: two of the
// machine's frames and a take to spare, so a machine thread held up for a moment does not leave
// the device dry.
constexpr double kSoundAheadSeconds = 0.035;
// A device that has taken nothing for this long paces nothing: the wall clock takes over.
constexpr double kStalledSeconds = 0.25;
}  // namespace

bool DeviceClock::DeviceRuns() const {
    if (!audio_.isOpen()) return false;
    const double since = audio_.SecondsSinceTaken();
    return since >= 0 && since < kStalledSeconds;
}

bool DeviceClock::byDevice() const {
    std::lock_guard lock(mutex_);
    return byDevice_;
}

int64_t DeviceClock::Wait(pc::Time t, int64_t wallNs) {
    const bool device = DeviceRuns();
    std::lock_guard lock(mutex_);
    if (device != byDevice_) {
        byDevice_ = device;
        if (device) {
            // The frames from here on wait for their sound.
            lineUnset_ = true;
        } else {
            // Back to the wall clock, from where the picture stands now.
            wall_.Restart();
        }
    }
    if (!byDevice_) return wall_.Wait(t, wallNs);
    if (lineUnset_) {
        line_.Restart(t - 1);
        lineUnset_ = false;
    }
    const double queued = audio_.QueuedSeconds();
    if (queued == 0 && audio_.UnheardSeconds() == 0) {
        // No sound on its way (a program that makes none yet): the wall clock keeps the pace.
        if (!wallRestarted_) wall_.Restart();
        wallRestarted_ = true;
        return wall_.Wait(t, wallNs);
    }
    wallRestarted_ = false;
    if (queued <= kSoundAheadSeconds) return 0;
    return static_cast<int64_t>((queued - kSoundAheadSeconds) * 1e9);
}

std::optional<pc::Time> DeviceClock::PictureAt(int64_t wallNs) const {
    std::lock_guard lock(mutex_);
    if (!byDevice_) return wall_.PictureAt(wallNs);
    if (lineUnset_) return std::nullopt;
    if (wallRestarted_) return wall_.PictureAt(wallNs);
    return line_.At(wallNs, audio_.Heard(), audio_.soundDue());
}

void DeviceClock::Restart() {
    std::lock_guard lock(mutex_);
    wall_.Restart();
    wallRestarted_ = false;
    lineUnset_ = true;
}

}  // namespace host
