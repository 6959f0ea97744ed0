// The live window's events: the window closing, the keys into the viewer's session, the mouse
// over the picture and its bar, and the stop signals and the timed quit that end a run.
#include <SDL.h>

#include <cstdint>
#include <utility>

#include "host/frames/overlay.h"
#include "host/keys/pc_keys.h"
#include "host/live/live.h"
#include "host/session/signals.h"

namespace host {

namespace {

unsigned ModifiersOf(Uint16 mod) {
    unsigned m = 0;
    if (mod & KMOD_SHIFT) m |= mod::kShift;
    if (mod & KMOD_CTRL) m |= mod::kCtrl;
    if (mod & KMOD_ALT) m |= mod::kAlt;
    if (mod & KMOD_CAPS) m |= mod::kCapsLock;
    if (mod & KMOD_NUM) m |= mod::kNumLock;
    return m;
}

}  // namespace

void LiveWindow::HandleEvents() {
    if (!session_) return;
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
        switch (e.type) {
            case SDL_QUIT:
                session_->Quit();
                break;
            case SDL_WINDOWEVENT:
                if (e.window.event == SDL_WINDOWEVENT_CLOSE) session_->Quit();
                break;
            case SDL_MOUSEMOTION:
            case SDL_MOUSEBUTTONDOWN:
            case SDL_MOUSEWHEEL:
                Mouse(e);
                break;
            case SDL_KEYDOWN:
            case SDL_KEYUP: {
                const KeyUse use =
                    session_->Key(e.key.keysym.scancode, ModifiersOf(e.key.keysym.mod),
                                  e.type == SDL_KEYDOWN, e.key.repeat != 0);
                if (use == KeyUse::FullScreen) window_.ToggleFullscreen();
                if (use == KeyUse::Screenshot) Screenshot();
                break;
            }
            default:
                break;
        }
    }
    // The cursor goes with the bar, two seconds after the mouse stood still: over the picture,
    // and anywhere in full screen.
    const bool still = SDL_GetTicks64() - movedTicks_ >= OverlayTimer::kShownMs;
    const bool hide = still && (overPicture_ || window_.fullscreen());
    if (hide != cursorHidden_) {
        SDL_ShowCursor(hide ? SDL_DISABLE : SDL_ENABLE);
        cursorHidden_ = hide;
    }
    // Ctrl+C, SIGTERM or SIGHUP from the terminal end the run as closing the window does.
    if (StopSignals::Requested() && !stopSent_) {
        stopSent_ = true;
        session_->Quit();
    }
    if (settings_.quitAfterSeconds > 0 && !quitSent_ &&
        static_cast<double>(SDL_GetTicks64() - startTicks_) >= settings_.quitAfterSeconds * 1000) {
        quitSent_ = true;
        session_->Quit();
    }
}

// How long after the window opens a first motion may be the system's own.
constexpr uint64_t kStartMotionMs = 1000;

void LiveWindow::Mouse(const SDL_Event& e) {
    int px = 0, py = 0, width = 0, height = 0;
    switch (e.type) {
        case SDL_MOUSEMOTION: {
            overPicture_ = window_.PointOnPicture(e.motion.x, e.motion.y, px, py, width, height);
            const std::pair<int, int> at{e.motion.x, e.motion.y};
            const bool first = !pointerAt_;
            const bool same = pointerAt_ && *pointerAt_ == at;
            pointerAt_ = at;
            // The motion the system sends as the new window comes under a standing pointer, and
            // one to the same place, show no bar: only the pointer moved by the user does.
            const bool atStart = SDL_GetTicks64() - startTicks_ < kStartMotionMs;
            if (same || (first && atStart && e.motion.state == 0)) break;
            movedTicks_ = SDL_GetTicks64();
            if (overPicture_) {
                session_->PointerMoved(px, py, width, height, e.motion.state & SDL_BUTTON_LMASK);
            }
            break;
        }
        case SDL_MOUSEBUTTONDOWN:
            if (e.button.button != SDL_BUTTON_LEFT) break;
            movedTicks_ = SDL_GetTicks64();
            if (!window_.PointOnPicture(e.button.x, e.button.y, px, py, width, height)) break;
            session_->PointerClicked(px, py, width, height, e.button.clicks);
            // A double click on the picture (not on the bar) is full screen, as a player's.
            if (e.button.clicks == 2 &&
                !BarShareAt(px, py, width, height, frame_.width, frame_.height)) {
                window_.ToggleFullscreen();
            }
            break;
        case SDL_MOUSEWHEEL:
            movedTicks_ = SDL_GetTicks64();
            session_->Wheel(e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -e.wheel.y : e.wheel.y);
            break;
        default:
            break;
    }
}

}  // namespace host
