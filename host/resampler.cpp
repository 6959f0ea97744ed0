/*
 * Feeds card sound through one SDL stream, made on first use and replaced when the input rate
 * changes, and appends the converted bytes to the caller's vector. Finish has to follow the last
 * Convert, or the tail still held in the stream is lost.
 */
#include "host/resampler.h"

namespace host {

Resampler::~Resampler() {
    if (stream_) SDL_FreeAudioStream(stream_);
}

void Resampler::Drain(std::vector<uint8_t>& out) {
    const int available = SDL_AudioStreamAvailable(stream_);
    if (available <= 0) return;
    const size_t at = out.size();
    // Grown by what SDL reports, then trimmed to what it gave, so a failed read (-1) leaves `out`
    // as it was.
    out.resize(at + static_cast<size_t>(available));
    const int got = SDL_AudioStreamGet(stream_, out.data() + at, available);
    out.resize(at + static_cast<size_t>(got > 0 ? got : 0));
}

bool Resampler::Convert(const float* stereo, size_t frames, uint32_t inputRate,
                        std::vector<uint8_t>& out) {
    if (frames == 0 || inputRate == 0) return true;
    // Finish also clears stream_, so the next test opens one at the new rate.
    if (stream_ && inputRate != inputRate_) Finish(out);
    if (!stream_) {
        stream_ =
            SDL_NewAudioStream(AUDIO_F32SYS, 2, static_cast<int>(inputRate), format_, 2, rate_);
        if (!stream_) return false;
        inputRate_ = inputRate;
    }
    if (SDL_AudioStreamPut(stream_, stereo, static_cast<int>(frames * 2 * sizeof(float))) != 0) {
        return false;
    }
    Drain(out);
    return true;
}

void Resampler::Finish(std::vector<uint8_t>& out) {
    if (!stream_) return;
    SDL_AudioStreamFlush(stream_);
    Drain(out);
    SDL_FreeAudioStream(stream_);
    stream_ = nullptr;
    inputRate_ = 0;
}

}  // namespace host
