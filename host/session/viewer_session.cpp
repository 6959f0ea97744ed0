#include "host/session/viewer_session.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

#include "host/frames/frame_log.h"
#include "host/keys/pc_keys.h"
#include "pc/ultrasound.h"

namespace host {

namespace {

// Fast forward presents a frame at most this often (the display's rate, about), and hands the
// front-end its turn as often.
constexpr int64_t kFastPresentNs = 16'000'000;
// Frames drawn before a seek's frame for the recent past: as many as it holds, the intro's five
// seconds.
constexpr uint64_t kRecentFrames = RecentFrames::kFrames;
// A held run looks for the next control this often.
constexpr int64_t kHeldPollNs = 10'000'000;

}  // namespace

ViewerSession::ViewerSession(const Program& program, ViewerFrontEnd& frontEnd, PaceClock& clock,
                             ViewerOptions options)
    : program_(program),
      frontEnd_(frontEnd),
      clock_(clock),
      options_(options),
      viewer_(RunOutline{}, program.readsKeys),
      frames_(options.queueLength) {}

int ViewerSession::Play(const pc::Config& config, uint64_t from) {
    int code = 0;
    // Each seek ends a run and starts the next from the beginning, up to the frame sought; the
    // last run is the one that ends the session.
    for (;;) {
        run_ = std::make_unique<Session>(program_, config, this);
        ++runs_;
        Begin(run_->machine(), from);
        code = run_->Run().exitCode;
        const auto next = TakeSeek();
        if (!next) break;
        from = *next;
    }
    return code;
}

void ViewerSession::Begin(pc::Machine& m, uint64_t from) {
    machine_ = &m;
    {
        std::lock_guard lock(mutex_);
        frames_ = FrameQueue(options_.queueLength);
        refreshedCount_ = 0;
    }
    // The seconds before the frame sought are drawn on the way, as the recent past a step back or
    // a rewind goes into.
    gate_ =
        ReplayGate(from, false, options_.frameLog, from > kRecentFrames ? from - kRecentFrames : 1);
    gate_.Start(m);
    replayKeys_ = std::make_unique<KeyFeeder>(recording_.keys());
    seekTo_.reset();
    abandoned_ = false;
    crc_ = FrameCrc();
    recent_.Clear();
    reviewAt_ = 0;
    paceDivisor_ = 1;
    replayedUntil_ = printedUntil_;
    cardTime_.Reset();
    soundGap_ = true;
    clock_.Restart();
}

std::optional<uint64_t> ViewerSession::TakeSeek() {
    if (quitting_ || input_.quitWaiting()) return std::nullopt;
    return std::exchange(seekTo_, std::nullopt);
}

void ViewerSession::DoSeek(uint64_t frame) {
    if (!machine_ || abandoned_ || quitting_) return;
    seekTo_ = frame;
    abandoned_ = true;
    // The old place's sound fades out now.
    frontEnd_.SoundStops(true);
    soundGap_ = true;
    // A seek back: the keys from there on are the old future, and new ones take their place.
    recording_.KeepBefore(frame);
    if (frameLog_.size() >= frame) frameLog_.resize(frame - 1);
    machine_->RequestQuit();
}

void ViewerSession::GoTo(uint64_t frame) {
    if (viewer_.paused() && frame <= onScreen_ && recent_.Find(frame)) {
        Review(frame);
    } else {
        DoSeek(frame);
    }
}

void ViewerSession::Review(uint64_t frame) {
    const pc::Frame* f = recent_.Find(frame);
    if (!f) return;
    reviewAt_ = frame == onScreen_ ? 0 : frame;
    reviewTime_ = recent_.TimeOf(frame);
    if (options_.queued) {
        std::lock_guard lock(mutex_);
        frames_.Add(*f, machine_->Now());
        showNewest_ = true;
    } else {
        Show(*f);
    }
}

void ViewerSession::Quit() {
    quitting_ = true;
    input_.Quit();
}

void ViewerSession::Hold(bool held) {
    held_ = held;
}

std::optional<OverlayState> ViewerSession::OverlayNow(uint64_t frame, pc::Time t, int64_t nowMs) {
    const bool ownBar = frontEndBar_;
    // The front-end's bar going away takes the overlay's moment with it, so that the overlay's
    // bar does not come up in its place for the rest of that moment.
    if (frontEndBarWas_ && !ownBar) viewer_.EndMoment(nowMs);
    frontEndBarWas_ = ownBar;
    if (!viewer_.overlayVisible(nowMs)) return std::nullopt;
    OverlayState s = viewer_.Overlay(frame, t, nowMs);
    if (ownBar) {
        s.showBar = false;
        if (!s.showHelp) return std::nullopt;
    }
    return s;
}

void ViewerSession::Publish(uint64_t frame) {
    if (!options_.queued) return;
    std::optional<OverlayState> s = OverlayNow(frame, onScreenTime_, NowMs());
    std::lock_guard lock(mutex_);
    overlayShown_ = s.has_value();
    if (s) overlay_ = std::move(*s);
    // Paused with the picture following the sound, the frames up to the paused one go on showing
    // as their sound plays out; from then on (or for a step, a step back) the newest frame shows.
    bool newest = !viewer_.normalSpeed() || held_;
    if (newest && viewer_.paused() && !held_ && !reviewAt_ && machine_ && clock_.bySound()) {
        const std::optional<pc::Time> at = clock_.PictureAt(frontEnd_.NowNs());
        if (at && *at < machine_->Now()) newest = false;
    }
    showNewest_ = newest;
}

void ViewerSession::Show(const pc::Frame& f) {
    const int64_t now = NowMs();
    ++presented_;
    lastPresentNs_ = frontEnd_.NowNs();
    const std::optional<OverlayState> s = OverlayNow(f.number, onScreenTime(), now);
    if (!s) {
        frontEnd_.Present(f, f);
        return;
    }
    composed_.number = f.number;
    composed_.graphics = f.graphics;
    ComposeOverlay(f.rgb.data(), f.width, f.height, *s, composed_.rgb, composed_.width,
                   composed_.height);
    frontEnd_.Present(f, composed_);
}

bool ViewerSession::Refresh(std::optional<pc::Time> t, pc::Frame& frame, pc::Frame& picture,
                            bool* changed) {
    bool overlay = false;
    OverlayState state;
    {
        std::lock_guard lock(mutex_);
        // Away from normal speed the machine's time is not the clock's: the newest frame.
        if (showNewest_) {
            frames_.ShowNewest();
        } else if (t) {
            frames_.Refresh(std::max<pc::Time>(*t, 0));
        }
        const pc::Frame* chosen = frames_.shown();
        if (!chosen) {
            if (changed) *changed = false;
            return false;
        }
        const bool isNew = frames_.shownCount() != refreshedCount_;
        overlay = overlayShown_;
        if (changed) *changed = isNew || overlay || refreshedOverlay_;
        refreshedOverlay_ = overlay;
        refreshedCount_ = frames_.shownCount();
        if (isNew) frame = *chosen;
        if (overlay) state = overlay_;
    }
    if (!overlay) {
        picture.rgb.clear();
        return true;
    }
    // The overlay speaks of the frame this refresh shows, which may be a frame or two behind the
    // newest.
    state.frame = frame.number;
    const RunOutline& o = viewer_.outline();
    if (!o.frameStarts.empty())
        state.seconds = static_cast<double>(o.TimeOf(frame.number)) / pc::kSecond;
    picture.number = frame.number;
    picture.graphics = frame.graphics;
    ComposeOverlay(frame.rgb.data(), frame.width, frame.height, state, picture.rgb, picture.width,
                   picture.height);
    return true;
}

void ViewerSession::HoldWhilePaused(const pc::Frame& f) {
    if (!(viewer_.paused() || held_) || seekTo_) return;
    // The sound up to this frame's end plays out and fades as the picture stops.
    StopSound();
    bool overlayWas = viewer_.overlayVisible(NowMs());
    while ((viewer_.paused() || held_) && !seekTo_ && !quitting_ && !input_.quitWaiting()) {
        // At the run's last frame there is no frame to step on to.
        const bool atEnd = viewer_.lastFrame() > 0 && f.number >= viewer_.lastFrame();
        if (!held_ && viewer_.TakeStep() && !atEnd) break;
        frontEnd_.Poll();
        TakeInput(f.number);
        Publish(onScreen());
        if (!options_.queued) {
            // A picture presented as it comes shows the overlay's changes itself.
            const bool overlayNow = viewer_.overlayVisible(NowMs());
            const pc::Frame* shown = reviewAt_ ? recent_.Find(reviewAt_) : &f;
            if ((overlayNow || overlayWas) && shown) Show(*shown);
            overlayWas = overlayNow;
        }
        frontEnd_.Sleep(HeldPollNs());
    }
    clock_.Restart();
}

int64_t ViewerSession::HeldPollNs() {
    // A held step looks again when its next one is due.
    if (!heldMove_ || heldMove_->control == Control::Rewind) return kHeldPollNs;
    return std::clamp<int64_t>(heldMove_->nextNs - frontEnd_.NowNs(), 1'000'000, kHeldPollNs);
}

void ViewerSession::Pace() {
    const int divisor = viewer_.fastForward() ? 0 : viewer_.slowDivisor();
    const int64_t now = frontEnd_.NowNs();
    if (divisor != paceDivisor_) {
        if (divisor == 1) clock_.Restart();
        if (paceDivisor_ == 1) StopSound();
        slowFromMachine_ = machine_->Now();
        slowFromWallNs_ = now;
        lastYieldNs_ = now;
        paceDivisor_ = divisor;
    }
    if (divisor == 0) {
        // As fast as it goes, handing the front-end its turn once a display refresh or so.
        if (now - lastYieldNs_ >= kFastPresentNs) {
            frontEnd_.Sleep(0);
            lastYieldNs_ = frontEnd_.NowNs();
        }
        return;
    }
    if (divisor > 1) {
        const int64_t due =
            slowFromWallNs_ + (machine_->Now() - slowFromMachine_) / pc::kNanosecond * divisor;
        if (due > now) frontEnd_.Sleep(due - now);
        return;
    }
    // Normal speed: how far the machine stands behind the clock before it waits, for the
    // statistics (a pause or a slow motion is no lag).
    if (const auto at = clock_.PictureAt(now)) {
        const int64_t lag = *at - machine_->Now();
        if (lag > largestLagPs_.load()) largestLagPs_ = lag;
    }
    const int64_t wait = clock_.Wait(machine_->Now(), now);
    if (wait > 0) frontEnd_.Sleep(wait);
}

void ViewerSession::FrameBegins(pc::Machine& m, uint64_t number) {
    if (abandoned_) return;
    gate_.FrameBegins(m, number);
    replayKeys_->Feed(m, number);
}

void ViewerSession::FrameDone(const pc::Frame& f) {
    if (!machine_ || abandoned_) return;
    replayKeys_->FeedAtRetrace(*machine_, f.number);
    gate_.FrameDone(*machine_, f.number);
    if (options_.frameLog && !f.rgb.empty()) {
        if (frameLog_.size() < f.number) frameLog_.resize(f.number);
        frameLog_[f.number - 1] = FrameLogLine(f.number, f.width, f.height, crc_.Of(f));
    }
    // The frames before a seek's frame only bring the run there, the last of them as the recent
    // past.
    if (!gate_.open()) {
        if (!f.rgb.empty() && f.number + kRecentFrames >= gate_.from())
            recent_.Add(f, viewer_.outline().frameStarts.empty()
                               ? machine_->Now()
                               : viewer_.outline().TimeOf(f.number));
        return;
    }
    onScreen_ = f.number;
    reviewAt_ = 0;
    frameWidth_ = f.width;
    frameHeight_ = f.height;
    onScreenTime_ = machine_->Now();
    if (!viewer_.outline().frameStarts.empty()) onScreenTime_ = viewer_.outline().TimeOf(f.number);
    if (!f.rgb.empty()) recent_.Add(f, onScreenTime_);
    viewer_.Reached(f.number, onScreenTime_);
    ++framesDone_;
    frontEnd_.HandedOn(f.number);
    if (options_.queued) {
        std::lock_guard lock(mutex_);
        frames_.Add(f, machine_->Now());
    } else if (!viewer_.fastForward() || frontEnd_.NowNs() - lastPresentNs_ >= kFastPresentNs) {
        // Fast forward shows a frame about once a display refresh; the rest are only run.
        Show(f);
    }
    if (finished_) return;
    frontEnd_.Poll();
    TakeInput(f.number);
    // Fast forward, a step or a seek that reach the run's last frame stop there, paused, with
    // its picture up; playing on from there ends the run as the program ends it.
    const uint64_t last = viewer_.lastFrame();
    if (last > 0 && f.number >= last && !seekTo_ &&
        (viewer_.fastForward() || viewer_.paused() || gate_.from() == f.number)) {
        viewer_.StopAtEnd();
    }
    Publish(f.number);
    HoldWhilePaused(f);
    // A quit that came while held goes on to the machine now.
    if (quitting_) TakeInput(f.number);
    Publish(f.number);
    if (seekTo_ || quitting_) return;
    Pace();
}

void ViewerSession::StopSound() {
    if (!machine_ || soundGap_) return;
    // The card renders at its next access otherwise: its sound up to now is handed on before
    // the sound stops, the speed having changed already.
    stoppingSound_ = true;
    machine_->ultrasound().Sync(machine_->Now());
    stoppingSound_ = false;
    frontEnd_.SoundStops(false);
    soundGap_ = true;
}

void ViewerSession::Audio(const float* stereo, size_t frames, uint32_t rate) {
    const pc::Time start = cardTime_.Advance(frames, rate);
    // Only at normal speed: slowed, the tune would be another one, and sped up, noise; the
    // sound comes back with the picture at normal speed.
    if (abandoned_ || !gate_.open() || ((!viewer_.normalSpeed() || held_) && !stoppingSound_)) {
        soundGap_ = true;
        return;
    }
    // Sound after a gap starts a new stretch of the time line, which the device's clock reads.
    if (std::exchange(soundGap_, false)) frontEnd_.SoundFrom(start);
    // The viewer's level, on the way to the device (a muted run still feeds it, with silence).
    const float gain = viewer_.muted() ? 0.0F : static_cast<float>(viewer_.volume()) / 100;
    if (gain == 1.0F) {
        frontEnd_.Sound(stereo, frames, rate);
        return;
    }
    scaled_.resize(frames * 2);
    for (size_t i = 0; i < frames * 2; ++i) scaled_[i] = stereo[i] * gain;
    frontEnd_.Sound(scaled_.data(), frames, rate);
}

void ViewerSession::StandardOutput(std::string_view text) {
    // What the program printed before a seek's frame was printed by the run before, and so was
    // what a run after a seek back prints again on its way to where the session had been.
    if (abandoned_ || !gate_.open() || !machine_ || machine_->Now() <= replayedUntil_) return;
    printedUntil_ = machine_->Now();
    frontEnd_.Output(text);
}

ViewerStats ViewerSession::stats() const {
    ViewerStats s;
    if (options_.queued) {
        std::lock_guard lock(mutex_);
        const PickerStats& p = frames_.stats();
        s.emulated = p.emulated;
        s.shown = p.shown;
        s.skipped = p.skipped;
        s.repeated = p.repeated;
    } else {
        s.emulated = framesDone_;
        s.shown = presented_;
    }
    s.largestLagPs = largestLagPs_.load();
    return s;
}

}  // namespace host
