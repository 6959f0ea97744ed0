#include "host/session/viewer.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace host {

namespace {

// The VGA's frames a second, for a run with no outline to time it.
constexpr double kFramesPerSecond = 70.086;

}  // namespace

Viewer::Viewer(RunOutline outline, bool programReadsKeys)
    : outline_(std::move(outline)), helpLines_(HelpLines(programReadsKeys)) {
    // Quitting closes the list, after every key that moves in the run.
    const auto quit = std::find_if(helpLines_.begin(), helpLines_.end(),
                                   [](const HelpLine& l) { return l.what == "quit"; });
    if (quit != helpLines_.end()) std::rotate(quit, quit + 1, helpLines_.end());
}

// Frames count from 1, and an outline of 0 frames sets no upper bound. The argument is signed so
// that a move past the start can arrive negative: frame 100 less 350 gives -250, held at 1.
uint64_t Viewer::Clamp(int64_t frame) const {
    int64_t last = outline_.frames > 0 ? static_cast<int64_t>(outline_.frames) : INT64_MAX;
    return static_cast<uint64_t>(std::clamp<int64_t>(frame, 1, last));
}

uint64_t Viewer::Moved(uint64_t frame, double seconds) const {
    if (outline_.frameStarts.empty()) {
        return Clamp(static_cast<int64_t>(frame) + std::llround(seconds * kFramesPerSecond));
    }
    // The frame that begins nearest the time: a move and its opposite come back to the frame
    // they left, where "the frame on screen then" would land a frame early on the way back.
    const pc::Time t = std::max<pc::Time>(
        0, outline_.TimeOf(frame) + static_cast<pc::Time>(std::llround(seconds * pc::kSecond)));
    uint64_t at = outline_.FrameAt(t);
    if (at < outline_.frameStarts.size() && outline_.TimeOf(at + 1) - t < t - outline_.TimeOf(at)) {
        ++at;
    }
    return Clamp(static_cast<int64_t>(at));
}

Viewer::Effect Viewer::Act(const ControlAction& a, uint64_t onScreen, int64_t nowMs) {
    Effect e;
    timer_.Touched(nowMs);
    switch (a.control) {
        case Control::Quit:
            e.quit = true;
            break;
        case Control::Help:
            help_ = !help_;
            break;
        case Control::Overlay:
            timer_.Toggle();
            break;
        case Control::PauseResume:
            paused_ = !paused_;
            steps_ = 0;
            break;
        case Control::StepForward:
            if (paused_) {
                ++steps_;
            } else {
                paused_ = true;
            }
            break;
        case Control::StepBack:
            paused_ = true;
            steps_ = 0;
            if (onScreen > 1) e.seekTo = onScreen - 1;
            break;
        case Control::Back5Seconds:
            e.seekTo = Moved(onScreen, -5);
            break;
        case Control::Forward5Seconds:
            e.seekTo = Moved(onScreen, 5);
            break;
        case Control::Back1Minute:
            e.seekTo = Moved(onScreen, -60);
            break;
        case Control::Forward1Minute:
            e.seekTo = Moved(onScreen, 60);
            break;
        case Control::ToStart:
            e.seekTo = 1;
            break;
        case Control::PreviousChapter:
            if (const Chapter* c = outline_.chapters.Previous(onScreen)) {
                e.seekTo = Clamp(static_cast<int64_t>(c->firstFrame));
            } else {
                e.seekTo = 1;
            }
            break;
        case Control::NextChapter:
            if (const Chapter* c = outline_.chapters.Next(onScreen)) {
                e.seekTo = Clamp(static_cast<int64_t>(c->firstFrame));
            }
            break;
        case Control::ToTenth:
            if (outline_.frames > 0) {
                e.seekTo = a.value == 0 ? 1
                                        : Clamp(static_cast<int64_t>(
                                              outline_.FrameAt(outline_.end / 10 * a.value)));
            }
            break;
        case Control::Rewind:
            rewinding_ = true;
            rewoundMs_ = nowMs;
            e.seekTo = Moved(onScreen, -1);
            break;
        case Control::FastForward:
            fastForward_ = true;
            break;
        case Control::Slower:
            slowDivisor_ = slowDivisor_ >= 8 ? 2 : slowDivisor_ * 2;
            fastForward_ = false;
            break;
        case Control::NormalSpeed:
            // A pause stays: normal speed is the speed the run goes on at.
            slowDivisor_ = 1;
            fastForward_ = false;
            break;
        case Control::FullScreen:
            e.fullScreen = true;
            break;
        case Control::Softer:
            SetVolume(volume_ - 10);
            muted_ = false;
            break;
        case Control::Louder:
            SetVolume(volume_ + 10);
            muted_ = false;
            break;
        case Control::Mute:
            muted_ = !muted_;
            break;
        case Control::Screenshot:
            e.screenshot = true;
            break;
    }
    // A seek to where the viewer already is changes nothing.
    if (e.seekTo && *e.seekTo == onScreen && a.control != Control::ToStart) e.seekTo.reset();
    return e;
}

