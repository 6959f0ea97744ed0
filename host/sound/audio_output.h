// Sound through the host's audio device: interleaved stereo floats at any rate, resampled for
// the device with SDL's audio stream and queued to it.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/sound/resampler.h"
#include "host/sound/sound_output.h"

namespace host {

struct SdlAudio;

class AudioOutput : public SoundOutput {
  public:
    AudioOutput() = default;
    ~AudioOutput() { Close(); }
    AudioOutput(const AudioOutput&) = delete;
    AudioOutput& operator=(const AudioOutput&) = delete;

    // Opens the default sound device (initialising SDL's audio subsystem). False with SDL's
    // reason when there is none; Play then does nothing.
    bool Open(std::string* error) override;
    void Close();
    bool isOpen() const override { return device_ != 0; }
    int deviceRate() const { return spec_.freq; }

    // Queues `frames` stereo frames at `rate` Hz. Playback starts once a little is queued and
    // restarts the same way after running dry, so a late start or a stall costs one gap instead
    // of a crackle. Never blocks: a producer that runs ahead of the device by more than the
    // latency limit loses the excess.
    void Play(const float* stereo, size_t frames, uint32_t rate) override;
    // Seconds of sound queued and not yet played.
    double QueuedSeconds() const;
    // For producers faster than real time: sleep until at most `seconds` are queued.
    void WaitQueuedBelow(double seconds) const override;
    // End of the stream: queue what the resampler still holds and wait until it has played.
    void Drain() override;

    void SetLatencyLimit(double seconds) { latencyLimit_ = seconds; }
    // Times the device ran dry while playing.
    uint64_t underruns() const { return underruns_; }

  private:
    void Queue();

    const SdlAudio* sdl_ = nullptr;  // SDL's audio functions, once a device was asked for
    SDL_AudioDeviceID device_ = 0;
    SDL_AudioSpec spec_{};
    std::unique_ptr<Resampler> resampler_;
    std::vector<uint8_t> converted_;
    bool playing_ = false;
    uint64_t underruns_ = 0;
    double latencyLimit_ = 0.25;
    static constexpr double kStartSeconds = 0.05;  // queued before playback (re)starts
};

}  // namespace host
