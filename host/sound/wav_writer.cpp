/*
 * Streams 16-bit PCM into a WAV whose length is unknown until the end. Open writes a header with a
 * data size of zero, Write appends samples and counts them in dataBytes_, and Close goes back to
 * the start to write the real sizes over it. A failed write sets failed_, which stops later writes
 * and makes Close return false; reaching the size limit sets full_, which stops writes but is not
 * a failure.
 */
#include "host/sound/wav_writer.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace host {

namespace {

constexpr uint16_t kFormatPcm = 1;
constexpr int kBitsPerSample = 16;
// The RIFF size fields are 32 bits and count everything after the first 8 bytes.
constexpr uint64_t kMaxRiffBytes = 0xFFFFFFFFull - (WavWriter::kHeaderBytes - 8);

// Shifting the bytes out gives the little-endian order WAV needs whatever the host's own order.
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
    // The 36 is the rest of the 44-byte header after the first 8 bytes, which this field leaves
    // out.
    Put32(&h[4], 36 + dataBytes);
    std::memcpy(&h[8], "WAVE", 4);
    std::memcpy(&h[12], "fmt ", 4);
    Put32(&h[16], 16);  // size of the fmt chunk for PCM
    Put16(&h[20], kFormatPcm);
    Put16(&h[22], static_cast<uint16_t>(channels));
    Put32(&h[24], static_cast<uint32_t>(rate));
    // For 44,100 Hz stereo, blockAlign is 2 * 16 / 8 = 4, giving 176,400.
    Put32(&h[28], static_cast<uint32_t>(rate) * blockAlign);  // bytes per second
    Put16(&h[32], blockAlign);
    Put16(&h[34], kBitsPerSample);
    std::memcpy(&h[36], "data", 4);
    Put32(&h[40], dataBytes);
    return h;
}

}  // namespace

void WavWriter::Failed(const char* what) {
    // Only the first failure is kept. errno is read here, so call this straight after the call
    // that failed.
    if (failed_) return;
    failed_ = true;
    problem_ = path_ + ": " + what + ": " + std::strerror(errno);
}

bool WavWriter::Open(const std::filesystem::path& path, int channels, int rate,
                     std::string* error) {
    Close();
    path_ = path.string();
    file_ = std::fopen(path.c_str(), "wb");
    if (!file_) {
        if (error) *error = path_ + ": " + std::strerror(errno);
        return false;
    }
    dataBytes_ = 0;
    failed_ = false;
    full_ = false;
    problem_.clear();
    channels_ = channels;
    rate_ = rate;
    const auto h = Header(channels, rate, 0);
    if (std::fwrite(h.data(), 1, h.size(), file_) != h.size()) Failed("cannot write");
    return true;
}

bool WavWriter::Write(const void* data, size_t bytes) {
    if (!file_ || failed_ || full_) return false;
    const uint64_t frameBytes = static_cast<uint64_t>(channels_) * kBitsPerSample / 8;
    // Rounded down to a whole frame: for stereo, 4,294,967,259 becomes 4,294,967,256.
    const uint64_t limit = (limitBytes_ ? limitBytes_ : kMaxRiffBytes) / frameBytes * frameBytes;
    // Landing exactly on the limit does not set full_; the next nonempty write does, with nothing
    // more stored. dataBytes_ stays within the limit, so the subtraction cannot wrap.
    if (dataBytes_ + bytes > limit) {
        bytes = static_cast<size_t>(limit - dataBytes_);
        full_ = true;
        const double seconds = static_cast<double>(limit / frameBytes) / rate_;
        char line[160];
        std::snprintf(line, sizeof line,
                      ": the WAV is full (a RIFF file holds under 4 GiB), the sound stops after "
                      "%.0f s",
                      seconds);
        problem_ = path_ + line;
    }
    if (std::fwrite(data, 1, bytes, file_) != bytes) Failed("cannot write");
    dataBytes_ += bytes;
    return !failed_ && !full_;
}

bool WavWriter::Close() {
    if (!file_) return !failed_;
    // Buffered sound reaches the disk here, so a full disk shows before the header is patched.
    if (std::fflush(file_) != 0) Failed("cannot write");
    // The cast loses nothing, as Write keeps the count below the 32-bit maximum.
    const auto h = Header(channels_, rate_, static_cast<uint32_t>(dataBytes_));
    if (std::fseek(file_, 0, SEEK_SET) != 0 ||
        std::fwrite(h.data(), 1, h.size(), file_) != h.size()) {
        Failed("cannot write the header");
    }
    // Runs even after an earlier failure, so the file is released either way.
    if (std::fclose(file_) != 0) Failed("cannot write");
    file_ = nullptr;
    return !failed_;
}

}  // namespace host
