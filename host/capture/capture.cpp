#include "host/capture/capture.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstring>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <system_error>
#include <tuple>

#include "host/capture/capture_sinks.h"
#include "host/capture/idle_watch.h"
#include "host/capture/output_paths.h"
#include "host/capture/progress.h"
#include "host/frames/frame_log.h"
#include "host/frames/overlay.h"
#include "host/session/chapters.h"
#include "host/session/environment.h"
#include "host/session/replay.h"
#include "host/session/session.h"
#include "host/session/signals.h"
#include "host/sound/resampler.h"
#include "host/sound/stems.h"
#include "host/sound/wav_writer.h"
#include "host/text/line_endings.h"
#include "host/text/text_screen.h"
#include "host/text/version.h"

namespace host {

namespace {

constexpr int kWavRate = 44100;
constexpr size_t kAudioBatchFrames = 16384;  // the card's output resampled in batches this long
// Frames the run goes on for after a segment's end (0.57 s), so that its sound's tail is whole.
constexpr uint64_t kFramesPastSegment = 40;
constexpr const char* kWaitingReason =
    "the program sat 30 s waiting for a key, and the key script has none left";
static_assert(IdleWatch::kSeconds == 30, "kWaitingReason names the time");
// The largest side a native video may need (FFV1 in Matroska takes far more; players not).
constexpr int kMaxNativeSide = 8192;

}  // namespace

namespace {

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point t) {
    return std::chrono::duration<double>(Clock::now() - t).count();
}

// The chapters a video of frames `first` to `last` shows, from its first frame's time: the one
// under way at its start at 0, and those that begin on a frame it has after that.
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

// 0:00, 1:05, 1:02:09: a time as a video's description gives it, whole seconds rounded down,
// so that a chapter is never listed after its first frame.
std::string ClockTime(double seconds) {
    return ClockText(static_cast<long>(seconds));
}

// The headless host: every frame, sample and byte of output into the sinks asked for.
class CaptureHost : public pc::Host {
  public:
    // The outputs take frames `from` to `to` (0: to the end) of the run.
    CaptureHost(const CaptureOptions& o, std::FILE* out, std::FILE* err, uint64_t from = 1,
                uint64_t to = 0)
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

