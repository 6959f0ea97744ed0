#include "host/sound/audio_clock.h"

#include <algorithm>

namespace host {

void AudioClock::Took(int64_t wallNs, int64_t frames, int64_t timed, pc::Time start) {
    takes_.push_back({taken_, timed, start});
    taken_ += frames;
    lastWallNs_ = wallNs;
    // What is older than the delay and a little more is heard and done with.
    while (takes_.size() > 2 && takes_[1].first + delayFrames_ + rate_ < heard_) takes_.pop_front();
}

int64_t AudioClock::HeardFrame(int64_t wallNs) {
    if (lastWallNs_ < 0) return 0;
    const int64_t since = std::max<int64_t>(0, wallNs - lastWallNs_);
    int64_t frame = taken_ - delayFrames_ + since * rate_ / 1'000'000'000;
    // Never past the last frame taken: a device late to take more is still playing it.
    frame = std::clamp<int64_t>(frame, 0, std::max<int64_t>(0, taken_ - 1));
    // A device that takes two buffers at once (filling up as it starts) still plays them one
    // after the other: the answer moves on at most a little faster than real time.
    if (heardWallNs_ >= 0 && frame > heard_) {
        const int64_t elapsed = std::max<int64_t>(0, wallNs - heardWallNs_);
        frame = std::min(frame, heard_ + elapsed * rate_ / 1'000'000'000 * 9 / 8 + 1);
    }
    if (frame > heard_ || heardWallNs_ < 0) {
        heard_ = std::max(heard_, frame);
        heardWallNs_ = wallNs;
    }
    return heard_;
}

std::optional<pc::Time> AudioClock::Heard(int64_t wallNs) {
    if (lastWallNs_ < 0) return std::nullopt;
    const int64_t frame = HeardFrame(wallNs);
    // The take that frame belongs to.
    for (auto it = takes_.rbegin(); it != takes_.rend(); ++it) {
        if (it->first > frame) continue;
        const int64_t d = frame - it->first;
        if (d >= it->timed) return std::nullopt;
        return it->start + d / rate_ * pc::kSecond + d % rate_ * pc::kSecond / rate_;
    }
    return std::nullopt;
}

int64_t AudioClock::Unplayed(int64_t wallNs) {
    return taken_ - HeardFrame(wallNs);
}

pc::Time SoundPaceClock::At(int64_t wallNs, std::optional<pc::Time> heard, bool waiting) {
    pc::Time t = time_;
    if (heard) {
        t = *heard;
        held_ = false;
    } else if (!waiting && !held_ && wallNs_ >= 0) {
        t = time_ + (wallNs - wallNs_) * pc::kNanosecond;
    }
    time_ = std::max(time_, t);
    wallNs_ = wallNs;
    return time_;
}

void SoundPaceClock::Restart(pc::Time t) {
    time_ = t;
    wallNs_ = -1;
    held_ = true;
}

}  // namespace host