void Viewer::Released(Control c, int64_t nowMs) {
    // If Slower or NormalSpeed already ended fast forward, the late release leaves the overlay's
    // timer alone.
    if (c == Control::FastForward && fastForward_) {
        fastForward_ = false;
        timer_.Touched(nowMs);
    }
}

uint64_t Viewer::FrameAtShare(double share) const {
    const uint64_t total = outline_.frames > 0 ? outline_.frames : furthest_;
    return Clamp(std::llround(std::clamp(share, 0.0, 1.0) * static_cast<double>(total)));
}

void Viewer::StopAtEnd() {
    paused_ = true;
    fastForward_ = false;
    steps_ = 0;
}

bool Viewer::TakeStep() {
    if (steps_ == 0) return false;
    --steps_;
    return true;
}

OverlayState Viewer::Overlay(uint64_t frame, pc::Time t, int64_t nowMs) const {
    OverlayState s;
    // The run's own frames: what the beam shows after the program ended is its last.
    s.frame = outline_.frames > 0 ? std::min(frame, outline_.frames) : frame;
    s.totalFrames = outline_.frames;
    s.seconds = static_cast<double>(t) / pc::kSecond;
    s.totalSeconds = static_cast<double>(outline_.end) / pc::kSecond;
    if (outline_.frames == 0) {
        // A program whose keys decide its length: the bar is the session so far.
        s.totalFrames = std::max(frame, furthest_);
        s.totalSeconds = std::max(s.seconds, furthestSeconds_);
        s.sessionSoFar = true;
    }
    if (const Chapter* c = outline_.chapters.At(frame)) s.chapter = c->name;
    for (const Chapter& c : outline_.chapters.chapters()) s.chapterFrames.push_back(c.firstFrame);
    // A rewind shows as such while its key is down (the run held under it), and for a moment
    // after it ends while the run plays on.
    const bool rewinding = rewinding_ && nowMs - rewoundMs_ < 600;
    s.state = rewindHeld_        ? PlayState::Rewinding
              : paused_          ? PlayState::Paused
              : rewinding        ? PlayState::Rewinding
              : fastForward_     ? PlayState::FastForward
              : slowDivisor_ > 1 ? PlayState::Slow
                                 : PlayState::Playing;
    s.slowDivisor = slowDivisor_;
    s.volume = muted_ ? 0 : volume_;
    s.muted = muted_;
    s.showBar = timer_.Visible(nowMs) || rewindHeld_;
    if (s.showBar && hoverShare_ >= 0) {
        // What lies under the pointer on the bar.
        const uint64_t at = FrameAtShare(hoverShare_);
        s.hoverShare = hoverShare_;
        const double seconds = outline_.frameStarts.empty()
                                   ? s.totalSeconds * hoverShare_
                                   : static_cast<double>(outline_.TimeOf(at)) / pc::kSecond;
        s.hoverText = FormatTime(seconds) + "  frame " + std::to_string(at);
        if (const Chapter* c = outline_.chapters.At(at)) s.hoverText += "  " + c->name;
    }
    s.showHelp = help_;
    if (help_) s.help = helpLines_;
    return s;
}

}  // namespace host
