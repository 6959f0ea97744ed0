/*
 * Holds the frames themselves while the picker, given only numbers and times, decides which one is
 * due. Each call goes to the picker first, then trims the deque to agree with it.
 */
#include "host/session/frame_queue.h"

#include <utility>

namespace host {

void FrameQueue::Add(const pc::Frame& f, int64_t t) {
    picker_.FrameFinished(f.number, t);
    pending_.push_back(f);
    newest_ = f.number;
    // The picker has dropped the oldest when too many waited.
    while (pending_.size() > picker_.pending()) pending_.pop_front();
}

uint64_t FrameQueue::Refresh(int64_t t) {
    const uint64_t number = picker_.Refresh(t);
    while (!pending_.empty() && pending_.front().number < number) pending_.pop_front();
    // Without a match, shown_ and shownCount_ stay as they were.
    if (!pending_.empty() && pending_.front().number == number) {
        shown_ = std::move(pending_.front());
        pending_.pop_front();
        ++shownCount_;
    }
    return number;
}

void FrameQueue::ShowNewest() {
    picker_.TakeNewest();
    if (pending_.empty()) return;
    shown_ = std::move(pending_.back());
    pending_.clear();
    ++shownCount_;
}

}  // namespace host
