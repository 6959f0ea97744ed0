// The headless host's work: each frame into the frame log, the PNGs and the video, the card's
// sound resampled once into the WAV and the video and cut to the segment, the run's limits and
// signals, the progress line, and the files finished after the run.
#include "host/capture/capture_host.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

#include "host/session/signals.h"
#include "host/text/text_screen.h"

namespace host {

namespace {

constexpr int kWavRate = 44100;
constexpr size_t kAudioBatchFrames = 16384;  // the card's output resampled in batches this long
// Frames the run goes on for after a segment's end (0.57 s), so that its sound's tail is whole.
constexpr uint64_t kFramesPastSegment = 40;
constexpr const char* kWaitingReason =
    "the program sat 30 s waiting for a key, and the key script has none left";
static_assert(IdleWatch::kSeconds == 30, "kWaitingReason names the time");

}  // namespace

double SecondsSince(Clock::time_point t) {
    return std::chrono::duration<double>(Clock::now() - t).count();
}

std::vector<VideoChapter> ChaptersFrom(const ChapterTable& table, uint64_t first, uint64_t last) {
    std::vector<VideoChapter> marks;
    const double frameSeconds = 359200.0 / 25175000.0;  // the VGA's frame
    for (const Chapter& c : table.chapters()) {
        if (c.firstFrame > last) break;
        const double at =
            c.firstFrame <= first ? 0 : static_cast<double>(c.firstFrame - first) * frameSeconds;
        if (!marks.empty() && marks.back().seconds >= at) marks.pop_back();
        marks.push_back({at, c.name});
    }
    return marks;
}

CaptureHost::CaptureHost(const CaptureOptions& o, std::FILE* out, std::FILE* err, uint64_t from,
                         uint64_t to)
    : o_(o),
      out_(out),
      err_(err),
      keys_(o.keys),
      idle_(o.keys),
      resampler_(SampleFormat::S16, kWavRate, kAudioBatchFrames),
      png_(o),
      video_(o),
      // A resampled output is cut at the segment's first frame out of the whole run's sound,
      // so that it is the straight run's to the sample: the card mixes all along.
      gate_(from, !o.wav.empty() || !o.video.empty()),
      to_(to),

