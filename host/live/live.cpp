#include "host/live/live.h"

#include <unistd.h>

#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <future>
#include <thread>

#include "host/frames/frame_log.h"
#include "host/frames/screenshot.h"
#include "host/keys/controls.h"
#include "host/keys/keymap.h"
#include "host/keys/pc_keys.h"
#include "host/session/chapters.h"
#include "host/session/environment.h"
#include "host/session/session.h"
#include "host/session/signals.h"
#include "host/session/vram_speed.h"
#include "host/text/text_screen.h"
#include "pc/keyboard.h"
#include "pc/pacer.h"
#include "pc/ultrasound.h"
#include "pc/vga.h"

namespace host {

namespace {

constexpr int64_t kPsPerNs = 1000;
// Fast forward presents a frame at most this often (the display's rate, about).
constexpr uint64_t kFastPresentNs = 16'000'000;
// Sound paces the machine: it runs on while no more than this is queued for the device, which
// takes 1,024 frames (21 ms) at a time while the machine makes a video frame's (14 ms) at once.
constexpr double kSoundAheadSeconds = 0.035;
// A device that has taken nothing for this long paces nothing: the wall clock takes over.
constexpr double kSoundStalledSeconds = 0.25;
// Frames held for their sound at most (a stalled clock cannot hold more).
constexpr size_t kMaxHeldFrames = 16;

unsigned ModifiersOf(Uint16 mod) {
    unsigned m = 0;
    if (mod & KMOD_SHIFT) m |= mod::kShift;
    if (mod & KMOD_CTRL) m |= mod::kCtrl;
    if (mod & KMOD_ALT) m |= mod::kAlt;
    return m;
}

int64_t NowMs() {
    return static_cast<int64_t>(SDL_GetTicks64());
}

}  // namespace

LiveHost::~LiveHost() {
    Close();
}

bool LiveHost::Open(const std::string& title, std::string* error) {
    title_ = title;
    if (!window_.Open(title, settings_, error)) return false;
    std::string why;
    if (!audio_.Open(&why)) {
        std::fprintf(stderr, "%s: no sound device (%s), running silent\n", title.c_str(),
                     why.c_str());
    }
    startTicks_ = SDL_GetTicks64();
    return true;
}

void LiveHost::Close() {
    if (!quitting_) PlayOut();
    const std::string rest = lineEndings_.Finish();
    std::fwrite(rest.data(), 1, rest.size(), stdout);
    audio_.Close();
    window_.Close();
}

void LiveHost::Screenshot(const pc::Frame& f) {
    std::vector<std::string> names;
    std::string why;
    if (f.rgb.empty()) return;
    if (SaveScreenshot(".", f, &names, &why)) {
        std::fprintf(stderr, "%s: screenshot %s, %s\n", title_.c_str(), names[0].c_str(),
                     names[1].c_str());
    } else {
        std::fprintf(stderr, "%s: no screenshot: %s\n", title_.c_str(), why.c_str());
    }
}

void LiveHost::HandleEvents(const pc::Frame* onScreen, bool direct) {
    // Input for the machine: straight in on its own thread, through the mailbox from another.
    auto press = [&](uint8_t scanCode, uint8_t character) {
        if (!machine_ && direct) return;
        if (!direct) {
            input_.Press(scanCode, character);
        } else {
            machine_->keyboard().Press(scanCode, character);
            KeyEntered(onScreen_, scanCode, character);
        }
    };
    auto quit = [&] {
        quitting_ = true;
        if (!direct) {
            input_.Quit();
        } else if (machine_) {
            machine_->RequestQuit();
        }
    };
    auto control = [&](const ControlAction& a, bool released) {
        if (direct) {
            Control(a, released, onScreen);
        } else {
            std::lock_guard lock(mutex_);
            controls_.push_back({a, released});
        }
    };
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
        switch (e.type) {
            case SDL_QUIT:
                quit();
                break;
            case SDL_WINDOWEVENT:
                if (e.window.event == SDL_WINDOWEVENT_CLOSE) quit();
                break;
            case SDL_KEYDOWN:
            case SDL_KEYUP: {
                const SDL_Scancode key = e.key.keysym.scancode;
                const Uint16 mod = e.key.keysym.mod;
                const bool down = e.type == SDL_KEYDOWN;
                // The viewer's keys never reach the PC.
                if (const auto a = ControlFor(key, ModifiersOf(mod), programReadsKeys_)) {
                    if (!down) {
                        if (a->whileHeld) control(*a, true);
                    } else if (a->control == Control::Quit) {
                        quit();
                    } else if (a->control == Control::FullScreen) {
                        if (!e.key.repeat) window_.ToggleFullscreen();
                    } else if (a->control == Control::Screenshot) {
                        if (!e.key.repeat && onScreen) Screenshot(*onScreen);
                    } else if (!(a->whileHeld && e.key.repeat)) {
                        // Held keys repeat at the host's rate (a rewind goes on and on).
                        control(*a, false);
                    }
                    break;
                }
                // Held keys repeat at the host's rate, standing in for the keyboard's typematic.
                if (!down) break;
                if (const auto pcKey = PcKeyFor(key, mod)) press(pcKey->scanCode, pcKey->character);
                break;
            }
            default:
                break;
        }
    }
    // Ctrl+C, SIGTERM or SIGHUP from the terminal end the run as closing the window does.
    if (StopSignals::Requested() && !stopSent_) {
        stopSent_ = true;
        quit();
    }
    if (settings_.quitAfterSeconds > 0 && !quitSent_ &&
        static_cast<double>(SDL_GetTicks64() - startTicks_) >= settings_.quitAfterSeconds * 1000) {
        quitSent_ = true;
        quit();
    }
}

