// RIFF WAVE files of 16-bit PCM.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

namespace host {

class WavWriter {
  public:
    static constexpr int kHeaderBytes = 44;

    WavWriter() = default;
    ~WavWriter() { Close(); }
    WavWriter(const WavWriter&) = delete;
    WavWriter& operator=(const WavWriter&) = delete;

    // Creates the file with a header for 16-bit samples; the sizes are filled in by Close.
    bool Open(const std::filesystem::path& path, int channels, int rate, std::string* error);
    // Interleaved little-endian 16-bit samples, whole sample frames.
    bool Write(const void* data, size_t bytes);
    // Patches the header's sizes and closes the file; false if anything failed on the way.
    bool Close();

    bool isOpen() const { return file_ != nullptr; }
    uint64_t dataBytes() const { return dataBytes_; }

  private:
    std::FILE* file_ = nullptr;
    uint64_t dataBytes_ = 0;
    int channels_ = 2;
    int rate_ = 44100;
    bool failed_ = false;
};

}  // namespace host
