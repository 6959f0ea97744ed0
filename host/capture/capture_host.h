// capture's headless host: it takes every frame, sample and byte of output of the run and sends
// each into the sinks asked for (frame log, PNGs, WAV, video, stems, the text dump), keeps the
// run's limits and the segment's bounds, and draws the progress line.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <future>
#include <string>
#include <string_view>
#include <vector>

#include "host/capture/capture_options.h"
#include "host/capture/capture_sinks.h"
#include "host/capture/idle_watch.h"
#include "host/capture/progress.h"
#include "host/capture/video_encoder.h"
#include "host/session/chapters.h"
#include "host/session/programs.h"
#include "host/session/replay.h"
#include "host/sound/resampler.h"
#include "host/sound/stems.h"
#include "host/sound/wav_writer.h"
#include "host/text/line_endings.h"
#include "pc/machine.h"

namespace host {

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point t);

// The chapters a video of frames `first` to `last` shows, from its first frame's time: the one
// under way at its start at 0, and those that begin on a frame it has after that.
std::vector<VideoChapter> ChaptersFrom(const ChapterTable& table, uint64_t first, uint64_t last);

// The headless host: every frame, sample and byte of output into the sinks asked for.
class CaptureHost : public pc::Host {
  public:
    // The outputs take frames `from` to `to` (0: to the end) of the run.
    CaptureHost(const CaptureOptions& o, std::FILE* out, std::FILE* err, uint64_t from = 1,
                uint64_t to = 0);

    bool Open(std::string* error);
    void Attach(pc::Machine& m);

    void FrameBegins(pc::Machine& m, uint64_t number) override;
    void FrameDone(const pc::Frame& f) override;
    void Audio(const float* stereo, size_t frames, uint32_t rate) override;
    void ChapterBegins(pc::Machine& m, std::string_view name) override { chapters_.Note(m, name); }
    void StandardOutput(std::string_view text) override;

    // After the run: the text screen, the sound's tail, the files closed, the video muxed.
    // False if any output failed.
    bool Finish(pc::Machine& m);

    ~CaptureHost() {
        // A count still running is not wanted any more; the future waits for it to stop.
        cancelCount_ = true;
    }

    // The progress line's total: the run's frames, counted on another thread by running the
    // program once more without pictures or sound (several hundred times real time), so the
    // line has it within moments.
    void CountFrames(const pc::Config& config, const Program& program);

    bool stopped() const { return stopped_ && !segmentEnded_; }
    // The run was ended because the program sat waiting for keys the script does not have.
    bool endedWaiting() const { return waited_; }
    bool reachedSegment() const { return gate_.open(); }
    const char* stopReason() const { return stopReason_; }
    uint64_t frames() const { return frames_; }
    const std::string& failure() const { return failure_; }
    double EmulatedSeconds() const {
        return machine_ ? static_cast<double>(machine_->Now()) / pc::kSecond : 0;
    }

  private:
    std::vector<VideoChapter> VideoChapters() const {
        return ChaptersFrom(chapters_, gate_.from(), frames_);
    }

    void Abort(const std::string& why);
    void EndSegment(uint64_t frame);
    bool Waiting(uint64_t frame);
    uint64_t WavBytesAt(pc::Time t) const;
    void CheckLimits(uint64_t frame);
    void ShowProgress(uint64_t frame);
    void WriteAudio();
    void Emit(const uint8_t* data, size_t size, uint64_t begin);
    void WriteTextDump(pc::Machine& m);

    const CaptureOptions& o_;
    std::FILE* out_;
    std::FILE* err_;
    pc::Machine* machine_ = nullptr;
    KeyFeeder keys_;
    IdleWatch idle_;
    bool waitingSeen_ = false;
    bool waited_ = false;
    LineEndings lineEndings_;

    // The card's sound, resampled once for the WAV and the video.
    Resampler resampler_;
    std::vector<uint8_t> converted_;
    uint64_t audioBytes_ = 0;       // the run's resampled sound so far
    uint64_t audioLimitBytes_ = 0;  // after a stop: where the sound ends
    uint64_t soundFromBytes_ = 0;   // where the segment's sound begins
    std::vector<uint8_t> held_;     // sound made before the segment, from byte heldFrom_
    uint64_t heldFrom_ = 0;

    FrameLogSink framesLog_;
    PngSink png_;
    WavWriter wav_;
    VideoSink video_;
    bool videoOn_ = false;
    ReplayGate gate_;
    uint64_t to_;
    bool segmentEnded_ = false;
    uint64_t quitAt_ = 0;  // after the segment's end: the frame that stops the run
    StemWriter stems_;
    bool stemsOn_ = false;

    Clock::time_point start_ = Clock::now();
    ProgressPacer pacer_;
    bool progress_ = false;
    std::atomic<bool> cancelCount_{false};
    std::future<uint64_t> count_;  // declared after what it reads, so it ends first
    uint64_t total_ = 0;
    bool progressShown_ = false;
    uint64_t frames_ = 0;
    ChapterTable chapters_;  // as the run passes them
    bool stopped_ = false;   // the run is being ended (limit, interruption, the segment's end)
    const char* stopReason_ = "";
    bool failed_ = false;
    std::string failure_;
};

}  // namespace host
