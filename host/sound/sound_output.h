// A sound device as the headless code sees it: stereo floats in, played in real time. The live
// front-ends give the SDL one (AudioOutput); code that only feeds it needs no SDL.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace host {

class SoundOutput {
  public:
    virtual ~SoundOutput() = default;
    // Opens the device; false with the reason when there is none.
    virtual bool Open(std::string* error) = 0;
    virtual bool isOpen() const = 0;
    // Queues `frames` stereo frames at `rate` Hz; never blocks.
    virtual void Play(const float* stereo, size_t frames, uint32_t rate) = 0;
    // For producers faster than real time: sleep until at most `seconds` are queued.
    virtual void WaitQueuedBelow(double seconds) const = 0;
    // End of the stream: queue what is still held and wait until it has played.
    virtual void Drain() = 0;
};

}  // namespace host
