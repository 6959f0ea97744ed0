#include "host/sound/wav_writer.h"

#include <array>
#include <cerrno>
#include <cstring>

namespace host {

namespace {

constexpr uint16_t kFormatPcm = 1;
constexpr int kBitsPerSample = 16;
// The RIFF size fields are 32 bits; a longer stream is cut there rather than wrapped.
constexpr uint64_t kMaxDataBytes = 0xFFFFFFFFull - (WavWriter::kHeaderBytes - 8);

void Put16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

void Put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

std::array<uint8_t, WavWriter::kHeaderBytes> Header(int channels, int rate, uint32_t dataBytes) {
    std::array<uint8_t, WavWriter::kHeaderBytes> h{};
    const uint16_t blockAlign = static_cast<uint16_t>(channels * kBitsPerSample / 8);
    std::memcpy(&h[0], "RIFF", 4);
    Put32(&h[4], 36 + dataBytes);
    std::memcpy(&h[8], "WAVE", 4);
    std::memcpy(&h[12], "fmt ", 4);
    Put32(&h[16], 16);  // size of the fmt chunk for PCM
    Put16(&h[20], kFormatPcm);
    Put16(&h[22], static_cast<uint16_t>(channels));
    Put32(&h[24], static_cast<uint32_t>(rate));
    Put32(&h[28], static_cast<uint32_t>(rate) * blockAlign);  // bytes per second
    Put16(&h[32], blockAlign);
    Put16(&h[34], kBitsPerSample);
    std::memcpy(&h[36], "data", 4);
    Put32(&h[40], dataBytes);
    return h;
}

}  // namespace

bool WavWriter::Open(const std::filesystem::path& path, int channels, int rate,
                     std::string* error) {
    Close();
    file_ = std::fopen(path.c_str(), "wb");
    if (!file_) {
        if (error) *error = path.string() + ": " + std::strerror(errno);
        return false;
    }
    dataBytes_ = 0;
    failed_ = false;
    channels_ = channels;
    rate_ = rate;
    const auto h = Header(channels, rate, 0);
    if (std::fwrite(h.data(), 1, h.size(), file_) != h.size()) failed_ = true;
    return true;
}

bool WavWriter::Write(const void* data, size_t bytes) {
    if (!file_ || failed_) return false;
    if (dataBytes_ + bytes > kMaxDataBytes) bytes = static_cast<size_t>(kMaxDataBytes - dataBytes_);
    if (std::fwrite(data, 1, bytes, file_) != bytes) failed_ = true;
    dataBytes_ += bytes;
    return !failed_;
}

bool WavWriter::Close() {
    if (!file_) return !failed_;
    const auto h = Header(channels_, rate_, static_cast<uint32_t>(dataBytes_));
    if (std::fseek(file_, 0, SEEK_SET) != 0 ||
        std::fwrite(h.data(), 1, h.size(), file_) != h.size()) {
        failed_ = true;
    }
    if (std::fclose(file_) != 0) failed_ = true;
    file_ = nullptr;
    return !failed_;
}

}  // namespace host
