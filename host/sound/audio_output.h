// Sound through the host's audio device: interleaved stereo floats at any rate, resampled for
// the device with libsoxr and handed to it from our own queue (sound_queue.h), which loses
// nothing and fades at every start and stop. The device's takes drive a clock (audio_clock.h)
// that tells where on the machine's time line the sound heard now is, for the picture to follow.
#pragma once

#include <SDL.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "host/sound/audio_clock.h"
#include "host/sound/resampler.h"
#include "host/sound/sound_output.h"
#include "host/sound/sound_queue.h"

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
    // Fades out what plays, lets the fade reach the listener, and closes the device.
    void Close();
    bool isOpen() const override { return device_ != 0; }
    int deviceRate() const { return spec_.freq; }
    // Frames the device takes at a time.
    int deviceBufferFrames() const { return spec_.samples; }

    // Queues `frames` stereo frames at `rate` Hz. Playback starts once a little is queued and
    // restarts the same way after running dry. Never blocks and never drops sound: the producer
    // keeps the queue short by waiting for the device (UnheardSeconds, WaitQueuedBelow).
    void Play(const float* stereo, size_t frames, uint32_t rate) override;
    // The sound played next is the machine's from machine time `t` on (a run's start, the place
    // after a seek).
    void MarkTime(pc::Time t);
    // The sound stops here for now (a pause): what is queued plays out and fades to silence.
    // Sound after it should come with MarkTime, since the resampler starts over.
    void FadeOutEnd();
    // What is queued goes, after a fade of a few milliseconds (a seek).
    void Clear();

    // Seconds of sound queued and not yet taken by the device.
    double QueuedSeconds() const;
    // Seconds of sound queued or in the device and not yet heard.
    double UnheardSeconds() const;
    // The machine time the listener hears now; none while silence plays.
    std::optional<pc::Time> Heard() const;
    // Sound is queued or on its way to the listener: the time line waits for it.
    bool soundDue() const;
    // Seconds since the device last took sound (-1: it never has): a device that stopped taking
    // cannot pace anything.
    double SecondsSinceTaken() const;

    // For producers faster than real time: sleep until at most `seconds` are queued.
    void WaitQueuedBelow(double seconds) const override;
    // End of the stream: queue what the resampler still holds and wait until it has played.
    void Drain() override;

    // Times the device ran dry while playing.
    uint64_t underruns() const { return underruns_; }

  private:
    static void Callback(void* self, Uint8* stream, int bytes);
    // Waits until the device's delay has passed after the queue emptied (at most `limitMs`).
    void WaitPlayedOut(int limitMs) const;

    const SdlAudio* sdl_ = nullptr;  // SDL's audio functions, once a device was asked for
    SDL_AudioDeviceID device_ = 0;
    SDL_AudioSpec spec_{};
    std::unique_ptr<Resampler> resampler_;
    std::vector<uint8_t> converted_;
    mutable std::mutex mutex_;  // guards queue_ and clock_, shared with the device's thread
    std::unique_ptr<SoundQueue> queue_;
    std::unique_ptr<AudioClock> clock_;
    std::atomic<uint64_t> underruns_{0};
};

}  // namespace host
