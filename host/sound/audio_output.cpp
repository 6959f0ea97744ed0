#include "host/sound/audio_output.h"

#include <cstring>

#include "host/sound/library_noise.h"
#include "host/sound/sdl_audio.h"
#include "pc/pacer.h"

namespace host {

namespace {
// What we ask the device for; SDL may give another rate, which the resampler then targets.
constexpr int kWantedRate = 48000;
// The device's buffer: about 11 ms at 48 kHz. The listener hears a frame two buffers after the
// device takes it (kServerBuffers), and the picture waits for what is heard, so the buffer is
// part of how late the picture answers a key too. Half of it (256 frames) gave dropouts through
// PulseAudio on a busy machine.
constexpr int kDeviceBufferFrames = 512;
// Queued before playback (re)starts: a start needs some sound in hand, since the machine makes
// its sound a video frame (14 ms) at a time.
constexpr double kStartSeconds = 0.03;
// Every start and stop fades over this long: short enough to be heard as a cut, long enough
// that the wave makes no step.
constexpr double kFadeSeconds = 0.004;
// Between the device taking a buffer and the listener hearing its first frame: SDL hands the
// buffer on while the one before it plays (one buffer, the size SDL reports), and SDL asks the
// sound server to hold one buffer's worth more (PulseAudio's target length; ALSA's two periods),
// so two buffers in all. Measured through PulseAudio with bench/av_sync.py: the sound of a
// frame heard 10.5 ms (512 frames) and 16 to 21 ms (1,024 frames) later than one buffer's delay
// alone puts it, and a pause's sound then going on that long after the picture stopped.
constexpr int kServerBuffers = 1;
// A producer that outruns a device taking nothing for this long has its newest sound dropped,
// so a stalled device cannot grow the queue without end.
constexpr double kQueueCeilingSeconds = 4.0;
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
    want.callback = &AudioOutput::Callback;
    want.userdata = this;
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
    const uint32_t rate = static_cast<uint32_t>(spec_.freq);
    {
        std::lock_guard lock(mutex_);
        queue_ = std::make_unique<SoundQueue>(rate, static_cast<int64_t>(kStartSeconds * rate),
                                              static_cast<int64_t>(kFadeSeconds * rate));
        clock_ = std::make_unique<AudioClock>(rate, int64_t{spec_.samples} * (1 + kServerBuffers));
    }
    // The device runs from now on, taking silence until the queue has enough to start.
    sdl_->PauseAudioDevice(device_, 0);
    return true;
}

void AudioOutput::Callback(void* self, Uint8* stream, int bytes) {
    auto* out = static_cast<AudioOutput*>(self);
    const size_t frames = static_cast<size_t>(bytes) / (2 * sizeof(float));
    std::lock_guard lock(out->mutex_);
    if (!out->queue_) {
        std::memset(stream, 0, static_cast<size_t>(bytes));
        return;
    }
    float* samples = reinterpret_cast<float*>(stream);
    const SoundQueue::Pulled p = out->queue_->Pull(samples, frames);
    out->clock_->Took(pc::SteadyNanoseconds(), static_cast<int64_t>(frames), p.timed, p.start);
    if (p.underrun) ++out->underruns_;
}

void AudioOutput::WaitPlayedOut(int limitMs) const {
    const int64_t until = pc::SteadyNanoseconds() + int64_t{limitMs} * 1'000'000;
    int64_t delayFrames = 0;
    while (pc::SteadyNanoseconds() < until) {
        {
            std::lock_guard lock(mutex_);
            delayFrames = clock_->delayFrames();
            if (queue_->queuedFrames() == 0) break;
        }
        sdl_->Delay(2);
    }
    // The last frames taken still pass through the device's buffer and the server.
    sdl_->Delay(static_cast<Uint32>(1000 * delayFrames / spec_.freq + 1));
}

void AudioOutput::Close() {
    if (!device_) return;
    // Closing mid-note: a fade, not a cut, and the fade heard before the device goes.
    Clear();
    WaitPlayedOut(200);
    sdl_->CloseAudioDevice(device_);
    device_ = 0;
    resampler_.reset();
    converted_.clear();
    {
        std::lock_guard lock(mutex_);
        queue_.reset();
        clock_.reset();
    }
    sdl_->QuitSubSystem(SDL_INIT_AUDIO);
}

void AudioOutput::Play(const float* stereo, size_t frames, uint32_t rate) {
    if (!device_) return;
    resampler_->Convert(stereo, frames, rate, converted_);
    if (converted_.empty()) return;
    std::lock_guard lock(mutex_);
    if (queue_->queuedFrames() < static_cast<int64_t>(kQueueCeilingSeconds * spec_.freq)) {
        queue_->Push(reinterpret_cast<const float*>(converted_.data()), converted_.size() / 8);
    }
    converted_.clear();
}

void AudioOutput::MarkTime(pc::Time t) {
    if (!device_) return;
    std::lock_guard lock(mutex_);
    queue_->MarkTime(t);
}

void AudioOutput::FadeOutEnd() {
    if (!device_) return;
    // The resampler holds the last milliseconds of its input back for its filter: they belong
    // before the stop too. Sound after the stop starts a fresh resampler.
    resampler_->Finish(converted_);
    std::lock_guard lock(mutex_);
    queue_->Push(reinterpret_cast<const float*>(converted_.data()), converted_.size() / 8);
    converted_.clear();
    queue_->FadeOutEnd();
}

void AudioOutput::Clear() {
    if (!device_) return;
    // What the resampler holds is the old place's sound too.
    resampler_ = std::make_unique<Resampler>(SampleFormat::F32, spec_.freq);
    converted_.clear();
    std::lock_guard lock(mutex_);
    queue_->Clear();
    clock_->Forget();
}

double AudioOutput::QueuedSeconds() const {
    if (!device_) return 0;
    std::lock_guard lock(mutex_);
    return static_cast<double>(queue_->queuedFrames()) / spec_.freq;
}

double AudioOutput::UnheardSeconds() const {
    if (!device_) return 0;
    std::lock_guard lock(mutex_);
    return static_cast<double>(queue_->queuedFrames() + clock_->Unplayed(pc::SteadyNanoseconds())) /
           spec_.freq;
}

std::optional<pc::Time> AudioOutput::Heard() const {
    if (!device_) return std::nullopt;
    std::lock_guard lock(mutex_);
    return clock_->Heard(pc::SteadyNanoseconds());
}

bool AudioOutput::soundDue() const {
    if (!device_) return false;
    std::lock_guard lock(mutex_);
    return queue_->queuedFrames() > 0;
}

double AudioOutput::SecondsSinceTaken() const {
    if (!device_) return -1;
    std::lock_guard lock(mutex_);
    const int64_t since = clock_->SinceTook(pc::SteadyNanoseconds());
    return since < 0 ? -1 : static_cast<double>(since) / 1e9;
}

void AudioOutput::WaitQueuedBelow(double seconds) const {
    while (device_ && QueuedSeconds() > seconds) sdl_->Delay(5);
}

void AudioOutput::Drain() {
    if (!device_) return;
    resampler_->Finish(converted_);
    {
        std::lock_guard lock(mutex_);
        queue_->Push(reinterpret_cast<const float*>(converted_.data()), converted_.size() / 8);
        // The end of the stream: it plays without waiting for more, and ends in a fade.
        queue_->FadeOutEnd();
    }
    converted_.clear();
    WaitQueuedBelow(0);
    WaitPlayedOut(500);
}

}  // namespace host
