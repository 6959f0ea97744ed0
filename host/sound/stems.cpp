#include "host/sound/stems.h"

#include <algorithm>
#include <cstdio>
#include <system_error>

namespace host {

namespace {

bool AllZero(const uint8_t* bytes, size_t size) {
    return std::all_of(bytes, bytes + size, [](uint8_t b) { return b == 0; });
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
    for (Stem& s : stems_) {
        s.resampler = std::make_unique<Resampler>(SampleFormat::S16, rate_, batchFrames_);
    }
    return true;
}

std::string StemWriter::FileName(int voice) {
    char name[16];
    std::snprintf(name, sizeof name, "voice-%02d.wav", voice);
    return name;
}

void StemWriter::Voices(const float* const* voices, size_t frames, uint32_t rate) {
    if (dir_.empty()) return;
    if (silence_.size() < 2 * frames) silence_.assign(2 * frames, 0.0f);
    for (int n = 0; n < pc::Ultrasound::kVoiceCount; ++n) {
        Stem& s = stems_[static_cast<size_t>(n)];
        // A silent voice goes through its resampler all the same, so that every stem has the
        // main WAV's timing, whatever the rate did meanwhile.
        converted_.clear();
        const float* share = voices[n] ? voices[n] : silence_.data();
        if (!s.resampler->Convert(share, frames, rate, converted_) && failure_.empty()) {
            failure_ = "the stems' resampler failed";
        }
        Take(n, s, converted_);
    }
}

// Until a voice is first heard, its stem is only counted; then it is written, from a run of
// silence as long as what was counted.
void StemWriter::Take(int voice, Stem& s, const std::vector<uint8_t>& converted) {
    const uint64_t room = limit_ > s.bytes ? limit_ - s.bytes : 0;
    const size_t size = static_cast<size_t>(std::min<uint64_t>(converted.size(), room));
    if (size == 0) return;
    if (!s.sounding) {
        if (s.failed || AllZero(converted.data(), size)) {
            s.bytes += size;
            return;
        }
        const auto path = dir_ / FileName(voice);
        std::string why;
        if (!s.wav.Open(path, 2, rate_, &why)) {
            if (failure_.empty()) failure_ = why;
            s.failed = true;
            s.bytes += size;
            return;
        }
        s.sounding = true;
        const std::vector<uint8_t> zeros(64 * 1024, 0);
        for (uint64_t left = s.bytes; left > 0;) {
            const size_t n = static_cast<size_t>(std::min<uint64_t>(left, zeros.size()));
            s.wav.Write(zeros.data(), n);
            left -= n;
        }
    }
    s.wav.Write(converted.data(), size);
    s.bytes += size;
}

void StemWriter::Limit(uint64_t bytes) {
    limit_ = bytes;
}

bool StemWriter::Finish(std::string* error) {
    if (dir_.empty()) return true;
    for (int n = 0; n < pc::Ultrasound::kVoiceCount; ++n) {
        Stem& s = stems_[static_cast<size_t>(n)];
        converted_.clear();
        s.resampler->Finish(converted_);
        Take(n, s, converted_);
        if (s.wav.isOpen() && !s.wav.Close() && failure_.empty()) {
            failure_ = "cannot write " + (dir_ / FileName(n)).string();
        }
    }
    dir_.clear();
    if (!failure_.empty() && error) *error = failure_;
    return failure_.empty();
}

std::vector<int> StemWriter::sounded() const {
    std::vector<int> voices;
    for (int n = 0; n < pc::Ultrasound::kVoiceCount; ++n) {
        if (stems_[static_cast<size_t>(n)].sounding) voices.push_back(n);
    }
    return voices;
}

}  // namespace host