void LiveHost::KeyEntered(uint64_t frame, uint8_t scanCode, uint8_t character) {
    // The window passes keys as a frame is handed on, at the start of its retrace.
    recording_.Add(frame, scanCode, character, true);
}

void LiveHost::Control(const ControlAction& a, bool released, const pc::Frame* onScreen) {
    const int64_t now = NowMs();
    if (released) {
        viewer_.Released(a.control, now);
        return;
    }
    const Viewer::Effect e = viewer_.Act(a, onScreen_, now);
    if (e.seekTo) Seek(*e.seekTo);
    // A control that keeps the picture shows the overlay's change over it at once.
    if (!e.seekTo && onScreen && !window_.followsDisplay()) Show(Showing(*onScreen));
}

void LiveHost::Seek(uint64_t frame) {
    if (!machine_ || abandoned_) return;
    seekTo_ = frame;
    abandoned_ = true;
    // The old place's sound fades out now; its frames waiting for it are not shown.
    audio_.Clear();
    held_.clear();
    // A seek back: the keys from there on are the old future, and new ones take their place.
    recording_.KeepBefore(frame);
    if (frameLog_.size() >= frame) frameLog_.resize(frame - 1);
    machine_->RequestQuit();
}

void LiveHost::Begin(pc::Machine& m, uint64_t from) {
    {
        std::lock_guard lock(machineMutex_);
        machine_ = &m;
    }
    {
        std::lock_guard lock(mutex_);
        frames_ = FrameQueue();
    }
    gate_ = ReplayGate(from, false, !settings_.framesLogPath.empty());
    gate_.Start(m);
    replayKeys_ = std::make_unique<KeyFeeder>(recording_.keys());
    seekTo_.reset();
    abandoned_ = false;
    crc_ = FrameCrc();
    paceDivisor_ = 1;
    cardTime_.Reset();
    soundGap_ = true;
    // A run after a seek: its frames wait for its sound, which comes after the old one's fade.
    held_.clear();
    std::lock_guard paceLock(paceMutex_);
    paceClock_.Restart(0);
}

void LiveHost::End() {
    std::lock_guard lock(machineMutex_);
    machine_ = nullptr;
}

std::optional<uint64_t> LiveHost::TakeSeek() {
    if (quitting_) return std::nullopt;
    return std::exchange(seekTo_, std::nullopt);
}

