#include "host/sound/audio_output.h"

#include "host/sound/library_noise.h"
#include "host/sound/sdl_audio.h"

namespace host {

namespace {
// What we ask the device for; SDL may give another rate, which the resampler then targets.
constexpr int kWantedRate = 48000;
constexpr int kDeviceBufferFrames = 1024;  // about 21 ms at 48 kHz
}  // namespace

bool AudioOutput::Open(std::string* error) {
    Close();
    // Without a device the caller says so in one line; the sound libraries' own lines stay away.
    SilenceAlsaErrors();
    sdl_ = LoadSdlAudio(error);
    if (!sdl_) return false;
    SDL_AudioSpec want{};
    want.freq = kWantedRate;
    want.format = AUDIO_F32SYS;
    want.channels = 2;
    want.samples = kDeviceBufferFrames;
    {
        LibraryNoiseMuted muted;
        if (sdl_->InitSubSystem(SDL_INIT_AUDIO) != 0) {
            if (error) *error = sdl_->GetError();
            return false;
        }
        device_ =
            sdl_->OpenAudioDevice(nullptr, 0, &want, &spec_, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
    }
    if (device_ == 0) {
        if (error) *error = sdl_->GetError();
        sdl_->QuitSubSystem(SDL_INIT_AUDIO);
        return false;
    }
    resampler_ = std::make_unique<Resampler>(SampleFormat::F32, spec_.freq);
    playing_ = false;
    return true;
}

void AudioOutput::Close() {
    if (!device_) return;
    sdl_->CloseAudioDevice(device_);
    device_ = 0;
    resampler_.reset();
    converted_.clear();
    sdl_->QuitSubSystem(SDL_INIT_AUDIO);
}

double AudioOutput::QueuedSeconds() const {
    if (!device_) return 0;
    return static_cast<double>(sdl_->GetQueuedAudioSize(device_)) /
           (static_cast<double>(spec_.freq) * resampler_->frameBytes());
}

void AudioOutput::Queue() {
    if (converted_.empty()) return;
    const double queued = QueuedSeconds();
    if (playing_ && queued == 0) {
        // Ran dry: gather a little again before playing on.
        sdl_->PauseAudioDevice(device_, 1);
        playing_ = false;
        ++underruns_;
    }
    if (queued < latencyLimit_) {
        sdl_->QueueAudio(device_, converted_.data(), static_cast<Uint32>(converted_.size()));
    }
    converted_.clear();
    if (!playing_ && QueuedSeconds() >= kStartSeconds) {
        sdl_->PauseAudioDevice(device_, 0);
        playing_ = true;
    }
}

void AudioOutput::Play(const float* stereo, size_t frames, uint32_t rate) {
    if (!device_) return;
    resampler_->Convert(stereo, frames, rate, converted_);
    Queue();
}

void AudioOutput::WaitQueuedBelow(double seconds) const {
    while (device_ && QueuedSeconds() > seconds) sdl_->Delay(5);
}

void AudioOutput::Drain() {
    if (!device_) return;
    resampler_->Finish(converted_);
    if (!converted_.empty()) {
        sdl_->QueueAudio(device_, converted_.data(), static_cast<Uint32>(converted_.size()));
        converted_.clear();
    }
    if (!playing_ && QueuedSeconds() > 0) {
        sdl_->PauseAudioDevice(device_, 0);
        playing_ = true;
    }
    WaitQueuedBelow(0);
    // The device still plays its last buffer after the queue has gone into it.
    sdl_->Delay(static_cast<Uint32>(1000 * spec_.samples / spec_.freq + 1));
}

}  // namespace host