      stems_(kWavRate, kAudioBatchFrames) {
    progress_ = !o.quiet && isatty(fileno(err));
}

bool CaptureHost::Open(std::string* error) {
    if (!o_.framesLog.empty() && !framesLog_.Open(UnderOut(o_, o_.framesLog), error)) {
        return false;
    }
    if (!o_.wav.empty() && !wav_.Open(UnderOut(o_, o_.wav), 2, kWavRate, error)) return false;
    if (!o_.video.empty()) {
        if (!video_.Open(error)) return false;
        videoOn_ = true;
    }
    if (!o_.stems.empty()) {
        if (!stems_.Open(UnderOut(o_, o_.stems), error)) return false;
        stemsOn_ = true;
    }
    start_ = Clock::now();
    return true;
}

void CaptureHost::Attach(pc::Machine& m) {
    machine_ = &m;
    gate_.Start(m);
    if (stemsOn_) m.ultrasound().SetVoiceTap(&stems_);
}

void CaptureHost::FrameBegins(pc::Machine& m, uint64_t number) {
    const bool opening = !gate_.open();
    gate_.FrameBegins(m, number);
    if (opening && gate_.open() && gate_.from() > 1) {
        soundFromBytes_ = WavBytesAt(gate_.openedAt());
    }
    if (to_ && number > to_ && !stopped_) EndSegment(number);
    if (segmentEnded_ && number >= quitAt_) m.RequestQuit();
    keys_.Feed(m, number);
}

void CaptureHost::FrameDone(const pc::Frame& f) {
    if (machine_) keys_.FeedAtRetrace(*machine_, f.number);
    if (machine_) gate_.FrameDone(*machine_, f.number);
    // Frames before the segment only bring the run there.
    if (!gate_.open()) {
        frames_ = f.number;
        // A signal still ends the run on the way there, and so does a program left waiting.
        if ((StopSignals::Requested() || Waiting(f.number)) && !stopped_) {
            CheckLimits(f.number);
        }
        return;
    }
    // Frames the machine finishes while the program winds down after a stop are not part
    // of the capture.
    if (stopped_ || failed_) return;
    frames_ = f.number;
    std::string why;
    if (framesLog_.isOpen() && !framesLog_.Frame(f, &why)) Abort(why);
    if (o_.WantsPng(f.number) && !png_.Frame(f, &why)) Abort(why);
    if (videoOn_ && !video_.Frame(f, machine_ ? machine_->Now() : 0, &why)) Abort(why);
    if (!stopped_) CheckLimits(f.number);
    if (StopSignals::Requested()) return;
    if (progress_ && (f.number & 15) == 0 && pacer_.Due(SecondsSince(start_))) {
        ShowProgress(f.number);
    }
}

void CaptureHost::Audio(const float* stereo, size_t frames, uint32_t rate) {
    if (!wav_.isOpen() && !videoOn_ && !stemsOn_) return;
    converted_.clear();
    resampler_.Convert(stereo, frames, rate, converted_);
    WriteAudio();
}

void CaptureHost::StandardOutput(std::string_view text) {
    // The program's lines start on a line of their own when the progress line shares the
    // terminal; the next progress report draws it again.
    if (progressShown_) std::fprintf(err_, "\r\x1b[K");
    const std::string s = lineEndings_.Convert(text);
    std::fwrite(s.data(), 1, s.size(), out_);
    std::fflush(out_);
}

bool CaptureHost::Finish(pc::Machine& m) {
    const std::string rest = lineEndings_.Finish();
    std::fwrite(rest.data(), 1, rest.size(), out_);
    std::fflush(out_);
    if (progressShown_) std::fprintf(err_, "\r\x1b[K");
    converted_.clear();
    resampler_.Finish(converted_);
    WriteAudio();
    std::string why;
    if (framesLog_.isOpen() && !framesLog_.Close(&why)) Abort(why);
    if (wav_.isOpen() && !wav_.Close()) Abort(wav_.problem());
    if (stemsOn_) {
        m.ultrasound().SetVoiceTap(nullptr);
        if (!stems_.Finish(&why)) Abort(why);
    }
    if (!o_.textDump.empty()) WriteTextDump(m);
    if (videoOn_) {
        // The encoders' last frames and the mux take some seconds after the run's last
        // frame: the line says so rather than standing at "0:00 left".
        if (progressShown_) {
            std::fprintf(err_, "capture: %llu frames made, finishing the video\x1b[K",
                         static_cast<unsigned long long>(frames_));
            std::fflush(err_);
        }
        video_.SetChapters(VideoChapters());
        if (!video_.Finish(failed_, &why)) Abort(why);
        if (progressShown_) std::fprintf(err_, "\r\x1b[K");
    }
    return !failed_;
}

void CaptureHost::CountFrames(const pc::Config& config, const Program& program) {
    if (!progress_) return;
    count_ = std::async(std::launch::async, [this, config, main = program.main] {
        return host::CountFrames(config, main, o_.keys, o_.maxFrames, o_.maxSeconds, cancelCount_);
    });
}

// An output failed: keep the first reason and end the run.
void CaptureHost::Abort(const std::string& why) {
    if (failed_) return;
    failed_ = true;
    failure_ = why;
    if (machine_) machine_->RequestQuit();
}

// The segment's last frame is done: its sound ends here too. The run goes on for a few
// frames unseen, since the resampler's last samples before the cut look a little past it,
// at what the straight run plays there rather than at the program winding down.
void CaptureHost::EndSegment(uint64_t frame) {
    stopped_ = true;
    segmentEnded_ = true;
    audioLimitBytes_ = WavBytesAt(machine_->Now());
    if (stemsOn_) stems_.Limit(audioLimitBytes_);
    // The run goes on past the end for longer than one of the block converter's blocks (a
    // few tenths of a second at the card's rates): a block's outputs depend, in their last
    // bits, on every input in it, so the segment's last samples then come from the same
    // input as the straight run's, and round to the same bytes.
    quitAt_ = frame + kFramesPastSegment;
}

// Whether the program has sat waiting for keys that will not come (asked once a frame).
bool CaptureHost::Waiting(uint64_t frame) {
    if (waitingSeen_ || !machine_) return waitingSeen_;
    waitingSeen_ = idle_.Waiting(*machine_, frame);
    return waitingSeen_;
}

// Where machine time `t` falls in the resampled sound of the whole run, in bytes.
uint64_t CaptureHost::WavBytesAt(pc::Time t) const {
    return static_cast<uint64_t>(std::llround(static_cast<double>(t) / pc::kSecond * kWavRate)) *
           resampler_.frameBytes();
}

// Ctrl+C, SIGTERM or SIGHUP, --max-frames and --seconds end the run at this frame, so the
// files written so far are finished properly.
void CaptureHost::CheckLimits(uint64_t frame) {
    const bool signalled = StopSignals::Requested();
    const bool frameLimit = o_.maxFrames && frame >= o_.maxFrames;
    const bool timeLimit =
        o_.maxSeconds > 0 && machine_ &&
        static_cast<double>(machine_->Now()) >= o_.maxSeconds * static_cast<double>(pc::kSecond);
    const bool waiting = !signalled && !frameLimit && !timeLimit && Waiting(frame);
    if (!signalled && !frameLimit && !timeLimit && !waiting) return;
    stopped_ = true;
    waited_ = waiting;
    stopReason_ = signalled    ? SignalName(StopSignals::Received())
                  : frameLimit ? "--max-frames"
                  : timeLimit  ? "--seconds"
                               : kWaitingReason;
    if (!machine_) return;
    // The sound ends with the picture, even though the card plays on while the program
    // winds down; with --seconds it is exactly the seconds asked for, though the picture
    // stops at the end of the frame that reached them.
    const double seconds = !signalled && !frameLimit ? o_.maxSeconds : EmulatedSeconds();
    audioLimitBytes_ = static_cast<uint64_t>(std::llround(seconds * kWavRate)) *
                       static_cast<uint64_t>(resampler_.frameBytes());
    stems_.Limit(audioLimitBytes_);
    machine_->RequestQuit();
}

void CaptureHost::ShowProgress(uint64_t frame) {
    using namespace std::chrono_literals;
    if (count_.valid() && count_.wait_for(0s) == std::future_status::ready) {
        total_ = count_.get();
    }
    ProgressFigures p;
    p.frames = frame;
    p.total = total_;
    p.hostSeconds = SecondsSince(start_);
    p.emulatedSeconds = EmulatedSeconds();
    std::fprintf(err_, "\rcapture: %s\x1b[K", ProgressLine(p).c_str());
    std::fflush(err_);
    progressShown_ = true;
}

// converted_ holds the run's resampled sound from byte audioBytes_ on; what falls in the
// segment (from its first frame's time, up to a stop's) goes out.
void CaptureHost::WriteAudio() {
    uint64_t begin = audioBytes_;
    audioBytes_ += converted_.size();
    if (converted_.empty()) return;
    if (gate_.from() > 1 && !gate_.open()) {
        // Before the segment is reached its start is not known: what may still belong to it
        // (the resampler's output trails its input a little) waits.
        if (held_.empty()) heldFrom_ = begin;
        held_.insert(held_.end(), converted_.begin(), converted_.end());
        const size_t keep = 2 * kWavRate * static_cast<size_t>(resampler_.frameBytes());
        if (held_.size() > keep) {
            const size_t drop = held_.size() - keep;
            held_.erase(held_.begin(), held_.begin() + static_cast<std::ptrdiff_t>(drop));
            heldFrom_ += drop;
        }
        return;
    }
    if (!held_.empty()) {
        Emit(held_.data(), held_.size(), heldFrom_);
        held_.clear();
    }
    Emit(converted_.data(), converted_.size(), begin);
}

void CaptureHost::Emit(const uint8_t* data, size_t size, uint64_t begin) {
    uint64_t end = begin + size;
    if (begin < soundFromBytes_) {
        const uint64_t cut = std::min<uint64_t>(size, soundFromBytes_ - begin);
        data += cut;
        begin += cut;
    }
    if (stopped_) end = std::min(end, std::max(begin, audioLimitBytes_));
    if (end <= begin) return;
    const size_t n = static_cast<size_t>(end - begin);
    // A failed or full WAV ends the run; the files are finished up to here.
    if (wav_.isOpen() && !wav_.Write(data, n)) Abort(wav_.problem());
    if (videoOn_ && !video_.Sound(data, n)) Abort(video_.soundProblem());
}

void CaptureHost::WriteTextDump(pc::Machine& m) {
    const auto path = UnderOut(o_, o_.textDump);
    const std::string dump = TextDump(ReadTextScreen(m));
    std::FILE* f = std::fopen(path.c_str(), "w");
    bool ok = f && std::fwrite(dump.data(), 1, dump.size(), f) == dump.size();
    ok = ok && std::fflush(f) == 0;
    const int why = errno;
    if (f && std::fclose(f) != 0) ok = false;
    if (!ok) {
        // A dump cut short is no text screen: nothing is left rather than part of one.
        if (f) std::remove(path.c_str());
        Abort("cannot write the text dump " + path.string() + ": " + std::strerror(why));
    }
}

}  // namespace host
