#include "host/sound/sound_queue.h"

#include <algorithm>

namespace host {

SoundQueue::SoundQueue(uint32_t rate, int64_t startFrames, int64_t fadeFrames)
    : rate_(rate), startFrames_(startFrames), fadeFrames_(std::max<int64_t>(1, fadeFrames)) {}

pc::Time SoundQueue::TimeOf(const Stretch& s, int64_t i) const {
    // Whole seconds apart from the rest, so an hour of frames cannot overflow picoseconds.
    const int64_t d = i - s.index;
    return s.time + d / rate_ * pc::kSecond + d % rate_ * pc::kSecond / rate_;
}

void SoundQueue::MarkTime(pc::Time t) {
    const int64_t end = readIndex_ + queuedFrames();
    if (!stretches_.empty() && stretches_.back().index == end) stretches_.pop_back();
    stretches_.push_back({end, t});
    // Whatever plays before it, the new stretch comes in from silence.
    fadeInAt_ = end;
}

void SoundQueue::Push(const float* stereo, size_t frames) {
    samples_.insert(samples_.end(), stereo, stereo + 2 * frames);
}

void SoundQueue::FadeDown(int64_t from, int64_t to) {
    const int64_t n = to - from;
    for (int64_t k = 0; k < n; ++k) {
        const float g = static_cast<float>(n - 1 - k) / static_cast<float>(n);
        samples_[static_cast<size_t>(2 * (from + k))] *= g;
        samples_[static_cast<size_t>(2 * (from + k) + 1)] *= g;
    }
}

void SoundQueue::FadeOutEnd() {
    const int64_t queued = queuedFrames();
    FadeDown(std::max<int64_t>(0, queued - fadeFrames_), queued);
    endOpen_ = queued > 0;
    // Sound that comes after the silence (the run going on) comes in from it.
    fadeInAt_ = readIndex_ + queued;
}

void SoundQueue::Clear() {
    // Only sound the device is taking is heard: a queue still waiting to start just goes.
    const int64_t keep = playing_ ? std::min(queuedFrames(), fadeFrames_) : 0;
    samples_.resize(static_cast<size_t>(2 * keep));
    FadeDown(0, keep);
    const int64_t end = readIndex_ + keep;
    // The fading rest belongs to a place left: it carries no time.
    stretches_.clear();
    endOpen_ = keep > 0;
    fadeInAt_ = end;
}

SoundQueue::Pulled SoundQueue::Pull(float* out, size_t frames) {
    Pulled p;
    const int64_t n = static_cast<int64_t>(frames);
    if (!playing_ && queuedFrames() > 0 && (endOpen_ || queuedFrames() >= startFrames_)) {
        playing_ = true;
        fadeInLeft_ = fadeFrames_;
        decayLeft_ = 0;
    }
    // The stretch the read position is in; frames up to the next one's start carry its times.
    while (stretches_.size() > 1 && stretches_[1].index <= readIndex_) stretches_.pop_front();
    int64_t timedLimit = 0;
    if (playing_ && !stretches_.empty() && stretches_.front().index <= readIndex_) {
        p.start = TimeOf(stretches_.front(), readIndex_);
        timedLimit = stretches_.size() > 1 ? stretches_[1].index - readIndex_ : n;
    }
    int64_t i = 0;
    while (playing_ && i < n && !samples_.empty()) {
        if (readIndex_ == fadeInAt_) {
            // The sound after a stop (a seek's new place, a resume) starts as any start does,
            // with enough in hand: played as it trickles in, it would run dry at once.
            if (queuedFrames() < startFrames_) {
                playing_ = false;
                endOpen_ = false;
                decayLeft_ = fadeFrames_;
                break;
            }
            fadeInLeft_ = fadeFrames_;
            fadeInAt_ = -1;
            endOpen_ = false;
        }
        float g = 1;
        if (fadeInLeft_ > 0) {
            g = 1 - static_cast<float>(fadeInLeft_) / static_cast<float>(fadeFrames_);
            --fadeInLeft_;
        }
        last_[0] = out[2 * i] = samples_[0] * g;
        last_[1] = out[2 * i + 1] = samples_[1] * g;
        samples_.pop_front();
        samples_.pop_front();
        ++readIndex_;
        if (i < timedLimit) ++p.timed;
        ++i;
    }
    if (playing_ && samples_.empty()) {
        // Ran dry: from the last frame down to silence, so even an underrun makes no click.
        p.underrun = !endOpen_;
        playing_ = false;
        endOpen_ = false;
        decayLeft_ = fadeFrames_;
    }
    for (; i < n; ++i) {
        const float g = static_cast<float>(decayLeft_) / static_cast<float>(fadeFrames_);
        if (decayLeft_ > 0) --decayLeft_;
        out[2 * i] = last_[0] * g;
        out[2 * i + 1] = last_[1] * g;
    }
    if (decayLeft_ == 0 && !playing_) last_[0] = last_[1] = 0;
    return p;
}

}  // namespace host
