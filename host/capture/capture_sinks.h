// capture's outputs, one small sink each, fed by its host with the frames and the sound of the
// run: the frame log, the PNGs, the video. Each says false with the reason when its file fails;
// the host then ends the run and reports the first reason. (The WAV is a WavWriter fed with the
// resampled sound.)
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "host/capture/capture_options.h"
#include "host/capture/video_encoder.h"
#include "host/frames/frame_crc.h"
#include "host/frames/frame_picker.h"
#include "host/frames/scaler.h"
#include "host/sound/wav_writer.h"
#include "pc/machine.h"

namespace host {

// The folder temporary files go in: TMPDIR, or /tmp when it is unset or empty.
std::filesystem::path TemporaryFolder();

// Where a file named on the command line goes.
std::filesystem::path UnderOut(const CaptureOptions& o, const std::filesystem::path& p);

// --frames-log: one line per frame, written in blocks of whole lines. The first write that
// fails ends the log at the last whole line before it and says why, with the path: a full disk
// is found while the run goes on, and the log never ends in half a line.
class FrameLogSink {
  public:
    FrameLogSink() = default;
    ~FrameLogSink();
    FrameLogSink(const FrameLogSink&) = delete;
    FrameLogSink& operator=(const FrameLogSink&) = delete;

    bool Open(const std::filesystem::path& path, std::string* error);
    bool isOpen() const { return fd_ >= 0; }
    // False with the reason once the file cannot take the lines.
    bool Frame(const pc::Frame& f, std::string* error);
    bool Close(std::string* error);

  private:
    bool Flush(std::string* error);

    int fd_ = -1;
    std::filesystem::path path_;
    std::string pending_;  // whole lines not yet written
    bool failed_ = false;
    FrameCrc crc_;  // made row by row
};

// --png, at the size --png-size or --png-window gives.
class PngSink {
  public:
    explicit PngSink(const CaptureOptions& o) : o_(o) {}
    bool Frame(const pc::Frame& f, std::string* error);

  private:
    const CaptureOptions& o_;
    Scaler scaler_;
    std::vector<uint8_t> scaled_;
};

// --video: the frames at one size through ffmpeg, at the VGA's rate or as a display at
// --video-rate shows them, and the sound beside them in a WAV muxed in at the end.
class VideoSink {
  public:
    explicit VideoSink(const CaptureOptions& o) : o_(o) {}
    ~VideoSink();
    VideoSink(const VideoSink&) = delete;
    VideoSink& operator=(const VideoSink&) = delete;
    bool Open(std::string* error);
    // Frame `f`, finished at machine time `t`.
    bool Frame(const pc::Frame& f, int64_t t, std::string* error);
    // False when the sound's temporary file cannot take it (soundProblem says why).
    bool Sound(const uint8_t* bytes, size_t size) { return wav_.Write(bytes, size); }
    const std::string& soundProblem() const { return wav_.problem(); }
    // After the run: the last frames, then the streams muxed into the file asked for. With
    // `failed` (the run ended on another output's failure) no more frames are encoded.
    bool Finish(bool failed, std::string* error);
    // Before Finish: the chapter marks of the video.
    void SetChapters(std::vector<VideoChapter> chapters) {
        video_.SetChapters(std::move(chapters));
    }

  private:
    bool Encode(const uint8_t* rgb, int width, int height, std::string* error);
    // The video frames due before `t`: all show the frame held, which was whole by then.
    bool TicksBefore(int64_t t, std::string* error);

    const CaptureOptions& o_;
    VideoEncoder video_;
    WavWriter wav_;
    void RemoveTemporaries();
    std::filesystem::path tempDir_, audioTemp_;
    // --video-rate: the refreshes of a display at that rate, and the frame they show.
    FramePicker picker_;
    pc::Frame held_;
    int64_t heldTime_ = 0;
    int64_t tickOrigin_ = 0;
    int64_t nextTick_ = 0;
    uint64_t encodedFrame_ = 0;
};

}  // namespace host
