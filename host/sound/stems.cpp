/*
 * Splits the sound into one WAV per voice, each with its own resampler, all kept in step. Voices
 * takes a block at a time: a voice's first nonzero sample makes Begin open its file and replay
 * history_ as silence, and from then on each block passes through the shape, the resampler and
 * Take, which writes up to the byte limit. The first failure text stays in failure_, and Finish,
 * after draining and closing, deletes the set if there is one. Open comes first: without a folder
 * Voices and Finish do nothing.
 */
#include "host/sound/stems.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <system_error>

namespace host {

namespace {

// Silence is fed to a late voice's resampler in pieces this long.
constexpr size_t kSilenceFrames = 4096;

bool Heard(const float* share, size_t frames) {
    return share && std::any_of(share, share + 2 * frames, [](float v) { return v != 0.0f; });
}

}  // namespace

bool StemWriter::Open(const std::filesystem::path& dir, std::string* error) {
    std::error_code ec;
    if (!std::filesystem::is_directory(dir, ec)) {
        std::filesystem::create_directory(dir, ec);
        if (ec) {
            if (error) *error = "--stems " + dir.string() + ": " + ec.message();
            return false;
        }
    }
    dir_ = dir;
    return true;
}

std::string StemWriter::FileName(int voice) {
    char name[16];
    std::snprintf(name, sizeof name, "voice-%02d.wav", voice);
    return name;
}

const float* StemWriter::Silence(size_t frames) {
    if (silence_.size() < 2 * frames) silence_.assign(2 * frames, 0.0f);
    return silence_.data();
}

// A voice not heard yet costs nothing: its stem so far is silence, which the resampler turns
// into silence of the length the others have, once the voice has something to say.
void StemWriter::Voices(const float* const* voices, size_t frames, uint32_t rate) {
    if (dir_.empty()) return;
    for (int n = 0; n < pc::Ultrasound::kVoiceCount; ++n) {
        Stem& s = stems_[static_cast<size_t>(n)];
        if (s.failed) continue;
        if (!s.resampler) {
            if (!Heard(voices[n], frames)) continue;
            Begin(n, s);
            if (s.failed) continue;
        }
        converted_.clear();
        // A begun voice with no share in this block is still fed zeros, so its stem keeps the
        // length of the others. The shape is skipped for it, since a linear one leaves silence as
        // it is.
        const float* share = voices[n] ? voices[n] : Silence(frames);
        if (shape_ && voices[n]) {
            // Shaped in a copy, as the caller's samples are const.
            shaped_.assign(share, share + 2 * frames);
            shape_(shaped_.data(), frames);
            share = shaped_.data();
        }
        if (!s.resampler->Convert(share, frames, rate, converted_) && failure_.empty()) {
            failure_ = "the stems' resampler failed";
        }
        Take(s, converted_);
    }
    // Added after the loop, so a voice begun in this block replays only the blocks before it; the
    // current one is converted above. Blocks at one rate merge: 100 and then 50 frames become one
    // run of 150.
    if (!history_.empty() && history_.back().rate == rate) {
        history_.back().frames += frames;
    } else {
        history_.push_back({rate, frames});
    }
}

void StemWriter::Begin(int voice, Stem& s) {
    std::string why;
    if (!s.wav.Open(dir_ / FileName(voice), 2, rate_, &why)) {
        if (failure_.empty()) failure_ = why;  // the file and the reason
        s.failed = true;
        return;
    }
    s.resampler = std::make_unique<Resampler>(SampleFormat::S16, rate_, batchFrames_);
    const float* silence = Silence(kSilenceFrames);
    for (const Segment& segment : history_) {
        // A run of 10,000 frames goes in as 4096, 4096 and 1808.
        for (uint64_t left = segment.frames; left > 0;) {
            const size_t n = static_cast<size_t>(std::min<uint64_t>(left, kSilenceFrames));
            converted_.clear();
            s.resampler->Convert(silence, n, segment.rate, converted_);
            Take(s, converted_);
            left -= n;
        }
    }
}

void StemWriter::Take(Stem& s, const std::vector<uint8_t>& converted) {
    // A limit already passed leaves no room instead of wrapping below zero. With a limit of 1000
    // and 900 bytes taken, a batch of 400 is cut to 100.
    const uint64_t room = limit_ > s.bytes ? limit_ - s.bytes : 0;
    const size_t size = static_cast<size_t>(std::min<uint64_t>(converted.size(), room));
    if (size == 0) return;
    if (!s.wav.Write(converted.data(), size) && failure_.empty()) failure_ = s.wav.problem();
    s.bytes += size;
}

void StemWriter::Limit(uint64_t bytes) {
    limit_ = bytes;
}

bool StemWriter::Finish(std::string* error) {
    if (dir_.empty()) return true;
    for (int n = 0; n < pc::Ultrasound::kVoiceCount; ++n) {
        Stem& s = stems_[static_cast<size_t>(n)];
        if (!s.resampler) continue;
        converted_.clear();
        s.resampler->Finish(converted_);
        Take(s, converted_);
        if (!s.wav.Close() && failure_.empty()) failure_ = s.wav.problem();
    }
    // A set of stems that stopped short is not the mix taken apart: rather none than stems of
    // different lengths, or empty ones, that look whole.
    if (!failure_.empty()) {
        int removed = 0;
        for (int n = 0; n < pc::Ultrasound::kVoiceCount; ++n) {
            if (!stems_[static_cast<size_t>(n)].resampler) continue;
            std::error_code ec;
            if (std::filesystem::remove(dir_ / FileName(n), ec)) ++removed;
        }
        if (removed > 0) {
            failure_ += removed == 1
                            ? "; the stem written is removed"
                            : "; the " + std::to_string(removed) + " stems written are removed";
        }
    }
    // Cleared only now, as the removal needs the path; from here on Voices and a second Finish
    // return at once.
    dir_.clear();
    if (!failure_.empty() && error) *error = "--stems: " + failure_;
    return failure_.empty();
}

std::vector<int> StemWriter::sounded() const {
    std::vector<int> voices;
    for (int n = 0; n < pc::Ultrasound::kVoiceCount; ++n) {
        if (stems_[static_cast<size_t>(n)].resampler) voices.push_back(n);
    }
    return voices;
}

}  // namespace host
