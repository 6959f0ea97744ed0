/*
 * Runs a program once without pictures, pacing or sound synthesis to learn how many frames it has,
 * their sizes and its chapters, and words the figures of a running export as text. SurveyRun
 * attaches a CountingHost to a machine of its own; the machine calls it back at each frame, and it
 * feeds the keys, gathers the results and asks the machine to quit at a limit. CountFrames is the
 * same run with only the frame count kept.
 */
#include "host/capture/progress.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "host/capture/idle_watch.h"
#include "pc/ultrasound.h"

namespace host {

namespace {

// Gathers results until `stopped_` is set, which is never undone. `cancel_` is a reference, so a
// change made during the run is seen at the next finished frame; the flag must outlive this host.
class CountingHost : public pc::Host {
  public:
    CountingHost(const std::vector<ScriptedKey>& keys, uint64_t maxFrames, double maxSeconds,
                 const std::atomic<bool>& cancel, uint64_t from = 1, uint64_t to = 0)
        : keys_(keys),
          idle_(keys),
          maxFrames_(maxFrames),
          maxSeconds_(maxSeconds),
          cancel_(cancel),
          from_(from),
          to_(to) {}
    void FrameBegins(pc::Machine& m, uint64_t number) override {
        // Kept because FrameDone is given no machine, yet needs one for the keys, the clock and
        // the quit request.
        machine_ = &m;
        keys_.Feed(m, number);
    }
    void ChapterBegins(pc::Machine& m, std::string_view name) override {
        if (!stopped_) chapters.Note(m, name);
    }
    void FrameDone(const pc::Frame& f) override {
        // Frames finished while the program winds down after a stop are not the export's.
        if (stopped_) return;
        // Set before the limits are tested, so the frame that reaches a limit is counted.
        frames = f.number;
        const bool inSegment = f.number >= from_ && (to_ == 0 || f.number <= to_);
        if (inSegment &&
            std::find(sizes.begin(), sizes.end(), Size{f.width, f.height}) == sizes.end()) {
            sizes.push_back({f.width, f.height});
        }
        if (!machine_) return;
        keys_.FeedAtRetrace(*machine_, f.number);
        const bool timeUp = maxSeconds_ > 0 && static_cast<double>(machine_->Now()) >=
                                                   maxSeconds_ * static_cast<double>(pc::kSecond);
        // A program left waiting for keys ends here as the export ends it.
        if (cancel_ || timeUp || (maxFrames_ && f.number >= maxFrames_) ||
            idle_.Waiting(*machine_, f.number)) {
            stopped_ = true;
            machine_->RequestQuit();
        }
    }
    uint64_t frames = 0;
    std::vector<Size> sizes;
    ChapterTable chapters;

  private:
    KeyFeeder keys_;
    IdleWatch idle_;
    uint64_t maxFrames_;
    double maxSeconds_;
    const std::atomic<bool>& cancel_;
    uint64_t from_, to_;
    pc::Machine* machine_ = nullptr;
    bool stopped_ = false;
};

}  // namespace

std::string ClockText(long s) {
    // 3729 seconds give 1:02:09: 3729 / 3600 is 1, 62 whole minutes leave 2, and 9 seconds remain.
    char text[32];
    if (s >= 3600) {
        std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
    } else {
        std::snprintf(text, sizeof text, "%ld:%02ld", s / 60, s % 60);
    }
    return text;
}

std::string ProgressLine(const ProgressFigures& p) {
    // The floor keeps both divisions by the host time from dividing by zero at the very start.
    const double seconds = p.hostSeconds > 1e-9 ? p.hostSeconds : 1e-9;
    const double rate = static_cast<double>(p.frames) / seconds;
    char text[160];
    const auto frames = static_cast<unsigned long long>(p.frames);
    std::string line;
    // A total below the frames already done is dropped like an unknown one; the unsigned
    // subtraction for the time left would wrap otherwise. The percentage is cut, not rounded: 1234
    // of 6281 is 19, and 100 appears only at the last frame.
    if (p.total >= p.frames && p.total > 0) {
        std::snprintf(text, sizeof text, "frame %llu of %llu (%d%%), ", frames,
                      static_cast<unsigned long long>(p.total),
                      static_cast<int>(100 * p.frames / p.total));
    } else {
        std::snprintf(text, sizeof text, "frame %llu, ", frames);
    }
    line = text;
    std::snprintf(text, sizeof text, "%.0f frames/s (%.1fx real time)", rate,
                  p.emulatedSeconds / seconds);
    line += text;
    // With no frame done the rate is 0 and no time left can be given. At 148 frames/s, the 5047
    // frames left of 6281 after 1234 make 0:34.
    if (p.total >= p.frames && p.total > 0 && rate > 0) {
        line +=
            ", " + ClockText(std::lround(static_cast<double>(p.total - p.frames) / rate)) + " left";
    }
    return line;
}

uint64_t CountFrames(pc::Config config, const std::function<void(pc::Machine&)>& program,
                     const std::vector<ScriptedKey>& keys, uint64_t maxFrames, double maxSeconds,
                     const std::atomic<bool>& cancel) {
    return SurveyRun(std::move(config), program, keys, maxFrames, maxSeconds, 1, 0, cancel).frames;
}

RunSurvey SurveyRun(pc::Config config, const std::function<void(pc::Machine&)>& program,
                    const std::vector<ScriptedKey>& keys, uint64_t maxFrames, double maxSeconds,
                    uint64_t from, uint64_t to, const std::atomic<bool>& cancel) {
    config.pictures = false;
    config.pacing = false;
    config.stdoutToHost = false;
    // Declared before the machine, so it is destroyed after it and the pointer given to SetHost
    // stays valid for the machine's whole life.
    CountingHost host(keys, maxFrames, maxSeconds, cancel, from, to);
    pc::Machine m(config);
    m.ultrasound().SetSynthesis(false);
    m.SetHost(&host);
    try {
        m.Run(program);
    } catch (const pc::HostQuit&) {
        // A program that does not catch the stop itself.
    }
    // A cancelled run gives an empty survey, not the part counted so far, so a caller sees 0
    // frames.
    if (cancel) return {};
    return {host.frames, std::move(host.sizes), std::move(host.chapters)};
}

}  // namespace host