    bool Open(std::string* error) {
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

    void Attach(pc::Machine& m) {
        machine_ = &m;
        gate_.Start(m);
        if (stemsOn_) m.ultrasound().SetVoiceTap(&stems_);
    }

    void FrameBegins(pc::Machine& m, uint64_t number) override {
        const bool opening = !gate_.open();
        gate_.FrameBegins(m, number);
        if (opening && gate_.open() && gate_.from() > 1) {
            soundFromBytes_ = WavBytesAt(gate_.openedAt());
        }
        if (to_ && number > to_ && !stopped_) EndSegment(number);
        if (segmentEnded_ && number >= quitAt_) m.RequestQuit();
        keys_.Feed(m, number);
    }

    void FrameDone(const pc::Frame& f) override {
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

    void Audio(const float* stereo, size_t frames, uint32_t rate) override {
        if (!wav_.isOpen() && !videoOn_ && !stemsOn_) return;
        converted_.clear();
        resampler_.Convert(stereo, frames, rate, converted_);
        WriteAudio();
    }

    void ChapterBegins(pc::Machine& m, std::string_view name) override { chapters_.Note(m, name); }

    void StandardOutput(std::string_view text) override {
        // The program's lines start on a line of their own when the progress line shares the
        // terminal; the next progress report draws it again.
        if (progressShown_) std::fprintf(err_, "\r\x1b[K");
        const std::string s = lineEndings_.Convert(text);
        std::fwrite(s.data(), 1, s.size(), out_);
        std::fflush(out_);
    }

    // After the run: the text screen, the sound's tail, the files closed, the video muxed.
    // False if any output failed.
    bool Finish(pc::Machine& m) {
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

    ~CaptureHost() {
        // A count still running is not wanted any more; the future waits for it to stop.
        cancelCount_ = true;
    }

    // The progress line's total: the run's frames, counted on another thread by running the
    // program once more without pictures or sound (several hundred times real time), so the
    // line has it within moments.
    void CountFrames(const pc::Config& config, const Program& program) {
        if (!progress_) return;
        count_ = std::async(std::launch::async, [this, config, main = program.main] {
            return host::CountFrames(config, main, o_.keys, o_.maxFrames, o_.maxSeconds,
                                     cancelCount_);
        });
    }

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

    // An output failed: keep the first reason and end the run.
    void Abort(const std::string& why) {
        if (failed_) return;
        failed_ = true;
        failure_ = why;
        if (machine_) machine_->RequestQuit();
    }

    // The segment's last frame is done: its sound ends here too. The run goes on for a few
    // frames unseen, since the resampler's last samples before the cut look a little past it,
    // at what the straight run plays there rather than at the program winding down.
    void EndSegment(uint64_t frame) {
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
    bool Waiting(uint64_t frame) {
        if (waitingSeen_ || !machine_) return waitingSeen_;
        waitingSeen_ = idle_.Waiting(*machine_, frame);
        return waitingSeen_;
    }

    // Where machine time `t` falls in the resampled sound of the whole run, in bytes.
    uint64_t WavBytesAt(pc::Time t) const {
        return static_cast<uint64_t>(
                   std::llround(static_cast<double>(t) / pc::kSecond * kWavRate)) *
               resampler_.frameBytes();
    }

    // Ctrl+C, SIGTERM or SIGHUP, --max-frames and --seconds end the run at this frame, so the
    // files written so far are finished properly.
    void CheckLimits(uint64_t frame) {
        const bool signalled = StopSignals::Requested();
        const bool frameLimit = o_.maxFrames && frame >= o_.maxFrames;
        const bool timeLimit = o_.maxSeconds > 0 && machine_ &&
                               static_cast<double>(machine_->Now()) >=
                                   o_.maxSeconds * static_cast<double>(pc::kSecond);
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

    void ShowProgress(uint64_t frame) {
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
    void WriteAudio() {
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

    void Emit(const uint8_t* data, size_t size, uint64_t begin) {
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

    void WriteTextDump(pc::Machine& m) {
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

// Makes `dir` when it is not there yet, as long as its parent is.
bool MakeLastLevel(const std::filesystem::path& dir, std::string* why) {
    std::error_code ec;
    if (std::filesystem::is_directory(dir, ec)) return true;
    if (std::filesystem::exists(dir, ec)) {
        *why = "not a directory";
        return false;
    }
    const std::filesystem::path parent = dir.lexically_normal().parent_path();
    if (!parent.empty() && !std::filesystem::is_directory(parent, ec)) {
        *why = "its parent " + parent.string() + " does not exist";
        return false;
    }
    std::filesystem::create_directory(dir, ec);
    if (ec) *why = ec.message();
    return !ec;
}

// What must hold before anything runs: the program, ffmpeg for a video, the folders. The exit
// code when something does not, with its line said; 0 when all is well.
int CheckBeforeRun(const CaptureOptions& o, std::FILE* err) {
    if (!FindProgram(o.program)) {
        std::fprintf(err, "capture: unknown program \"%s\": intro or reader\n", o.program.c_str());
        return 2;
    }
    if (!o.video.empty() && !VideoEncoder::Available()) {
        std::fprintf(err,
                     "capture: --video needs ffmpeg, which is not installed (on Debian: apt-get "
                     "install ffmpeg)\n");
        return 1;
    }
    // --out and --stems make their own folder, as mkdir does, but not the folders above it: a
    // mistyped parent is said rather than made.
    const std::pair<const char*, std::filesystem::path> folders[] = {
        {"--out", o.outDir},
        {"--stems", o.stems.empty() ? o.stems : UnderOut(o, o.stems)},
    };
    for (const auto& [option, dir] : folders) {
        if (dir.empty()) continue;
        if (std::string why; !MakeLastLevel(dir, &why)) {
            std::fprintf(err, "capture: %s %s: %s\n", option, dir.c_str(), why.c_str());
            return 1;
        }
    }
    std::error_code ec;
    if (!o.video.empty()) {
        // The video's streams wait in a folder made under TMPDIR: a TMPDIR that is no folder is
        // said now, not found after the run.
        const std::filesystem::path temp = TemporaryFolder();
        if (!std::filesystem::is_directory(temp, ec)) {
            std::fprintf(err,
                         "capture: --video needs a temporary folder, and TMPDIR=%s is not one\n",
                         temp.c_str());
            return 1;
        }
    }
    if (!o.dosDir.empty() && !std::filesystem::is_directory(o.dosDir, ec)) {
        std::fprintf(err, "capture: --dir %s: no such directory\n", o.dosDir.c_str());
        return 1;
    }
    return 0;
}

// The files the run reads: the intro's module where the DOS finds it (its name matched without
// regard to case, as DOS matches it) and a key script file.
std::vector<RunInput> RunInputs(const CaptureOptions& o, const pc::Config& config) {
    std::vector<RunInput> inputs;
    if (!o.keysFile.empty()) inputs.push_back({"the key script", o.keysFile});
    if (o.program != "intro") return inputs;
    inputs.push_back(
        {"the intro's module", std::filesystem::path(config.directory) / "VORTANE.MOD", true});
    return inputs;
}

// The run capture's options ask for: unpaced, pictures only for outputs that want them.
SessionSettings SessionFor(const CaptureOptions& o) {
    SessionSettings session;
    session.program = FindProgram(o.program);
    if (!o.cleanEnv) session.environment = DosEnvironment();
    for (const auto& [name, value] : o.env) session.environment[name] = value;
    session.windows = o.windows;
    session.vramBytesPerSecond = o.vramBytesPerSecond;
    for (const auto& w : o.words) session.commandTail += " " + w;
    session.directory = o.dosDir;
    // Scan lines become pixels only when a picture is written somewhere.
    session.pictures = !o.framesLog.empty() || !o.pngFrames.empty() || !o.video.empty();
    // The frames stay as the screen showed them, and scripts read the lines.
    session.stdoutToHost = true;
    return session;
}

// The run's outline, for the chapter table and the places a segment names: the same run, keys
// and limits, headless, stopping as soon as `enough` holds (when it is given).
RunOutline OutlineFor(const CaptureOptions& o, const pc::Config& config,
                      std::function<bool(const RunOutline&, pc::Time)> enough = {}) {
    OutlineStops stops;
    stops.maxFrames = o.maxFrames ? o.maxFrames : kMaxRunFrame;
    if (o.maxSeconds > 0) {
        stops.maxTime =
            static_cast<pc::Time>(std::llround(o.maxSeconds * static_cast<double>(pc::kSecond)));
    }
    stops.enough = std::move(enough);
    return OutlineOf(config, FindProgram(o.program)->main, o.keys, stops);
}

void PrintChapters(const RunOutline& outline, std::FILE* out) {
    std::fprintf(out, "%8s %10s  %s\n", "frame", "time", "chapter");
    for (const Chapter& c : outline.chapters.chapters()) {
        std::fprintf(out, "%8llu %10s  %s\n", static_cast<unsigned long long>(c.firstFrame),
                     FormatTime(static_cast<double>(c.start) / pc::kSecond).c_str(),
                     c.name.c_str());
    }
    std::fprintf(out, "%8llu %10s  %s\n", static_cast<unsigned long long>(outline.frames),
                 FormatTime(static_cast<double>(outline.end) / pc::kSecond).c_str(),
                 outline.stopped ? "(stopped there)" : "(the end)");
}

// Machine time at a place given as a time (bounded when it was read).
pc::Time PlaceTime(const RunPosition& p) {
    return static_cast<pc::Time>(std::llround(p.seconds * static_cast<double>(pc::kSecond)));
}

// The segment's first and last frames (0 for the last: to the end); false with the message.
// Where the segment's start needs the run's length (is it in the run?) or a place needs the
// run's frames and chapters, the outline runs as far as that is known and no further: to the
// frame or the time asked, to the end for a chapter.
bool SegmentFrames(const CaptureOptions& o, const pc::Config& config, uint64_t& from, uint64_t& to,
                   std::string* error) {
    from = 1;
    to = 0;
    const bool fromPlace =
        o.hasFrom && !(o.from.kind == RunPosition::Kind::Frame && o.from.frame == 1);
    const bool toPlace = o.hasTo && o.to.needsOutline();
    if (!fromPlace && !toPlace) {
        if (o.hasTo) to = o.to.frame;
        return true;
    }
    const Program& program = *FindProgram(o.program);
    bool wholeRun = false;
    for (const auto& [has, option, place] :
         {std::tuple{fromPlace, "--from", &o.from}, std::tuple{toPlace, "--to", &o.to}}) {
        if (!has || place->kind != RunPosition::Kind::Chapter) continue;
        if (!program.namesChapters) {
            *error = std::string(option) + " " + place->text + ": the " + o.program +
                     " has no chapters (only a frame or a time names a place in it)";
            return false;
        }
        wholeRun = true;
    }
    std::function<bool(const RunOutline&, pc::Time)> enough;
    if (!wholeRun) {
        enough = [&](const RunOutline& outline, pc::Time now) {
            auto reached = [&](const RunPosition& p) {
                return p.kind == RunPosition::Kind::Frame ? outline.frames >= p.frame
                                                          : now > PlaceTime(p);
            };
            return (!fromPlace || reached(o.from)) && (!toPlace || reached(o.to));
        };
    }
    const RunOutline outline = OutlineFor(o, config, enough);
    if (o.hasFrom && !StartFrame(o.from, outline, from, error)) {
        *error = "--from " + *error;
        return false;
    }
    if (o.hasTo && !EndFrame(o.to, outline, to, error)) {
        *error = "--to " + *error;
        return false;
    }
    if (to && to < from) {
        *error = "--to " + o.to.text + " (frame " + std::to_string(to) + ") comes before --from " +
                 o.from.text + " (frame " + std::to_string(from) + ")";
        return false;
    }
    return true;
}

}  // namespace

int RunCapture(const CaptureOptions& o, std::FILE* out, std::FILE* err) {
    if (const int code = CheckBeforeRun(o, err); code != 0) return code;
    // ffmpeg going away must show as a failed write, not end this process.
    std::signal(SIGPIPE, SIG_IGN);
    StopSignals stopSignals;

    const SessionSettings session = SessionFor(o);
    std::string missing;
    const pc::Config config = MakeConfig(session, &missing);
    if (!missing.empty()) std::fprintf(err, "capture: %s\n", missing.c_str());

    std::string error;
    if (o.listChapters) {
        // A program that names no parts has none to list, and may never end to show it.
        if (!session.program->namesChapters) {
            std::fprintf(err, "capture: the %s has no chapters: only the intro names its parts\n",
                         o.program.c_str());
            return 2;
        }
        PrintChapters(OutlineFor(o, config), out);
        return 0;
    }
    if (!CheckOutputTargets(o, RunInputs(o, config), &error)) {
        std::fprintf(err, "capture: %s\n", error.c_str());
        return 2;
    }
    uint64_t from = 1, to = 0;
    if (!SegmentFrames(o, config, from, to, &error)) {
        std::fprintf(err, "capture: %s\n", error.c_str());
        return 2;
    }
    if (o.chapterList) {
        std::atomic<bool> never{false};
        const RunSurvey survey = SurveyRun(config, session.program->main, o.keys, o.maxFrames,
                                           o.maxSeconds, from, to, never);
        const std::vector<VideoChapter> marks =
            ChaptersFrom(survey.chapters, from, to ? std::min(to, survey.frames) : survey.frames);
        if (marks.empty()) {
            std::fprintf(err, "capture: %s has no chapters\n", o.program.c_str());
            return 1;
        }
        // Chapters listed at the same second (the intro's text screen before its first
        // picture) show as the last of them: a description's link goes to one place.
        for (size_t i = 0; i < marks.size(); ++i) {
            const std::string at = ClockTime(marks[i].seconds);
            if (i + 1 < marks.size() && ClockTime(marks[i + 1].seconds) == at) continue;
            std::fprintf(out, "%s %s\n", at.c_str(), marks[i].name.c_str());
        }
        return 0;
    }
    // A native video's size comes from the modes the segment shows, found by a run without
    // pictures first (a fraction of a second for the intro).
    CaptureOptions resolved = o;
    if (o.videoNative && !o.video.empty()) {
        std::atomic<bool> never{false};
        const RunSurvey survey = SurveyRun(config, session.program->main, o.keys, o.maxFrames,
                                           o.maxSeconds, from, to, never);
        if (survey.sizes.empty()) {
            std::fprintf(err, "capture: --video %s: no frames to encode\n", o.video.c_str());
            return 1;
        }
        resolved.videoSize = VideoEncoder::CommonSize(survey.sizes);
        if (resolved.videoSize.width > kMaxNativeSide ||
            resolved.videoSize.height > kMaxNativeSide) {
            std::fprintf(err,
                         "capture: --video-size native: the run's modes need %dx%d to be whole "
                         "blocks, past %d: give a size\n",
                         resolved.videoSize.width, resolved.videoSize.height, kMaxNativeSide);
            return 2;
        }
    }
    if (!o.quiet && !o.video.empty() && o.videoCodec == VideoCodec::H264) {
        const double rate = o.videoRate ? o.videoRate : 25175000.0 / 359200.0;
        if (VideoEncoder::PastLevel52(o.videoSize, rate)) {
            std::fprintf(err,
                         "capture: note: %dx%d at %.3f frames a second is past H.264 level 5.2, "
                         "where many devices stop%s\n",
                         o.videoSize.width, o.videoSize.height, rate,
                         o.videoRate == 0 && !VideoEncoder::PastLevel52(o.videoSize, 60)
                             ? "; --video-rate 60 makes it 5.2"
                             : "");
        }
    }
    CaptureHost host(resolved, out, err, from, to);
    if (!host.Open(&error)) {
        std::fprintf(err, "capture: %s\n", error.c_str());
        return 1;
    }
    const auto start = Clock::now();
    host.CountFrames(config, *session.program);
    Session run(*session.program, config, &host);
    host.Attach(run.machine());
    const int code = run.Run().exitCode;
    const bool written = host.Finish(run.machine());
    const double hostSeconds = SecondsSince(start);
    if (!o.quiet) {
        const double emulated = host.EmulatedSeconds();
        std::fprintf(err,
                     "capture: %llu frames, %.2f s emulated, %.2f s on the host, %.1fx real time\n",
                     static_cast<unsigned long long>(host.frames()), emulated, hostSeconds,
                     emulated / std::max(1e-9, hostSeconds));
    }
    if (!written) {
        std::fprintf(err, "capture: %s\n", host.failure().c_str());
        return 1;
    }
    if (!host.reachedSegment() && from > 1) {
        std::fprintf(err, "capture: --from %s is past the run's end (%llu frames)\n",
                     o.from.text.c_str(), static_cast<unsigned long long>(host.frames()));
        return 2;
    }
    if (host.stopped()) {
        // A run ended for waiting did not end as asked: said even with --quiet.
        if (!o.quiet || host.endedWaiting()) {
            std::fprintf(err, "capture: stopped after %llu frames (%s)\n",
                         static_cast<unsigned long long>(host.frames()), host.stopReason());
        }
        return StopSignals::Requested() ? StopSignals::ExitCode() : kStoppedExitCode;
    }
    return code;
}

// capture's command line, parsed and run.
int CaptureCommand(int argc, char** argv);

// Standard output closed (capture ... >&-): the first file opened would take its number and
// get the program's lines. A pipe with no reader takes the number instead, so that those lines
// fail as writes and are said at the end.
bool GuardClosedStdout() {
    if (fcntl(STDOUT_FILENO, F_GETFD) != -1 || errno != EBADF) return false;
    int p[2];
    if (pipe(p) != 0) return true;
    if (p[1] != STDOUT_FILENO) {
        dup2(p[1], STDOUT_FILENO);
        close(p[1]);
    }
    if (p[0] != STDOUT_FILENO) close(p[0]);
    return true;
}

int CaptureMain(int argc, char** argv) {
    const bool stdoutClosed = GuardClosedStdout();
    const int code = CaptureCommand(argc, argv);
    // Lines that did not reach standard output (a full disk, a closed one) are a failure too.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::fprintf(stderr, "capture: cannot write standard output: %s\n",
                     stdoutClosed ? "it is closed" : std::strerror(errno));
        return code == 0 ? 1 : code;
    }
    return code;
}

int CaptureCommand(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    CaptureOptions options;
    std::string error;
    switch (ParseCaptureArgs(args, options, &error)) {
        case ParseResult::Help:
            std::fputs(kCaptureUsage, stdout);
            return 0;
        case ParseResult::Version:
            std::fputs(VersionText("vortane-capture").c_str(), stdout);
            return 0;
        case ParseResult::Error:
            std::fprintf(stderr, "capture: %s\n(capture --help lists the options)\n",
                         error.c_str());
            return 2;
        case ParseResult::Run:
            break;
    }
    return RunCapture(options, stdout, stderr);
}

}  // namespace host
