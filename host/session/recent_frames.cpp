#include "host/session/recent_frames.h"

#include <utility>

namespace host {

void RecentFrames::Clear() {
    while (!entries_.empty()) {
        spare_.push_back(std::move(entries_.front()));
        entries_.pop_front();
    }
    bytes_ = 0;
}

void RecentFrames::Add(const pc::Frame& f, pc::Time t) {
    if (!entries_.empty() && entries_.back().frame.number + 1 != f.number) Clear();
    Entry e;
    if (!spare_.empty()) {
        e = std::move(spare_.back());
        spare_.pop_back();
    }
    // The copy keeps the buffer's room: frames of one size reuse it without allocating.
    e.frame.number = f.number;
    e.frame.width = f.width;
    e.frame.height = f.height;
    e.frame.graphics = f.graphics;
    e.frame.rgb.assign(f.rgb.begin(), f.rgb.end());
    e.time = t;
    bytes_ += e.frame.rgb.size();
    entries_.push_back(std::move(e));
    while (bytes_ > maxBytes_ && entries_.size() > 1) {
        bytes_ -= entries_.front().frame.rgb.size();
        spare_.push_back(std::move(entries_.front()));
        entries_.pop_front();
    }
    // Spare buffers beyond a few are memory nobody needs.
    if (spare_.size() > 4) spare_.resize(4);
}

const RecentFrames::Entry* RecentFrames::At(uint64_t number) const {
    if (entries_.empty() || number < entries_.front().frame.number) return nullptr;
    const uint64_t i = number - entries_.front().frame.number;
    return i < entries_.size() ? &entries_[i] : nullptr;
}

const pc::Frame* RecentFrames::Find(uint64_t number) const {
    const Entry* e = At(number);
    return e ? &e->frame : nullptr;
}

pc::Time RecentFrames::TimeOf(uint64_t number) const {
    const Entry* e = At(number);
    return e ? e->time : 0;
}

}  // namespace host
