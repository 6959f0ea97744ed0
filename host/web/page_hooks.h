// What the page's script (page.js) does for the machine, called from C++: the frame log, the
// count of frames, the sound, the standard output, and the sleep that hands the browser its turn.
#pragma once

#include <emscripten/em_macros.h>

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" {
void PageLog(const char* text, size_t length) EM_IMPORT(PageLog);
void PageFrame(uint32_t number) EM_IMPORT(PageFrame);
void PageAudio(const float* stereo, size_t frames, uint32_t rate) EM_IMPORT(PageAudio);
void PageOutput(const char* text, size_t length) EM_IMPORT(PageOutput);
// Sleeps `ms` milliseconds (0: a turn of the event loop), the browser running meanwhile.
void PageSleep(unsigned ms) EM_IMPORT(PageSleep);
}

namespace host::web {

// The card hands over short runs at every register access; the page gets them a frame at a time,
// cut where the card's rate changes.
class PageSound {
  public:
    void Add(const float* stereo, size_t frames, uint32_t rate) {
        if (rate != rate_) Flush();
        rate_ = rate;
        samples_.insert(samples_.end(), stereo, stereo + frames * 2);
    }
    void Flush() {
        if (!samples_.empty()) PageAudio(samples_.data(), samples_.size() / 2, rate_);
        samples_.clear();
    }

  private:
    std::vector<float> samples_;
    uint32_t rate_ = 0;
};

}  // namespace host::web
