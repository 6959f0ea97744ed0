#include "host/live/live.h"

#include <unistd.h>

#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <thread>

#include "host/frames/screenshot.h"
#include "host/keys/keymap.h"
#include "host/session/environment.h"
#include "host/session/session.h"
#include "host/session/signals.h"
#include "host/session/vram_speed.h"
#include "host/text/text_screen.h"
#include "pc/keyboard.h"
#include "pc/pacer.h"
#include "pc/vga.h"

namespace host {

namespace {

constexpr int64_t kPsPerNs = 1000;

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

void LiveHost::HandleEvents(const pc::Frame* onScreen) {
    // Input for the machine: straight in on its own thread, through the mailbox from another.
    auto press = [&](uint8_t scanCode, uint8_t character) {
        if (!machine_) return;
        if (window_.followsDisplay()) {
            input_.Press(scanCode, character);
        } else {
            machine_->keyboard().Press(scanCode, character);
        }
    };
    auto quit = [&] {
        if (!machine_) return;
        if (window_.followsDisplay()) {
            input_.Quit();
        } else {
            machine_->RequestQuit();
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
            case SDL_KEYDOWN: {
                const SDL_Scancode key = e.key.keysym.scancode;
                const Uint16 mod = e.key.keysym.mod;
                // The window's own keys never reach the PC.
                if (key == SDL_SCANCODE_F11 ||
                    ((key == SDL_SCANCODE_RETURN || key == SDL_SCANCODE_KP_ENTER) &&
                     (mod & KMOD_ALT))) {
                    if (!e.key.repeat) window_.ToggleFullscreen();
                    break;
                }
                if (key == SDL_SCANCODE_F12) {
                    if (!e.key.repeat && onScreen) Screenshot(*onScreen);
                    break;
                }
                // Held keys repeat at the host's rate, standing in for the keyboard's typematic.
                if (const auto pcKey = PcKeyFor(key, mod)) press(pcKey->scanCode, pcKey->character);
                break;
            }
            default:
                break;
        }
    }
    // Ctrl+C, SIGTERM or SIGHUP from the terminal end the run as closing the window does.
    if (StopSignals::Requested() && !stopSent_ && machine_) {
        stopSent_ = true;
        quit();
    }
    if (settings_.quitAfterSeconds > 0 && !quitSent_ && machine_ &&
        static_cast<double>(SDL_GetTicks64() - startTicks_) >= settings_.quitAfterSeconds * 1000) {
        quitSent_ = true;
        quit();
    }
}

int64_t LiveHost::Timeline() const {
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

void LiveHost::FrameDone(const pc::Frame& f) {
    if (!window_.isOpen() || !machine_) return;
    NoteFrame();
    if (!window_.followsDisplay()) {
        window_.Draw(f);
        ++presented_;
        HandleEvents(&f);
        return;
    }
    {
        std::lock_guard lock(mutex_);
        frames_.Add(f, machine_->Now());
    }
    input_.Deliver(*machine_);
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
        HandleEvents(onScreen.rgb.empty() ? nullptr : &onScreen);
        const int64_t now = Timeline();
        if (now < 0) {
            std::this_thread::sleep_for(milliseconds(1));
            continue;
        }
        const int64_t refresh = clock.locked() ? clock.NextAfter(now) : now;
        const int64_t wake = window_.vsyncWaits() ? refresh - kWakeEarlyPs : refresh;
        if (wake > now) std::this_thread::sleep_for(nanoseconds((wake - now) / kPsPerNs));
        uint64_t shown = 0;
        {
            std::lock_guard lock(mutex_);
            shown = frames_.Refresh(refresh);
            const pc::Frame* chosen = frames_.shown();
            if (shown != drawn && chosen && chosen->number == shown) onScreen = *chosen;
        }
        if (onScreen.rgb.empty()) continue;
        if (shown != drawn || window_.vsyncWaits()) {
            // With a real vertical sync every refresh gets its present, the same frame again
            // where nothing newer came; timed by ourselves, an unchanged picture needs none.
            window_.Draw(onScreen);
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
    audio_.Play(stereo, frames, rate);
}

void LiveHost::StandardOutput(std::string_view text) {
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
    LiveHost host(settings);
    if (!host.Open(name, &error)) {
        std::fprintf(stderr,
                     "%s: no display to open a window on (%s); \"capture %s\" records the run to "
                     "files instead\n",
                     name, error.c_str(), name);
        return 1;
    }
    if (!notice.empty()) std::fprintf(stderr, "%s: %s\n", name, notice.c_str());
    Session run(program, config, &host);
    pc::Machine& machine = run.machine();
    host.Attach(machine);
    int code = 0;
    if (host.followsDisplay()) {
        // The machine on a thread of its own, the window on this one (where SDL wants it).
        std::atomic<bool> done{false};
        std::exception_ptr failure;
        std::thread machineThread([&] {
            try {
                code = run.Run().exitCode;
            } catch (...) {
                failure = std::current_exception();
            }
            done = true;
        });
        host.PresentLoop(done);
        machineThread.join();
        if (failure) std::rethrow_exception(failure);
    } else {
        code = run.Run().exitCode;
    }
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
