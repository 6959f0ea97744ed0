// What the page's script (page.js) does for the machine, called from C++: the frame log, the
// count of frames, the sound, the standard output, and the sleep that hands the browser its turn.
#pragma once

#include <emscripten/em_macros.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "host/session/worklet_clock.h"
#include "pc/clock.h"

extern "C" {
void PageLog(const char* text, size_t length) EM_IMPORT(PageLog);
void PageFrame(uint32_t number) EM_IMPORT(PageFrame);
// Hands the page `frames` of the card's sound, the first at machine time `startSeconds`, as part
// of stretch `stretch`: 1 when they went to the audio worklet, 0 when they were not wanted (no
// sound, or the browser holds it back).
int PageAudio(const float* stereo, size_t frames, uint32_t rate, double startSeconds,
              uint32_t stretch) EM_IMPORT(PageAudio);
// The sound stops here: `cut`, what the worklet holds goes after a fade (a seek); else what it
// holds plays out and fades at its end (a pause, another speed).
void PageSoundStops(int cut) EM_IMPORT(PageSoundStops);
void PageOutput(const char* text, size_t length) EM_IMPORT(PageOutput);
// Sleeps `ms` milliseconds (0: a turn of the event loop), the browser running meanwhile.
void PageSleep(unsigned ms) EM_IMPORT(PageSleep);
}

namespace host::web {

// The card hands over short runs at every register access; the page gets them a frame at a time,
// cut where the card's rate changes, each with its machine time. The sound goes in stretches:
// one starts wherever the sound before it was left out (a pause, a seek, the page not taking
// it), and the page's clock learns where each starts.
class PageSound {
  public:
    explicit PageSound(WorkletClock* clock = nullptr) : clock_(clock) {}
    // The sound added next is the machine's from machine time `t` on.
    void From(pc::Time t) {
        Flush();
        next_ = t;
        gap_ = true;
    }
    void Add(const float* stereo, size_t frames, uint32_t rate) {
        if (rate != rate_) Flush();
        rate_ = rate;
        samples_.insert(samples_.end(), stereo, stereo + frames * 2);
    }
    void Flush() {
        if (samples_.empty()) return;
        const size_t frames = samples_.size() / 2;
        const pc::Time start = next_;
        next_ += static_cast<pc::Time>(frames) * pc::kSecond / rate_;
        if (gap_) ++stretch_;
        const bool taken = PageAudio(samples_.data(), frames, rate_,
                                     static_cast<double>(start) / pc::kSecond, stretch_) != 0;
        samples_.clear();
        if (taken && gap_ && clock_) clock_->SoundFrom(stretch_, start);
        gap_ = !taken;
    }
    // What is gathered is the old place's (a seek): it goes, and the sound after it is new.
    void Cut() {
        samples_.clear();
        gap_ = true;
    }

  private:
    WorkletClock* clock_;
    std::vector<float> samples_;
    uint32_t rate_ = 0;
    pc::Time next_ = 0;
    uint32_t stretch_ = 0;
    bool gap_ = true;
};

}  // namespace host::web
