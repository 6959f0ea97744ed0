// Video files through an ffmpeg process: frames at the mode's own size on its standard input,
// brought to the video's size and encoded as H.264 (MP4) or lossless FFV1 (Matroska) at the VGA's
// exact frame rate or another; the sound is muxed in afterwards from a WAV file.
//
// Along an axis where the picture is a whole multiple of the frame, ffmpeg repeats the pixels
// (nearest-neighbour at a whole ratio: the same blocks our scaler makes, byte for byte); along
// any other axis our scaler does the sharp scaling before the frame leaves. A mode 13h frame
// thus goes out as 192 KB rather than the picture's 6 to 25 MB, and the pipe, which carried
// every byte of the picture, stops being what the export waits for.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "host/frames/picture_layout.h"
#include "host/frames/scaler.h"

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

    // Starts encoding a video of `video` pixels at `frameRate` (ffmpeg's "N" or "N/D") to `path`
    // (video only: MP4 for H.264, Matroska for FFV1). Every frame becomes the picture at
    // `picture` in the video frame, on black (the whole frame when it covers it).
    bool Start(const std::filesystem::path& path, Size video, Rect picture, VideoCodec codec,
               const std::string& frameRate, std::string* error);
    // One frame, RGB24 at its own size (rows without padding). False once ffmpeg has gone away.
    bool Write(const uint8_t* rgb, Size frame);
    // The frame last written, once more.
    bool Repeat();

    // What leaves for ffmpeg for a frame of `frame` pixels: the frame's own size along the axes
    // where the picture is a whole multiple of it, the picture's size along the others.
    static Size SentSize(Size frame, Size picture);
    // Ends the stream and waits for ffmpeg; false if it failed.
    bool Finish(std::string* error);

    // Copies the video stream of `video` and the sound of `wav` (AAC for H.264, FLAC for
    // FFV1) into `out`.
    static bool Mux(const std::filesystem::path& video, const std::filesystem::path& wav,
                    const std::filesystem::path& out, VideoCodec codec, std::string* error);

  private:
    bool Send(const uint8_t* data, size_t bytes);

    pid_t pid_ = -1;
    int pipe_ = -1;
    Size picture_;
    Scaler scaler_;
    // The last frame as it went out: a PPM header, then the pixels.
    std::vector<uint8_t> packet_;
    std::vector<uint8_t> scaled_;
};

// Runs a program (looked up on the PATH) with its standard output sent to /dev/null, and
// `stdinFd` (or /dev/null for -1) as its standard input. Returns its pid, or -1.
pid_t SpawnQuiet(const std::vector<std::string>& args, int stdinFd);
// Waits for a child; its exit code, or -1 if it did not exit normally.
int WaitChild(pid_t pid);

}  // namespace host