void LiveHost::WriteFiles() {
    std::string why;
    if (!settings_.recordPath.empty() && !recording_.Write(settings_.recordPath, &why)) {
        std::fprintf(stderr, "%s: %s\n", title_.c_str(), why.c_str());
    }
    if (settings_.framesLogPath.empty()) return;
    std::FILE* f = std::fopen(settings_.framesLogPath.c_str(), "w");
    bool ok = f != nullptr;
    for (const std::string& line : frameLog_) {
        if (ok && !line.empty()) ok = std::fprintf(f, "%s\n", line.c_str()) > 0;
    }
    if (f && std::fclose(f) != 0) ok = false;
    if (!ok) {
        std::fprintf(stderr, "%s: cannot write the frame log %s\n", title_.c_str(),
                     settings_.framesLogPath.c_str());
    }
}

void LiveHost::Show(const pc::Frame& f) {
    const int64_t now = NowMs();
    if (!viewer_.overlayVisible(now)) {
        window_.Draw(f);
        return;
    }
    composed_.number = f.number;
    composed_.graphics = f.graphics;
    ComposeOverlay(f.rgb.data(), f.width, f.height, viewer_.Overlay(f.number, onScreenTime_, now),
                   composed_.rgb, composed_.width, composed_.height);
    window_.Draw(composed_);
}

