// The viewer's session: the input a front-end hands in from its thread (keys, controls, the
// pointer, the wheel, the volume), and how the run's thread takes it at a frame's end.
#include <algorithm>
#include <cstdlib>
#include <optional>
#include <utility>
#include <vector>

#include "host/frames/overlay.h"
#include "host/keys/pc_keys.h"
#include "host/session/viewer_session.h"

namespace host {

namespace {

// A step's key down longer than this is held (a tap lasts less), and steps on by itself, a frame
// a display refresh.
constexpr int64_t kHoldDelayNs = 300'000'000;
constexpr int64_t kHeldStepNs = 16'666'667;
// A held rewind goes back at twice real time; a press let go sooner goes back a second.
constexpr double kRewindSpeed = 2.0;
constexpr double kRewindPressSeconds = 1.0;

}  // namespace

KeyUse ViewerSession::Key(int usage, unsigned modifiers, bool down, bool repeat) {
    // A key let go ends the control it was pressed as, whatever modifiers are down now (Shift
    // let go before F4 ends the step back Shift+F4 began).
    std::optional<ControlAction> pressedAs;
    if (!down) {
        std::lock_guard lock(mutex_);
        if (const auto it = keysDown_.find(usage); it != keysDown_.end()) {
            pressedAs = it->second;
            keysDown_.erase(it);
        }
    }
    if (pressedAs) {
        Control(*pressedAs, true);
        return KeyUse::Viewer;
    }
    // The viewer's keys never reach the PC.
    if (const auto a = ControlFor(usage, modifiers, program_.readsKeys)) {
        if (!down) {
            Control(*a, true);
            return KeyUse::Viewer;
        }
        {
            std::lock_guard lock(mutex_);
            keysDown_.insert_or_assign(usage, *a);
        }
        switch (a->control) {
            case Control::Quit:
                Quit();
                return KeyUse::Quit;
            case Control::FullScreen:
                return repeat ? KeyUse::Viewer : KeyUse::FullScreen;
            case Control::Screenshot:
                return repeat ? KeyUse::Viewer : KeyUse::Screenshot;
            default:
                // Held keys repeat at the host's rate (a rewind goes on and on); a control that
                // lasts while held starts once.
                if (!(a->whileHeld && repeat)) Control(*a, false, repeat);
                return KeyUse::Viewer;
        }
    }
    // Held keys repeat at the host's rate, standing in for the keyboard's typematic.
    if (!down) return KeyUse::None;
    const auto key = PcKeyForUsage(usage, modifiers);
    if (!key) return KeyUse::None;
    input_.Press(key->scanCode, key->character);
    return KeyUse::Program;
}

void ViewerSession::Control(const ControlAction& a, bool released, bool repeat) {
    std::lock_guard lock(mutex_);
    controls_.push_back({a, released, repeat});
}

void ViewerSession::Seek(uint64_t frame) {
    std::lock_guard lock(mutex_);
    pendingSeek_ = frame;
}

void ViewerSession::PointerMoved(int x, int y, int width, int height, bool held) {
    std::lock_guard lock(mutex_);
    // Only the latest of a run of moves matters.
    if (!pointer_.empty() && pointer_.back().clicks == 0 && pointer_.back().held == held) {
        pointer_.back() = {x, y, width, height, held, 0};
    } else {
        pointer_.push_back({x, y, width, height, held, 0});
    }
}

void ViewerSession::PointerClicked(int x, int y, int width, int height, int clicks) {
    std::lock_guard lock(mutex_);
    pointer_.push_back({x, y, width, height, false, std::max(1, clicks)});
}

void ViewerSession::Wheel(int steps) {
    for (int i = 0; i < std::abs(steps); ++i) {
        Control({steps > 0 ? Control::Forward5Seconds : Control::Back5Seconds}, false);
    }
}

void ViewerSession::SetVolume(int percent) {
    std::lock_guard lock(mutex_);
    pendingVolume_ = percent;
}

void ViewerSession::TakePointer(const PendingPointer& p, int64_t nowMs) {
    const std::optional<double> share =
        BarShareAt(p.x, p.y, p.width, p.height, frameWidth_, frameHeight_);
    viewer_.Pointer(share.value_or(-1), nowMs);
    if (p.clicks > 0) {
        if (share) {
            GoTo(viewer_.FrameAtShare(*share));
        } else {
            // Both clicks of a double click (full screen, the front-end's) count: the pause
            // comes back as it was.
            const Viewer::Effect e = viewer_.Act({Control::PauseResume}, onScreen(), nowMs);
            if (e.seekTo) DoSeek(*e.seekTo);
            if (reviewAt_ && !viewer_.paused()) DoSeek(reviewAt_);
        }
        return;
    }
    // A drag along the bar scrubs, a picture at a time: a seek once the last one has been shown.
    if (p.held && share && !seekTo_ && nowMs - scrubbedMs_ >= 50) {
        const uint64_t to = viewer_.FrameAtShare(*share);
        if (to != onScreen()) {
            scrubbedMs_ = nowMs;
            GoTo(to);
        }
    }
}

void ViewerSession::TakeControl(const ControlAction& a, int64_t nowMs) {
    // Another control ends a held move (a rewind as if let go, but for its own move).
    if (heldMove_) {
        if (heldMove_->control == Control::Rewind) {
            EndRewind(false);
        } else {
            heldMove_.reset();
        }
    }
    const int64_t nowNs = frontEnd_.NowNs();
    if (a.control == Control::Rewind) {
        // The run holds while the key is down and goes back through its pictures from here; let
        // go, it plays on from where the rewind went if it played.
        playAfterRewind_ = !viewer_.paused();
        viewer_.Act(a, onScreen(), nowMs);
        viewer_.SetPaused(true);
        viewer_.SetRewindHeld(true, nowMs);
        heldMove_ = HeldMove{Control::Rewind, 0, onScreen(), onScreen(), nowNs, false};
        return;
    }
    if (a.control == Control::StepForward || a.control == Control::StepBack) {
        heldMove_ = HeldMove{a.control, nowNs + kHoldDelayNs};
    }
    // Paused in the recent past, a step on is its next picture, up to the run's own.
    if (reviewAt_ && viewer_.paused() && a.control == Control::StepForward) {
        Review(reviewAt_ + 1);
        return;
    }
    const Viewer::Effect e = viewer_.Act(a, onScreen(), nowMs);
    if (e.quit) Quit();
    if (e.seekTo) GoTo(*e.seekTo);
    // Played on from the recent past: the run goes on from that frame.
    if (reviewAt_ && !viewer_.paused()) DoSeek(reviewAt_);
}

void ViewerSession::EndRewind(bool released) {
    const HeldMove held = *heldMove_;
    heldMove_.reset();
    viewer_.SetRewindHeld(false, NowMs());
    // A press let go before the rewind went a second back goes that second: a tap of the key.
    if (released) {
        const uint64_t press = viewer_.Moved(held.pressedAt, -kRewindPressSeconds);
        if (press < onScreen()) GoTo(press);
    }
    if (!playAfterRewind_) return;
    viewer_.SetPaused(false);
    // Let go by its key, the run plays on from the frame the rewind went to; ended by another
    // control, that control says where the run goes, and the run plays on from there.
    if (released && reviewAt_) DoSeek(reviewAt_);
}

void ViewerSession::HeldMoves() {
    if (!heldMove_ || !machine_ || seekTo_ || abandoned_) return;
    HeldMove& h = *heldMove_;
    const int64_t now = frontEnd_.NowNs();
    if (h.control == Control::Rewind) {
        // Come here by a run from the start: the motion goes on from the frame it reached.
        if (std::exchange(h.restart, false)) {
            h.fromFrame = onScreen();
            h.fromNs = now;
            return;
        }
        const double seconds = static_cast<double>(now - h.fromNs) / 1e9 * kRewindSpeed;
        const uint64_t to = viewer_.Moved(h.fromFrame, -seconds);
        if (to >= onScreen()) return;
        if (recent_.Find(to) && to <= onScreen_) {
            Review(to);
        } else {
            // Beyond the pictures kept: a run from the start to there, which keeps the seconds
            // before it for the rewind to go on through.
            h.restart = true;
            DoSeek(to);
        }
        return;
    }
    if (now < h.nextNs) return;
    // One step a refresh; a step that came late (a run from the start took its time) is not
    // made up for.
    h.nextNs = std::max(h.nextNs + kHeldStepNs, now + kHeldStepNs / 2);
    const HeldMove keep = h;
    TakeControl(ControlAction{h.control}, NowMs());
    heldMove_ = keep;
}

void ViewerSession::TakeInput(uint64_t frame) {
    std::vector<PendingControl> pending;
    std::vector<PendingPointer> pointer;
    std::optional<uint64_t> seek;
    {
        std::lock_guard lock(mutex_);
        pending.swap(controls_);
        pointer.swap(pointer_);
        seek = std::exchange(pendingSeek_, std::nullopt);
        if (pendingVolume_) viewer_.SetVolume(*std::exchange(pendingVolume_, std::nullopt));
    }
    if (seek && *seek != onScreen()) GoTo(*seek);
    const int64_t now = NowMs();
    for (const PendingPointer& p : pointer) TakePointer(p, now);
    for (size_t i = 0; i < pending.size(); ++i) {
        const PendingControl& c = pending[i];
        const host::Control control = c.action.control;
        const bool heldKind = control == Control::StepBack || control == Control::StepForward ||
                              control == Control::Rewind;
        if (c.released) {
            viewer_.Released(control, now);
            if (heldMove_ && heldMove_->control == control) {
                if (control == Control::Rewind) {
                    EndRewind(true);
                } else {
                    heldMove_.reset();
                }
            }
            continue;
        }
        // A step or a rewind goes on while its key is down by itself, whatever the key's repeat.
        if (c.repeat && heldKind) continue;
        // Repeats that piled up while a seek ran, with the key let go after them: the key was
        // released before the session could act on them, and they would go a step too far.
        const bool releasedAfter =
            c.repeat &&
            std::any_of(pending.begin() + i + 1, pending.end(), [&](const PendingControl& r) {
                return r.released && r.action.control == control;
            });
        if (releasedAfter) continue;
        TakeControl(c.action, now);
    }
    HeldMoves();
    // The keys enter as the frame is handed on, at the start of its retrace, where a replay
    // enters them again; a quit waiting goes on to the machine.
    // Keys typed while the run is being ended for a seek wait for the next run.
    if (machine_ && (!abandoned_ || input_.quitWaiting())) {
        input_.Deliver(*machine_, [&](uint8_t scanCode, uint8_t character) {
            recording_.Add(frame, scanCode, character, true);
        });
    }
}

}  // namespace host
