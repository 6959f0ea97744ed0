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

KeyUse ViewerSession::Key(int usage, unsigned modifiers, bool down, bool repeat) {
    // The viewer's keys never reach the PC.
    if (const auto a = ControlFor(usage, modifiers, program_.readsKeys)) {
        if (!down) {
            Control(*a, true);
            return KeyUse::Viewer;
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
        if (c.released) {
            viewer_.Released(c.action.control, now);
            if (c.action.control == Control::Rewind && rewindHeld_) {
                rewindHeld_ = false;
                if (playAfterRewind_) {
                    viewer_.SetPaused(false);
                    if (reviewAt_) DoSeek(reviewAt_);
                }
            }
            continue;
        }
        // Repeats that piled up while a seek ran, with the key let go after them: the key was
        // released before the session could act on them, and they would go a step too far.
        const bool releasedAfter =
            c.repeat &&
            std::any_of(pending.begin() + i + 1, pending.end(), [&](const PendingControl& r) {
                return r.released && r.action.control == c.action.control;
            });
        if (releasedAfter) continue;
        // Paused in the recent past, a step on is its next picture, up to the run's own.
        if (reviewAt_ && viewer_.paused() && c.action.control == Control::StepForward) {
            Review(reviewAt_ + 1);
            continue;
        }
        const bool wasPaused = viewer_.paused();
        const Viewer::Effect e = viewer_.Act(c.action, onScreen(), now);
        if (e.quit) Quit();
        if (c.action.control == Control::Rewind && e.seekTo && recent_.Find(*e.seekTo)) {
            // A rewind within the recent past holds the run while its key is down and goes
            // back through the pictures kept; let go, the run plays on from there if it played.
            if (!rewindHeld_) playAfterRewind_ = !wasPaused;
            rewindHeld_ = true;
            viewer_.SetPaused(true);
            Review(*e.seekTo);
            continue;
        }
        if (e.seekTo) GoTo(*e.seekTo);
        // Played on from the recent past: the run goes on from that frame.
        if (reviewAt_ && wasPaused && !viewer_.paused()) DoSeek(reviewAt_);
    }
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
