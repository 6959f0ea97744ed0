// RIFF WAVE files of 16-bit PCM.
//
// A RIFF file's sizes are 32 bits, so its sound ends short of 4 GiB (6 h 45 min of 44,100 Hz
// stereo). A longer stream is stopped there on a whole frame and the write reports it, so the
// caller ends the run with a warning and a failing exit code: every file stays a plain 44-byte
// header WAV that any tool reads, rather than an RF64 file that few do, for a length no run of
// these programs comes near.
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
    // Interleaved little-endian 16-bit samples, whole sample frames. False once a write failed
    // or the file is full: what fits of `data` (whole frames) is written, the rest dropped.
    bool Write(const void* data, size_t bytes);
    // Patches the header's sizes and closes the file; false if a write failed on the way. A
    // full file is closed properly and is no failure here.
    bool Close();

    bool isOpen() const { return file_ != nullptr; }
    uint64_t dataBytes() const { return dataBytes_; }
    // The sound reached the file's limit and the rest was dropped.
    bool full() const { return full_; }
    // What went wrong, in one line naming the file: a failed write or the limit reached.
    const std::string& problem() const { return problem_; }

    // A smaller limit than the RIFF one, for tests (0: the RIFF one); set before Open.
    void SetLimitBytes(uint64_t bytes) { limitBytes_ = bytes; }

  private:
    std::FILE* file_ = nullptr;
    uint64_t dataBytes_ = 0;
    int channels_ = 2;
    int rate_ = 44100;
    bool failed_ = false;
    bool full_ = false;
    uint64_t limitBytes_ = 0;
    std::string path_;
    std::string problem_;

    void Failed(const char* what);
};

}  // namespace host
