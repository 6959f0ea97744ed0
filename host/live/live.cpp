#include "host/live/live.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>
#include <future>
#include <optional>
#include <thread>
#include <vector>

#include "host/frames/screenshot.h"
#include "host/live/device_clock.h"
#include "host/session/chapters.h"
#include "host/session/environment.h"
#include "host/session/pace_clock.h"
#include "host/session/session.h"
#include "host/session/signals.h"
#include "host/text/text_screen.h"
#include "pc/pacer.h"
#include "pc/vga.h"

namespace host {

namespace {

constexpr int64_t kPsPerNs = 1000;
// Frames held for their sound at most, and the longest one waits.
constexpr size_t kMaxHeldFrames = 16;
constexpr int64_t kLongestHoldNs = 250'000'000;
// A held frame's moment is looked for again at most this long after the clock last said, and no
// sooner than the least, which keeps a clock that moves in steps from making a busy wait.
constexpr int64_t kHeldLookNs = 4'000'000;
constexpr int64_t kHeldLookMinNs = 500'000;

// The frame's picture into `to`, in the room `to` has: no allocation once it has been as large.
// The DAC indices come too (a screenshot writes them); the rows' change marks do not.
void CopyPicture(const pc::Frame& from, pc::Frame& to) {
    to.number = from.number;
    to.width = from.width;
    to.height = from.height;
    to.graphics = from.graphics;
    to.rgb.assign(from.rgb.begin(), from.rgb.end());
    to.indices.assign(from.indices.begin(), from.indices.end());
    to.palette = from.palette;
}

// The lines of a frame log to `path`, the frames the session never reached (empty lines) left out.
bool WriteLines(const std::string& path, const std::vector<std::string>& lines) {
    std::FILE* f = std::fopen(path.c_str(), "w");
    bool ok = f != nullptr;
    for (const std::string& line : lines) {
        if (ok && !line.empty()) ok = std::fprintf(f, "%s\n", line.c_str()) > 0;
    }
    if (f && std::fclose(f) != 0) ok = false;
    return ok;
}

}  // namespace

LiveWindow::~LiveWindow() {
    Close();
}

bool LiveWindow::Open(const std::string& title, std::string* error) {
    title_ = title;
    if (!window_.Open(title, settings_, error)) return false;
    if (!settings_.presentLogPath.empty()) window_.LogPresents(&presentLog_);
    std::string why;
    if (!audio_.Open(&why)) {
        std::fprintf(stderr, "%s: no sound device (%s), running silent\n", title.c_str(),
                     why.c_str());
    }
    startTicks_ = SDL_GetTicks64();
    return true;
}

void LiveWindow::Close() {
    const std::string rest = lineEndings_.Finish();
    std::fwrite(rest.data(), 1, rest.size(), stdout);
    audio_.Close();
    window_.Close();
}

int64_t LiveWindow::NowNs() {
    return pc::SteadyNanoseconds();
}

void LiveWindow::Sleep(int64_t ns) {
    // Frames waiting for their sound are due within milliseconds: the wait ends at each one's
    // moment, as far as the clock's pace tells it, rather than looking every millisecond.
    const int64_t until = pc::SteadyNanoseconds() + ns;
    while (!held_.empty() && ns > 0) {
        PresentDue();
        const int64_t now = pc::SteadyNanoseconds();
        const int64_t left = until - now;
        if (left <= 0) return;
        if (held_.empty()) break;
        std::this_thread::sleep_for(std::chrono::nanoseconds(std::min(left, DueInNs(now))));
    }
    if (ns > 0) {
        std::this_thread::sleep_for(std::chrono::nanoseconds(until - pc::SteadyNanoseconds()));
    } else {
        std::this_thread::yield();
    }
}

int64_t LiveWindow::DueInNs(int64_t now) const {
    const HeldFrame& next = held_.front();
    int64_t wait = next.heldNs + kLongestHoldNs - now;
    // A clock that stands (the device about to take its next block) is looked at again soon.
    int64_t byClock = kHeldLookNs;
    if (const std::optional<pc::Time> heard = clock_->PictureAt(now)) {
        byClock = std::clamp<int64_t>((next.time - *heard) / kPsPerNs, kHeldLookMinNs, kHeldLookNs);
    }
    return std::max<int64_t>(0, std::min(wait, byClock));
}
void LiveWindow::Poll() {
    // With a thread of its own the window reads its events there.
    if (!window_.followsDisplay()) HandleEvents();
    PresentDue();
}

void LiveWindow::Draw(const pc::Frame& frame, const pc::Frame& picture) {
    window_.Draw(picture);
    CopyPicture(frame, frame_);
}

void LiveWindow::Present(const pc::Frame& frame, const pc::Frame& picture) {
    if (!window_.isOpen()) return;
    if (!clock_ || !clock_->byDevice() || !session_) {
        while (!held_.empty()) Release();
        Draw(frame, picture);
        return;
    }
    const pc::Time t = session_->machineNow();
    if (drawnTime_ && t <= *drawnTime_) {
        // The machine has not moved on since the picture on screen: shown at once.
        while (!held_.empty()) Release();
        Draw(frame, picture);
        return;
    }
    // Shown when its sound is heard. The held frames' buffers go round, so that holding a frame
    // costs a copy and no allocation.
    if (held_.size() == kMaxHeldFrames) Release();
    HeldFrame h;
    if (!spare_.empty()) {
        h = std::move(spare_.back());
        spare_.pop_back();
    }
    CopyPicture(frame, h.frame);
    // The picture is the frame itself while no overlay shows.
    h.overlay = &picture != &frame;
    if (h.overlay) {
        CopyPicture(picture, h.picture);
    } else if (h.picture.rgb.capacity() > 0) {
        // The overlay's larger pictures are not kept round once it has gone.
        h.picture = pc::Frame();
    }
    h.time = t;
    h.heldNs = pc::SteadyNanoseconds();
    held_.push_back(std::move(h));
    PresentDue();
}

void LiveWindow::Release() {
    spare_.push_back(std::move(held_.front()));
    held_.pop_front();
}

void LiveWindow::PresentDue() {
    if (held_.empty()) return;
    const int64_t now = pc::SteadyNanoseconds();
    const std::optional<pc::Time> heard = clock_->PictureAt(now);
    // A frame waits no longer than a moment: a clock that stands (a seek's new place while
    // paused, a device about to stall) must not keep the picture away.
    auto due = [&](const HeldFrame& h) {
        return (heard && h.time <= *heard) || now - h.heldNs > kLongestHoldNs;
    };
    if (!due(held_.front())) return;
    while (held_.size() > 1 && due(held_[1])) Release();
    const HeldFrame& shown = held_.front();
    Draw(shown.frame, shown.overlay ? shown.picture : shown.frame);
    drawnTime_ = shown.time;
    Release();
}

void LiveWindow::Sound(const float* stereo, size_t frames, uint32_t rate) {
    audio_.Play(stereo, frames, rate);
}

void LiveWindow::SoundFrom(pc::Time t) {
    audio_.MarkTime(t);
}

void LiveWindow::SoundStops(bool cut) {
    if (cut) {
        // The old place's frames waiting for its sound are not shown.
        while (!held_.empty()) Release();
        drawnTime_.reset();
        audio_.Clear();
    } else {
        audio_.FadeOutEnd();
    }
}

void LiveWindow::PlayOut() {
    audio_.FadeOutEnd();
    // At most a second: a device that stalled plays nothing out.
    const int64_t until = pc::SteadyNanoseconds() + 1'000'000'000;
    while ((audio_.soundDue() || !held_.empty()) && pc::SteadyNanoseconds() < until) {
        PresentDue();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (!held_.empty()) {
        const HeldFrame& last = held_.back();
        Draw(last.frame, last.overlay ? last.picture : last.frame);
    }
    while (!held_.empty()) Release();
}

void LiveWindow::Output(std::string_view text) {
    const std::string out = lineEndings_.Convert(text);
    std::fwrite(out.data(), 1, out.size(), stdout);
    std::fflush(stdout);
}

void LiveWindow::Screenshot() {
    if (frame_.rgb.empty()) return;
    std::vector<std::string> names;
    std::string why;
    if (SaveScreenshot(".", frame_, &names, &why)) {
        std::fprintf(stderr, "%s: screenshot %s, %s\n", title_.c_str(), names[0].c_str(),
                     names[1].c_str());
    } else {
        std::fprintf(stderr, "%s: no screenshot: %s\n", title_.c_str(), why.c_str());
    }
}

void LiveWindow::PresentLoop(const std::atomic<bool>& done) {
    using namespace std::chrono;
    // The display refreshes by the wall clock, whatever the picture's clock does: the grid of
    // refreshes is kept in wall time (in picoseconds, the unit RefreshClock counts in), and each
    // refresh shows the picture its clock has due at that moment. A picture clock that stands
    // for a moment and then catches up (the sound device's, which moves as the device takes its
    // blocks) then costs a repeat and a double step, never an extra present within a refresh.
    RefreshClock clock(window_.displayRate());
    // The window's thread wakes this long before a refresh it waits for, so that its present
    // is in before the display takes the picture.
    constexpr int64_t kWakeEarlyNs = 2'000'000;
    while (!done.load()) {
        HandleEvents();
        const int64_t nowNs = NowNs();
        const int64_t refreshNs =
            clock.locked() ? clock.NextAfter(nowNs * kPsPerNs) / kPsPerNs : nowNs;
        const int64_t wakeNs = window_.vsyncWaits() ? refreshNs - kWakeEarlyNs : refreshNs;
        if (wakeNs > nowNs) std::this_thread::sleep_for(nanoseconds(wakeNs - nowNs));
        const std::optional<pc::Time> refresh = session_->PictureAt(refreshNs);
        bool changed = false;
        if (!session_->Refresh(refresh, frame_, picture_, &changed)) {
            // Nothing to show yet: the grid waits for the first present.
            if (!clock.locked()) std::this_thread::sleep_for(milliseconds(1));
            continue;
        }
        // With a real vertical sync every refresh gets its present, the same frame again where
        // nothing newer came; timed by ourselves, an unchanged picture needs none.
        if (changed || window_.vsyncWaits()) window_.Draw(picture_.rgb.empty() ? frame_ : picture_);
        clock.Observed((window_.vsyncWaits() ? NowNs() : refreshNs) * kPsPerNs);
    }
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
    session.pacing = false;  // the viewer's session paces the run against its clock
    // As DOS does with a redirected standard output: into the pipe or file instead.
    session.stdoutToHost = !isatty(STDOUT_FILENO);
    std::string notice;
    const pc::Config config = MakeConfig(session, &notice);

    // The stop signals are ours: SDL would otherwise turn SIGINT and SIGTERM into a quit event,
    // and the run could not tell them from the window closing.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    StopSignals stopSignals;
    // A program that reads keys has the length its keys give it: only the intro has an outline
    // ahead, made beside the window's start.
    std::future<RunOutline> outline;
    if (!program.readsKeys) {
        outline = std::async(std::launch::async, [&program, config] {
            return OutlineOf(config, program.main, {}, 10'000'000);
        });
    }
    LiveWindow window(settings);
    if (!window.Open(name, &error)) {
        std::fprintf(stderr,
                     "%s: no display to open a window on (%s); \"capture %s\" records the run to "
                     "files instead\n",
                     name, error.c_str(), name);
        return 1;
    }
    if (!notice.empty()) std::fprintf(stderr, "%s: %s\n", name, notice.c_str());
    // The sound device's clock while sound plays at normal speed, the wall clock otherwise.
    DeviceClock clock(window.audio());
    ViewerOptions options;
    options.queued = window.followsDisplay();
    options.frameLog = !settings.framesLogPath.empty();
    ViewerSession viewer(program, window, clock, options);
    window.Attach(viewer, &clock);
    if (outline.valid()) viewer.viewer().SetOutline(outline.get());
    int code = 0;
    if (window.followsDisplay()) {
        // The machine on a thread of its own, the window on this one (where SDL wants it).
        std::atomic<bool> done{false};
        std::exception_ptr failure;
        std::thread machineThread([&] {
            try {
                code = viewer.Play(config, 1);
                window.PlayOut();
            } catch (...) {
                failure = std::current_exception();
            }
            done = true;
        });
        window.PresentLoop(done);
        machineThread.join();
        if (failure) std::rethrow_exception(failure);
    } else {
        code = viewer.Play(config, 1);
        window.PlayOut();
    }
    pc::Machine& machine = viewer.lastRun()->machine();
    if (!settings.recordPath.empty() && !viewer.recording().Write(settings.recordPath, &error)) {
        std::fprintf(stderr, "%s: %s\n", name, error.c_str());
    }
    if (!settings.framesLogPath.empty() && !WriteLines(settings.framesLogPath, viewer.frameLog())) {
        std::fprintf(stderr, "%s: cannot write the frame log %s\n", name,
                     settings.framesLogPath.c_str());
    }
    if (!settings.presentLogPath.empty() && !window.presentLog().Write(settings.presentLogPath)) {
        std::fprintf(stderr, "%s: cannot write the present log %s\n", name,
                     settings.presentLogPath.c_str());
    }
    const ViewerStats v = viewer.stats();
    LiveStats stats{
        v.emulated,         v.shown,
        v.skipped,          v.repeated,
        window.underruns(), static_cast<double>(std::max<int64_t>(0, v.largestLagPs)) / 1e9};
    window.Close();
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