void LiveHost::Controls(const pc::Frame& f) {
    const bool direct = !window_.followsDisplay();
    auto takeQueued = [&] {
        if (direct) return;
        std::vector<PendingControl> pending;
        {
            std::lock_guard lock(mutex_);
            pending.swap(controls_);
        }
        for (const PendingControl& c : pending) Control(c.action, c.released, &f);
    };
    auto publish = [&] {
        if (direct) return;
        const int64_t now = NowMs();
        std::lock_guard lock(mutex_);
        overlayShown_ = viewer_.overlayVisible(now);
        if (overlayShown_) overlay_ = viewer_.Overlay(f.number, onScreenTime_, now);
    };
    takeQueued();
    if (viewer_.paused() && !seekTo_) {
        // Held at this frame's end: the picture stays, the sound stops with the machine.
        bool overlayWas = viewer_.overlayVisible(NowMs());
        // The sound up to this frame's end (the card renders it at its next access otherwise)
        // plays out, fading, as the frames held for it show.
        SyncSound();
        audio_.FadeOutEnd();
        soundGap_ = true;
        while (viewer_.paused() && !seekTo_ && !quitting_ && !viewer_.TakeStep()) {
            if (direct) {
                PresentDue();
                HandleEvents(&f, true);
                const bool overlayNow = viewer_.overlayVisible(NowMs());
                if (overlayNow || overlayWas) Show(Showing(f));
                overlayWas = overlayNow;
                // Frames still waiting for their sound are due within milliseconds.
                SDL_Delay(held_.empty() ? 10 : 1);
            } else {
                if (input_.quitWaiting()) break;
                takeQueued();
                publish();
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        }
        if (machine_) machine_->RestartPacing();
        if (machine_) {
            // The time line waits here for the sound going on.
            std::lock_guard lock(paceMutex_);
            paceClock_.Restart(machine_->Now());
        }
    }
    publish();
    if (seekTo_ || !machine_) return;
    // The speed: paced by the machine at normal speed, as fast as it goes while fast forward
    // lasts, held back by the frame here in slow motion.
    const int divisor = viewer_.fastForward() ? 0 : viewer_.slowDivisor();
    showNewest_ = divisor != 1;
    if (divisor != paceDivisor_) {
        machine_->config().pacing = divisor == 1;
        if (divisor == 1) machine_->RestartPacing();
        slowFromMachine_ = machine_->Now();
        slowFromWallNs_ = pc::SteadyNanoseconds();
        paceDivisor_ = divisor;
    }
    if (divisor > 1) {
        const int64_t due =
            slowFromWallNs_ + (machine_->Now() - slowFromMachine_) / pc::kNanosecond * divisor;
        const int64_t wait = due - pc::SteadyNanoseconds();
        if (wait > 0) std::this_thread::sleep_for(std::chrono::nanoseconds(wait));
    }
    PaceBySound(f);
}

int64_t LiveHost::Timeline() const {
    if (soundPaced_) return SoundTime();
    std::lock_guard lock(machineMutex_);
    return machine_ ? machine_->pacer().Timeline(pc::SteadyNanoseconds()) : -1;
}

// A frame finished: how far the machine stands behind the wall clock, before its pacing (right
// after this frame) sleeps or resynchronises.
void LiveHost::NoteFrame() {
    ++framesDone_;
    const int64_t timeline = Timeline();
    if (timeline < 0) return;
    const int64_t lag = timeline - machine_->Now();
    if (lag > largestLagPs_.load()) largestLagPs_ = lag;
}

void LiveHost::FrameBegins(pc::Machine& m, uint64_t number) {
    if (abandoned_) return;
    gate_.FrameBegins(m, number);
    replayKeys_->Feed(m, number);
}

void LiveHost::FrameDone(const pc::Frame& f) {
    if (!window_.isOpen() || !machine_ || abandoned_) return;
    replayKeys_->FeedAtRetrace(*machine_, f.number);
    gate_.FrameDone(*machine_, f.number);
    if (!settings_.framesLogPath.empty() && !f.rgb.empty()) {
        if (frameLog_.size() < f.number) frameLog_.resize(f.number);
        frameLog_[f.number - 1] = FrameLogLine(f.number, f.width, f.height, crc_.Of(f));
    }
    // The frames before a seek's frame only bring the run there.
    if (!gate_.open()) return;
    onScreen_ = f.number;
    onScreenTime_ = machine_->Now();
    if (!viewer_.outline().frameStarts.empty()) onScreenTime_ = viewer_.outline().TimeOf(f.number);
    NoteFrame();
    if (!window_.followsDisplay()) {
        // Fast forward shows a frame about once a display refresh; the rest are only run.
        const uint64_t nowNs = static_cast<uint64_t>(pc::SteadyNanoseconds());
        if (soundPaced_) {
            // Shown when its sound is heard.
            if (held_.size() == kMaxHeldFrames) held_.pop_front();
            held_.push_back({f, machine_->Now()});
        } else if (!viewer_.fastForward() || nowNs - lastDrawNs_ >= kFastPresentNs) {
            Show(f);
            lastDrawNs_ = nowNs;
            ++presented_;
        }
        HandleEvents(&f, true);
        Controls(f);
        return;
    }
    {
        std::lock_guard lock(mutex_);
        frames_.Add(f, machine_->Now());
    }
    const uint64_t frame = f.number;
    input_.Deliver(*machine_, [&](uint8_t scanCode, uint8_t character) {
        KeyEntered(frame, scanCode, character);
    });
    Controls(f);
}

void LiveHost::PresentLoop(const std::atomic<bool>& done) {
    using namespace std::chrono;
    RefreshClock clock(window_.displayRate());
    pc::Frame onScreen;
    uint64_t drawn = 0;
    // The window's thread wakes this long before a refresh it waits for, so that its present
    // is in before the display takes the picture.
    constexpr int64_t kWakeEarlyPs = 2 * 1'000'000'000LL;
    while (!done.load()) {
        HandleEvents(onScreen.rgb.empty() ? nullptr : &onScreen, false);
        const int64_t now = Timeline();
        if (now < 0) {
            std::this_thread::sleep_for(milliseconds(1));
            continue;
        }
        const int64_t refresh = clock.locked() ? clock.NextAfter(now) : now;
        const int64_t wake = window_.vsyncWaits() ? refresh - kWakeEarlyPs : refresh;
        if (wake > now) std::this_thread::sleep_for(nanoseconds((wake - now) / kPsPerNs));
        uint64_t shown = 0;
        bool overlay = false;
        OverlayState overlayState;
        {
            std::lock_guard lock(mutex_);
            // Away from normal speed the machine's time is not the wall clock's: the newest frame.
            if (showNewest_) frames_.ShowNewest();
            shown = frames_.Refresh(refresh);
            overlay = overlayShown_;
            if (overlay) overlayState = overlay_;
            const pc::Frame* chosen = frames_.shown();
            if (shown != drawn && chosen && chosen->number == shown) onScreen = *chosen;
        }
        if (onScreen.rgb.empty()) continue;
        if (shown != drawn || window_.vsyncWaits() || overlay) {
            // With a real vertical sync every refresh gets its present, the same frame again
            // where nothing newer came; timed by ourselves, an unchanged picture needs none.
            if (overlay) {
                pc::Frame composed;
                composed.number = onScreen.number;
                ComposeOverlay(onScreen.rgb.data(), onScreen.width, onScreen.height, overlayState,
                               composed.rgb, composed.width, composed.height);
                window_.Draw(composed);
            } else {
                window_.Draw(onScreen);
            }
            drawn = shown;
        }
        clock.Observed(window_.vsyncWaits() ? Timeline() : refresh);
    }
}

LiveStats LiveHost::stats() const {
    LiveStats s;
    if (window_.followsDisplay()) {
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
    s.underruns = audio_.underruns();
    s.largestLagMs = static_cast<double>(std::max<int64_t>(0, largestLagPs_.load())) / 1e9;
    return s;
}

void LiveHost::Audio(const float* stereo, size_t frames, uint32_t rate) {
    const pc::Time start = cardTime_.Advance(frames, rate);
    // Only at normal speed: slowed, the tune would be another one, and sped up, noise; the
    // sound comes back with the picture at normal speed.
    if (abandoned_ || !gate_.open() || (!viewer_.normalSpeed() && !syncingSound_)) {
        soundGap_ = true;
        return;
    }
    // Sound after a gap starts a new stretch of the time line, which the device's clock reads.
    if (std::exchange(soundGap_, false)) audio_.MarkTime(start);
    audio_.Play(stereo, frames, rate);
}

// --- the picture by the sound's clock ---

void LiveHost::SyncSound() {
    // The card renders at its next access otherwise: its sound up to this frame's end is played
    // before the sound stops, the speed having changed already.
    if (!machine_) return;
    syncingSound_ = true;
    machine_->ultrasound().Sync(machine_->Now());
    syncingSound_ = false;
}

bool LiveHost::SoundPaces() const {
    if (!audio_.isOpen() || viewer_.fastForward() || viewer_.slowDivisor() != 1) return false;
    const double since = audio_.SecondsSinceTaken();
    return since >= 0 && since < kSoundStalledSeconds;
}

void LiveHost::PaceBySound(const pc::Frame& f) {
    if (seekTo_ || !machine_) return;
    const bool paces = SoundPaces();
    if (paces != soundPaced_) {
        soundPaced_ = paces;
        const bool wallPaces = !paces && paceDivisor_ == 1;
        machine_->config().pacing = wallPaces;
        if (wallPaces) machine_->RestartPacing();
        if (paces) {
            // Frames from here on wait for their sound.
            std::lock_guard lock(paceMutex_);
            paceClock_.Restart(machine_->Now() - 1);
        } else {
            // The sound stops (another speed, a stalled device): it fades, and the newest
            // frame held shows at once.
            SyncSound();
            audio_.FadeOutEnd();
            if (!held_.empty()) {
                Show(held_.back().frame);
                held_.clear();
            }
        }
    }
    if (!soundPaced_) return;
    // A new run's gate hands the machine its own pacing back: the sound's stays in charge.
    machine_->config().pacing = false;
    const bool direct = !window_.followsDisplay();
    int64_t eventsNs = pc::SteadyNanoseconds();
    while (!quitting_ && !seekTo_ && audio_.QueuedSeconds() > kSoundAheadSeconds && SoundPaces()) {
        if (direct) {
            PresentDue();
            // A long wait (the device starting late) keeps the window answering.
            if (pc::SteadyNanoseconds() - eventsNs > 10'000'000) {
                HandleEvents(&Showing(f), true);
                eventsNs = pc::SteadyNanoseconds();
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (direct) PresentDue();
}

pc::Time LiveHost::SoundTime() const {
    std::lock_guard lock(paceMutex_);
    return paceClock_.At(pc::SteadyNanoseconds(), audio_.Heard(), audio_.soundDue());
}

void LiveHost::PresentDue() {
    if (held_.empty()) return;
    const pc::Time now = SoundTime();
    bool due = false;
    while (!held_.empty() && held_.front().time <= now) {
        lastPresented_ = std::move(held_.front().frame);
        held_.pop_front();
        due = true;
    }
    if (!due) return;
    Show(lastPresented_);
    lastDrawNs_ = static_cast<uint64_t>(pc::SteadyNanoseconds());
    ++presented_;
}

const pc::Frame& LiveHost::Showing(const pc::Frame& f) const {
    return soundPaced_ && lastPresented_.number ? lastPresented_ : f;
}

void LiveHost::PlayOut() {
    if (!soundPaced_) return;
    audio_.FadeOutEnd();
    const int64_t until = pc::SteadyNanoseconds() + 1'000'000'000;
    while ((!held_.empty() || audio_.soundDue()) && pc::SteadyNanoseconds() < until) {
        PresentDue();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (!held_.empty()) Show(held_.back().frame);
    held_.clear();
}

void LiveHost::StandardOutput(std::string_view text) {
    // What the program printed before a seek's frame was printed by the run before.
    if (abandoned_ || !gate_.open()) return;
    const std::string out = lineEndings_.Convert(text);
    std::fwrite(out.data(), 1, out.size(), stdout);
    std::fflush(stdout);
}

int RunLive(const Program& program, const std::string& commandTail) {
    const char* name = program.name;
    LiveSettings settings;
    std::string error;
    if (!LiveSettingsFromEnvironment(settings, &error)) {
        std::fprintf(stderr, "%s: %s\n", name, error.c_str());
        return 2;
    }
    SessionSettings session;
    session.program = &program;
    session.commandTail = commandTail;
    session.environment = DosEnvironment();
    session.windows = settings.windows;
    session.vramBytesPerSecond = settings.vramBytesPerSecond;
    session.pacing = true;
    // As DOS does with a redirected standard output: into the pipe or file instead.
    session.stdoutToHost = !isatty(STDOUT_FILENO);
    std::string notice;
    const pc::Config config = MakeConfig(session, &notice);

    // The stop signals are ours: SDL would otherwise turn SIGINT and SIGTERM into a quit event,
    // and the run could not tell them from the window closing.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    StopSignals stopSignals;
    // The reader and the game read keys, so their length is theirs to choose: only the intro
    // has an outline ahead, made beside the window's start.
    const bool readsKeys = std::string_view(name) != "intro";
    Viewer viewer(RunOutline{}, readsKeys);
    std::future<RunOutline> outline;
    if (!readsKeys) {
        outline = std::async(std::launch::async, [&program, config] {
            return OutlineOf(config, program.main, {}, 10'000'000);
        });
    }
    LiveHost host(settings, viewer, readsKeys);
    if (!host.Open(name, &error)) {
        std::fprintf(stderr,
                     "%s: no display to open a window on (%s); \"capture %s\" records the run to "
                     "files instead\n",
                     name, error.c_str(), name);
        return 1;
    }
    if (!notice.empty()) std::fprintf(stderr, "%s: %s\n", name, notice.c_str());
    if (outline.valid()) viewer.SetOutline(outline.get());
    // Each seek ends a run and starts the next from the beginning, up to the frame sought; the
    // last run is the one that ends the session, and leaves its machine for the text screen.
    std::unique_ptr<Session> run;
    uint64_t from = 1;
    int code = 0;
    auto runOnce = [&] {
        run = std::make_unique<Session>(program, config, &host);
        host.Begin(run->machine(), from);
        code = run->Run().exitCode;
        const auto next = host.TakeSeek();
        if (next) from = *next;
        return next.has_value();
    };
    if (host.followsDisplay()) {
        // The machine on a thread of its own, the window on this one (where SDL wants it).
        std::atomic<bool> done{false};
        std::exception_ptr failure;
        std::thread machineThread([&] {
            try {
                while (runOnce()) host.End();
            } catch (...) {
                failure = std::current_exception();
            }
            done = true;
        });
        host.PresentLoop(done);
        machineThread.join();
        if (failure) std::rethrow_exception(failure);
    } else {
        while (runOnce()) host.End();
    }
    pc::Machine& machine = run->machine();
    host.WriteFiles();
    const LiveStats stats = host.stats();
    host.Close();
    SDL_Quit();  // also lets go of SDL's D-Bus connection
    if (settings.stats) std::fprintf(stderr, "%s\n", StatsLine(name, stats).c_str());
    if (!config.stdoutToHost && machine.vga().mode() == pc::Vga::Mode::Text) {
        const std::string screen = AnsiText(ReadTextScreen(machine));
        std::fwrite(screen.data(), 1, screen.size(), stdout);
        std::fflush(stdout);
    }
    return StopSignals::Requested() ? StopSignals::ExitCode() : code;
}

}  // namespace host
