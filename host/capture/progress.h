// The progress line of a long export: frames done of the total, the rate, the time left, drawn
// over itself on one terminal line. A short export says nothing while it runs.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "host/frames/scaler.h"
#include "host/keys/key_script.h"
#include "host/session/chapters.h"
#include "pc/machine.h"

namespace host {

struct ProgressFigures {
    uint64_t frames = 0;  // handed on so far
    uint64_t total = 0;   // the run's frames; 0 while not known
    double hostSeconds = 0;
    double emulatedSeconds = 0;
};

// 0:34, 12:05, 1:02:09: whole seconds as minutes and seconds, with hours once there is one.
std::string ClockText(long seconds);

// "frame 1234 of 6281 (19%), 148 frames/s (2.1x real time), 0:34 left"; without a total, the
// frame and the rate alone.
std::string ProgressLine(const ProgressFigures& p);

// When the line is drawn: first once the export has run two seconds, then four times a second.
class ProgressPacer {
  public:
    static constexpr double kFirstAfter = 2.0;
    static constexpr double kEvery = 0.25;
    bool Due(double hostSeconds) {
        if (hostSeconds < kFirstAfter || hostSeconds < last_ + kEvery) return false;
        last_ = hostSeconds;
        return true;
    }

  private:
    double last_ = -1;
};

// The frames a run of `program` hands on, found by running it once more as fast as it goes (no
// pictures, no sound synthesis, neither of which moves a frame), with the same keys, stopping
// as the export stops: after `maxFrames` or at the end of the frame that reaches `maxSeconds` of
// machine time (0: no limit). Returns 0 when `cancel` was set before the end.
uint64_t CountFrames(pc::Config config, const std::function<void(pc::Machine&)>& program,
                     const std::vector<ScriptedKey>& keys, uint64_t maxFrames, double maxSeconds,
                     const std::atomic<bool>& cancel);

// The same run, and the frame sizes (the modes) its frames `from` to `to` (0: to the end) have,
// each once, in the order they first come; and the chapters of the whole run.
struct RunSurvey {
    uint64_t frames = 0;
    std::vector<Size> sizes;
    ChapterTable chapters;
};
RunSurvey SurveyRun(pc::Config config, const std::function<void(pc::Machine&)>& program,
                    const std::vector<ScriptedKey>& keys, uint64_t maxFrames, double maxSeconds,
                    uint64_t from, uint64_t to, const std::atomic<bool>& cancel);

}  // namespace host
