// Video files through an ffmpeg process: raw RGB24 frames on its standard input, encoded as
// H.264 (MP4) or lossless FFV1 (Matroska) at the VGA's exact frame rate or another; the sound is
// muxed in afterwards from a WAV file.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace host {

enum class VideoCodec {
    H264,  // MP4 with AAC sound: what players and video sites take
    Ffv1,  // Matroska with FLAC sound: lossless, for archives
};

class VideoEncoder {
  public:
    // The VGA's frame rate in the 25.175 MHz modes: 800 dots a line, 449 lines a frame.
    static constexpr const char* kFrameRate = "25175000/359200";

    VideoEncoder() = default;
    ~VideoEncoder();
    VideoEncoder(const VideoEncoder&) = delete;
    VideoEncoder& operator=(const VideoEncoder&) = delete;

    // Whether an ffmpeg executable is on the PATH.
    static bool Available();

    // Starts encoding frames of width x height at `frameRate` (ffmpeg's "N" or "N/D") to `path`
    // (video only: MP4 for H.264, Matroska for FFV1).
    bool Start(const std::filesystem::path& path, int width, int height, VideoCodec codec,
               const std::string& frameRate, std::string* error);
    // One frame of width x height x 3 bytes. False once ffmpeg has gone away.
    bool Write(const uint8_t* rgb);
    // Ends the stream and waits for ffmpeg; false if it failed.
    bool Finish(std::string* error);

    // Copies the video stream of `video` and the sound of `wav` (AAC for H.264, FLAC for
    // FFV1) into `out`.
    static bool Mux(const std::filesystem::path& video, const std::filesystem::path& wav,
                    const std::filesystem::path& out, VideoCodec codec, std::string* error);

  private:
    pid_t pid_ = -1;
    int pipe_ = -1;
    size_t frameBytes_ = 0;
};

// Runs a program (looked up on the PATH) with its standard output sent to /dev/null, and
// `stdinFd` (or /dev/null for -1) as its standard input. Returns its pid, or -1.
pid_t SpawnQuiet(const std::vector<std::string>& args, int stdinFd);
// Waits for a child; its exit code, or -1 if it did not exit normally.
int WaitChild(pid_t pid);

}  // namespace host
