// Video files through ffmpeg processes: frames at the mode's own size, brought to the video's
// size and encoded as H.264 (MP4) or lossless FFV1 (Matroska) at the VGA's exact frame rate or
// another; the sound is muxed in at the end from a WAV file.
//
// Along an axis where the picture is a whole multiple of the frame, ffmpeg repeats the pixels
// (nearest-neighbour at a whole ratio: the same blocks our scaler makes, byte for byte); along
// any other axis our scaler does the sharp scaling before the frame leaves (or, for an exact
// archive, repeats the pixels by a fixed nearest-neighbour pattern). A mode 13h frame thus goes
// out as 192 KB rather than the picture's 6 to 25 MB.
//
// The video is encoded in segments, each by an ffmpeg process of its own that takes raw frames
// of one size: a segment ends when the frame's size changes or when it has its length. Several
// segments are encoded at once, each fed from a queue by a writer thread of its own (which does
// our part of the scaling), so that the encoders use every core while the machine runs ahead;
// at the end the segments are joined without coding them again, with the sound beside them.
#pragma once

#include <sys/types.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host/frames/picture_layout.h"
#include "host/frames/scaler.h"

namespace host {

// A chapter mark in the video: where it starts, in seconds from the video's first frame.
struct VideoChapter {
    double seconds = 0;
    std::string name;
};

enum class VideoCodec {
    H264,  // MP4 with AAC sound: what players and video sites take
    Ffv1,  // Matroska with FLAC sound: lossless, for archives
};

class VideoEncoder {
  public:
    // The VGA's frame rate in the 25.175 MHz modes: 800 dots a line, 449 lines a frame.
    static constexpr const char* kFrameRate = "25175000/359200";

    // How the work is shared out: segments of at most `segmentFrames` frames, `encoders` of them
    // encoded at once, each ffmpeg with `threads` threads.
    struct Plan {
        int encoders = 1;
        int segmentFrames = 0;  // 0: a segment ends only where the frame's size changes
        int threads = 1;
    };
    // The plan for a video of `video` pixels on `cores` cores.
    static Plan PlanFor(VideoCodec codec, Size video, int cores);

    VideoEncoder() = default;
    ~VideoEncoder();
    VideoEncoder(const VideoEncoder&) = delete;
    VideoEncoder& operator=(const VideoEncoder&) = delete;

    // Whether an ffmpeg executable is on the PATH.
    static bool Available();

    // The smallest size that holds every one of `modes` exactly: along each axis a multiple of
    // the largest mode's size in which each mode's pixels are whole blocks or, by a fixed
    // nearest-neighbour pattern, at least two wide. 720x400 for 320x200 and 720x400: mode 13h's
    // pixels 2, 2, 3 and 2 wide and two high, the text mode's one by one.
    static Size CommonSize(const std::vector<Size>& modes);
    // Whether H.264 at `video` and `framesPerSecond` needs a level past 5.2, where many hardware
    // decoders stop: more than 36,864 macroblocks a frame or 2,073,600 a second.
    static bool PastLevel52(Size video, double framesPerSecond);
    // Before Start: the shape the video's pixels are to be shown with (the sample aspect
    // ratio), width to height; 0 by 0 leaves them square.
    void SetPixelShape(int width, int height) { pixelShape_ = {width, height}; }
    // Before Start: along an axis where the video is no whole multiple of the frame, repeat
    // each pixel by nearest neighbour (Scaler::Nearest) rather than scale it sharply, so that
    // every pixel can be read back from the video exactly.
    void SetExactPixels(bool exact) { exact_ = exact; }
    // Before Save: the chapter marks the file gets (MP4 and Matroska both keep them), in order.
    void SetChapters(std::vector<VideoChapter> chapters) { chapters_ = std::move(chapters); }

    // Starts encoding a video of `video` pixels at `frameRate` (ffmpeg's "N" or "N/D"); its
    // segments go to `workDir`, which must exist. Every frame becomes the picture at `picture`
    // in the video frame, on black (the whole frame when it covers it). `plan` replaces the
    // machine's own (PlanFor) when given.
    bool Start(const std::filesystem::path& workDir, Size video, Rect picture, VideoCodec codec,
               const std::string& frameRate, std::string* error, const Plan* plan = nullptr);
    // One frame, RGB24 at its own size (rows without padding). False once an ffmpeg has gone away.
    bool Write(const uint8_t* rgb, Size frame);
    // The frame last written, once more.
    bool Repeat();

    // What leaves for ffmpeg for a frame of `frame` pixels: the frame's own size along the axes
    // where the picture is a whole multiple of it, the picture's size along the others.
    static Size SentSize(Size frame, Size picture);
    // Ends the stream and waits for every segment's ffmpeg; false if one failed.
    bool Finish(std::string* error);
    // After Finish: the segments joined into `out` (MP4 for H.264, Matroska for FFV1), with the
    // sound of `wav` (AAC for H.264, FLAC for FFV1) unless `wav` is empty.
    bool Save(const std::filesystem::path& wav, const std::filesystem::path& out,
              std::string* error);
    // The segments encoded (after Finish).
    size_t segments() const { return done_.size(); }

  private:
    using Picture = std::shared_ptr<const std::vector<uint8_t>>;
    struct Segment {
        pid_t pid = -1;
        int pipe = -1;
        Size frame, sent;
        std::filesystem::path file;
        int64_t frames = 0;  // written to its queue
        std::deque<Picture> queue;
        bool closed = false;  // no more frames will come
        std::thread writer;
    };

    bool Push(Picture picture, Size frame);
    // The segments, the sound and the chapters into `out`, which is made from nothing.
    bool Mux(const std::filesystem::path& wav, const std::filesystem::path& out,
             std::string* error);
    bool WriteChapters(const std::filesystem::path& path) const;
    double FrameSeconds(int64_t frames) const;  // at the video's frame rate
    bool Open(Size frame);
    void Close(Segment& s);
    bool Reap(Segment& s);  // waits for a closed segment's writer and ffmpeg; false if it failed
    void Feed(Segment* s);  // the writer thread: the queue's frames to the pipe

    std::filesystem::path workDir_;
    Size video_;
    Rect place_;
    VideoCodec codec_ = VideoCodec::H264;
    std::string frameRate_;
    Plan plan_;
    Size pixelShape_{};
    bool exact_ = false;
    std::vector<VideoChapter> chapters_;
    bool started_ = false;

    Picture last_;
    Size lastSize_;
    std::mutex mutex_;
    std::condition_variable changed_;
    size_t queuedBytes_ = 0;
    size_t budget_ = 0;
    bool failed_ = false;  // an ffmpeg stopped taking frames
    std::deque<std::unique_ptr<Segment>> running_;
    struct Done {
        std::filesystem::path file;
        int64_t frames;
    };
    std::vector<Done> done_;
    std::string problem_;
};

// ffmpeg's output options that tag a stream of `codec` with the colours its frames are coded
// in: the matrix, primaries, transfer and range, so a player need not guess them.
std::vector<std::string> ColourTags(VideoCodec codec);

// Runs a program (looked up on the PATH) with its standard output sent to /dev/null, and
// `stdinFd` (or /dev/null for -1) as its standard input. Returns its pid, or -1.
pid_t SpawnQuiet(const std::vector<std::string>& args, int stdinFd);
// Waits for a child; its exit code, or -1 if it did not exit normally.
int WaitChild(pid_t pid);

}  // namespace host
