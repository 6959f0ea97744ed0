// The web front-end: the machine in a browser page. The page's script (page.js) calls these entry
// points; the run itself sleeps through WebAssembly's promise integration (suspend.js), handing
// the browser its event loop back between frames, so the page draws, plays sound and takes keys
// while the program runs as plain code.
//
// Live, the machine is paced to the wall clock as the live window paces it and each finished frame
// waits in one buffer for the page's next animation frame. In test mode it runs unpaced, as
// capture does, and writes capture's frame log and text dump into the page.
#include <emscripten.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/frames/frame_crc.h"
#include "host/frames/frame_log.h"
#include "host/frames/picture_layout.h"
#include "host/keys/controls.h"
#include "host/keys/key_script.h"
#include "host/keys/pc_keys.h"
#include "host/session/chapters.h"
#include "host/session/frame_queue.h"
#include "host/session/input_mailbox.h"
#include "host/session/replay.h"
#include "host/session/session.h"
#include "host/session/viewer.h"
#include "host/text/text_screen.h"
#include "host/web/dom_keys.h"
#include "host/web/module_file.h"
#include "pc/keyboard.h"
#include "pc/machine.h"
#include "pc/pacer.h"
#include "pc/vga.h"

namespace host::web {

namespace {

// Page-side hooks, defined by page.js on the module object.
// clang-format off
EM_JS(void, PageLog, (const char* text, size_t length), {
    Module.onLog(UTF8ToString(text, length));
});
EM_JS(void, PageFrame, (uint32_t number), {
    Module.onFrame(number);
});
EM_JS(void, PageAudio, (const float* stereo, size_t frames, uint32_t rate), {
    Module.onAudio(HEAPF32.slice(stereo >> 2, (stereo >> 2) + frames * 2), rate);
});
EM_JS(void, PageOutput, (const char* text, size_t length), {
    Module.onOutput(UTF8ToString(text, length));
});
// Sleeps `ms` milliseconds, the browser running meanwhile: suspend.js puts a suspending import in
// this one's place, so this body runs only if that was left out.
EM_JS(void, PageSleep, (unsigned ms), {
    throw new Error('the run cannot sleep: suspend.js did not start the module');
});
// clang-format on

// A paused run (hidden tab) looks again this often.
constexpr int kPausedPollMs = 100;
// Test mode hands the page its log lines and lets it breathe when this much wall time has passed
// since it last did: often enough for the page to stay responsive, seldom enough that the
// browser's turns (a timer's 4 ms at least) cost little of the run.
constexpr double kTestYieldMs = 100;
// The card at its factory port 220h, DMA channels 1 and 1, IRQs 5 and 5.
constexpr const char* kUltrasnd = "220,1,1,5,5";

// The viewer's controls from the page, taken by the run at a frame's end.
struct PageControl {
    ControlAction action;
    bool released;
};

// The page's host. A live session is one or more runs: a seek ends a run and the next starts from
// the beginning, headless up to the frame sought, with the session's keys up to it (recorded as
// they entered); test mode is one run with its script, shown from its first frame on.
class WebHost : public pc::Host {
  public:
    WebHost(bool test, const std::vector<ScriptedKey>& keys, Viewer& viewer)
        : test_(test), script_(keys), keys_(keys), viewer_(viewer) {}

    // A run of the session on `m`, shown from frame `from` on.
    void Attach(pc::Machine& m, uint64_t from) {
        machine_ = &m;
        gate_ = ReplayGate(from);
        gate_.Start(m);
        if (!test_) keys_ = KeyFeeder(recording_.keys());
        frames_ = FrameQueue(kPendingFrames);
        crc_ = FrameCrc();
        seekTo_.reset();
        abandoned_ = false;
        pacer_.Restart();
    }
    // After a run: the frame the viewer sought, when the session goes on with another run.
    std::optional<uint64_t> TakeSeek() {
        if (input_.quitWaiting() || quitting_) return std::nullopt;
        return std::exchange(seekTo_, std::nullopt);
    }

    void FrameBegins(pc::Machine& m, uint64_t number) override {
        if (abandoned_) return;
        gate_.FrameBegins(m, number);
        keys_.Feed(m, number);
    }

    void FrameDone(const pc::Frame& f) override {
        if (abandoned_ || !machine_) return;
        keys_.FeedAtRetrace(*machine_, f.number);
        gate_.FrameDone(*machine_, f.number);
        // The frames before a seek's frame only bring the run there.
        if (!gate_.open()) return;
        onScreen_ = f.number;
        if (test_) {
            log_ += FrameLogLine(f.number, f.width, f.height, crc_.Of(f));
            log_ += '\n';
            FlushAudio();
            if (emscripten_get_now() - lastYieldMs_ >= kTestYieldMs) {
                FlushLog();
                PageSleep(0);
                lastYieldMs_ = emscripten_get_now();
            }
            return;
        }
        // Kept until a refresh shows it or a newer one overtakes it; with the pacer's lead of
        // about two frames, the newest frame may still be in the future when the page next
        // refreshes.
        frames_.Add(f, machine_->Now());
        PageFrame(static_cast<uint32_t>(f.number));
        FlushAudio();
        const uint64_t frame = f.number;
        input_.Deliver(*machine_, [&](uint8_t scanCode, uint8_t character) {
            // The page passes keys as a frame is handed on, at the start of its retrace.
            recording_.Add(frame, scanCode, character, true);
        });
        Pace();
    }

    void Audio(const float* stereo, size_t frames, uint32_t rate) override {
        // Only at normal speed, as in the live window: slowed it would be another tune.
        if (!sound_ || abandoned_ || !gate_.open() || !viewer_.normalSpeed()) return;
        // The card hands over short runs at every register access; the page gets them a frame
        // at a time, cut where the card's rate changes.
        if (rate != audioRate_) FlushAudio();
        audioRate_ = rate;
        audio_.insert(audio_.end(), stereo, stereo + frames * 2);
    }

    void StandardOutput(std::string_view text) override {
        if (abandoned_ || !gate_.open()) return;
        PageOutput(text.data(), text.size());
    }

    // A control from the page, for the run's next frame end.
    void Control(const ControlAction& a, bool released) { controls_.push_back({a, released}); }
    void SeekTo(uint64_t frame) { pendingSeek_ = frame; }
    uint64_t onScreen() const { return onScreen_; }
    const KeyRecording& recording() const { return recording_; }

    void FlushLog() {
        if (!log_.empty()) PageLog(log_.data(), log_.size());
        log_.clear();
    }

    void FlushAudio() {
        if (!audio_.empty()) PageAudio(audio_.data(), audio_.size() / 2, audioRate_);
        audio_.clear();
    }

    // A refresh of the page at wall time `wallMs`: the frame it shows (0 while none has been
    // finished by then), the newest whole frame the machine has finished by that moment.
    uint64_t Refresh(double wallMs) {
        const int64_t t = pacer_.Timeline(WallNs(wallMs));
        if (!test_ && !finished_ && t >= 0) frames_.Refresh(std::max<int64_t>(t, 0));
        return shown() ? shown()->number : 0;
    }

    // Where wall time `wallMs` is on the machine's time line, in seconds; -1 before it paces.
    double Timeline(double wallMs) const {
        const int64_t t = pacer_.Timeline(WallNs(wallMs));
        return t < 0 ? -1 : static_cast<double>(t) / pc::kSecond;
    }

    // The frame the last refresh chose, as RGBA for the canvas; nullptr before the first.
    const pc::Frame* shown() const { return frames_.shown(); }
    const uint8_t* ShownRgba() {
        const pc::Frame* shown = frames_.shown();
        if (!shown) return nullptr;
        if (rgbaNumber_ != shown->number || rgba_.empty()) {
            const size_t pixels = shown->rgb.size() / 3;
            rgba_.resize(pixels * 4);
            const uint8_t* in = shown->rgb.data();
            uint8_t* out = rgba_.data();
            for (size_t i = 0; i < pixels; ++i, in += 3, out += 4) {
                out[0] = in[0];
                out[1] = in[1];
                out[2] = in[2];
                out[3] = 0xFF;
            }
            rgbaNumber_ = shown->number;
        }
        return rgba_.data();
    }
    uint64_t newest() const { return frames_.newest(); }

    // After the run: show the newest frame, whatever the clock says (the final screen).
    void ShowNewest() {
        finished_ = true;
        frames_.ShowNewest();
    }

    void Type(const PcKey& k) { input_.Press(k.scanCode, k.character); }
    void Quit() {
        input_.Quit();
        quitting_ = true;  // a paused run lets go too
    }
    void SetSound(bool on) { sound_ = on; }
    void SetPaused(bool paused) {
        paused_ = paused;
        // On waking, the run takes up from where it stopped instead of racing to catch up.
        if (!paused) pacer_.Restart();
    }

  private:
    // performance.now()'s milliseconds as the pacer's nanoseconds.
    // The page's clock starts at its load, and a run opened at a link's moment starts far into
    // machine time: set well ahead, the wall clock's zero on the machine's time line stays
    // positive, which is how the pacer tells it has been set.
    static int64_t WallNs(double wallMs) {
        constexpr int64_t kAheadNs = 1'000'000'000'000'000;  // about eleven days
        return static_cast<int64_t>(wallMs * 1e6) + kAheadNs;
    }

    // Sleeps while virtual time is ahead of the wall clock by more than the pacer allows, and
    // while the tab is hidden. The sleep returns control to the browser.
    // The viewer's pause holds the run here as a hidden tab does, a step letting one frame
    // through; fast forward does not wait, slow motion waits its multiple of the frame.
    void Pace() {
        TakeControls();
        bool held = false;
        while (!seekTo_ && !quitting_ && !input_.quitWaiting() && (paused_ || viewer_.paused())) {
            if (!paused_ && viewer_.TakeStep()) break;
            held = true;
            PageSleep(viewer_.paused() ? kControlPollMs : kPausedPollMs);
            TakeControls();
        }
        if (held) pacer_.Restart();
        if (seekTo_) return;
        const int divisor = viewer_.fastForward() ? 0 : viewer_.slowDivisor();
        if (divisor != paceDivisor_) {
            if (divisor == 1) pacer_.Restart();
            slowFromMachine_ = machine_->Now();
            slowFromWallMs_ = emscripten_get_now();
            paceDivisor_ = divisor;
            fastYieldMs_ = slowFromWallMs_;
        }
        if (divisor == 0) {
            // As fast as it goes, handing the page its turn once a display refresh or so.
            if (emscripten_get_now() - fastYieldMs_ >= kFastYieldMs) {
                PageSleep(0);
                fastYieldMs_ = emscripten_get_now();
            }
            return;
        }
        if (divisor > 1) {
            const double due =
                slowFromWallMs_ + static_cast<double>(machine_->Now() - slowFromMachine_) /
                                      pc::kMillisecond * divisor;
            const double wait = due - emscripten_get_now();
            if (wait >= 1) PageSleep(static_cast<unsigned>(wait));
            return;
        }
        const int64_t sleepNs = pacer_.Wait(machine_->Now(), WallNs(emscripten_get_now()));
        if (sleepNs > 0) PageSleep(static_cast<unsigned>(sleepNs / 1'000'000));
    }

    void Seek(uint64_t frame) {
        if (seekTo_ || frame == onScreen_) return;
        seekTo_ = frame;
        abandoned_ = true;
        // After a seek back the keys from there on are the old future: new ones replace them.
        recording_.KeepBefore(frame);
        machine_->RequestQuit();
    }

    void TakeControls() {
        if (pendingSeek_) Seek(std::exchange(pendingSeek_, 0));
        std::vector<PageControl> pending;
        pending.swap(controls_);
        const double now = emscripten_get_now();
        for (const PageControl& c : pending) {
            const int64_t ms = static_cast<int64_t>(now);
            if (c.released) {
                viewer_.Released(c.action.control, ms);
                continue;
            }
            const Viewer::Effect e = viewer_.Act(c.action, onScreen_, ms);
            if (e.quit) quitting_ = true;
            if (e.quit) machine_->RequestQuit();
            if (e.seekTo) Seek(*e.seekTo);
        }
    }

    // The viewer's pause looks for the next control this often.
    static constexpr int kControlPollMs = 15;
    // Fast forward hands the page its turn this often.
    static constexpr double kFastYieldMs = 15;

    bool test_;
    pc::Machine* machine_ = nullptr;
    std::vector<ScriptedKey> script_;
    KeyFeeder keys_;
    Viewer& viewer_;
    ReplayGate gate_;
    KeyRecording recording_;
    std::vector<PageControl> controls_;
    std::optional<uint64_t> seekTo_;
    uint64_t pendingSeek_ = 0;  // from the seek bar, for the next frame's end
    bool abandoned_ = false;    // the run is being ended for a seek: nothing more of it counts
    bool quitting_ = false;
    uint64_t onScreen_ = 0;
    int paceDivisor_ = 1;
    pc::Time slowFromMachine_ = 0;
    double slowFromWallMs_ = 0;
    double fastYieldMs_ = 0;
    std::string log_;
    // Frames wait for the refresh whose moment is theirs: the pacer's lead and the sound's lag
    // behind the time line, which the page keeps below a quarter of a second.
    static constexpr size_t kPendingFrames = 20;
    FrameQueue frames_{kPendingFrames};
    FrameCrc crc_;
    double lastYieldMs_ = emscripten_get_now();
    std::vector<uint8_t> rgba_;
    uint64_t rgbaNumber_ = 0;
    std::vector<float> audio_;
    uint32_t audioRate_ = 0;
    InputMailbox input_;  // keys and a quit from the page
    bool finished_ = false;
    bool sound_ = true;
    bool paused_ = false;
    pc::Pacer pacer_;
};

// The run in progress, or the last one (its final screen stays on show).
std::unique_ptr<Session> session;
std::unique_ptr<Viewer> viewer;
bool programReadsKeys = false;
// Where the next live run opens (a link's #frame= or #t=): a frame, or a time when frame is 0.
uint64_t startFrame = 1;
double startSeconds = -1;
std::string stateJson;
std::string recordingText;
pc::Machine* machine = nullptr;
std::unique_ptr<WebHost> webHost;
std::string textDump;
std::string error;

}  // namespace

}  // namespace host::web

using host::web::machine;
using host::web::webHost;

extern "C" {

// Runs "intro" or "reader" with the command tail `tail` (" -bliep"); `test` runs unpaced with the
// frame log, and `keys` is a --keys script for it; `sound` hands the card's output to the page.
// Returns the program's exit code, or -1 when the program or the key script is not one
// (vortane_error() says why). It sleeps, so the page calls it only through vortane_run_entry.
int vortane_run(const char* program, const char* tail, int test, const char* keys, int sound) {
    std::vector<host::ScriptedKey> script;
    host::web::error.clear();
    const std::string name = program;
    const host::Program* chosen = host::FindProgram(name);
    if (!chosen) {
        host::web::error = "unknown program \"" + name + "\": intro or reader";
        return -1;
    }
    if (test && *keys && !host::ParseKeyScript(keys, script, &host::web::error)) return -1;
    if (host::web::ModuleFile().empty()) {
        host::web::error = "the page's data file has not been handed over (vortane_data)";
        return -1;
    }
    host::SessionSettings settings;
    settings.program = chosen;
    // The DOS environment of a PC with the card installed, as its setup program leaves it.
    settings.environment["ULTRASND"] = host::web::kUltrasnd;
    // The page's one file, the module, built into the program.
    settings.memoryFiles["VORTANE.MOD"] = host::web::ModuleFile();
    settings.commandTail = tail;
    settings.pacing = false;  // the host paces, sleeping through the browser
    settings.stdoutToHost = true;
    pc::Config config = host::MakeConfig(settings, nullptr);
    config.directory.clear();  // no host directory behind the module in memory

    host::web::session.reset();
    machine = nullptr;
    // The intro's outline (its length and chapters) for the seek bar; the reader and the game
    // run as long as their keys say. Test mode has no bar: its run is not made twice.
    host::web::programReadsKeys = name != "intro";
    host::RunOutline outline;
    if (!host::web::programReadsKeys && !test) {
        outline = host::OutlineOf(config, chosen->main, {}, 10'000'000);
    }
    uint64_t from = std::max<uint64_t>(1, host::web::startFrame);
    if (host::web::startSeconds >= 0 && !outline.frameStarts.empty()) {
        from = outline.FrameAt(static_cast<pc::Time>(host::web::startSeconds * pc::kSecond));
    }
    if (outline.frames > 0) from = std::min(from, outline.frames);
    // A test run opens where its "from" said, a frame: as capture's --from.
    if (test) from = std::max<uint64_t>(1, host::web::startFrame);
    host::web::startFrame = 1;
    host::web::startSeconds = -1;
    host::web::viewer =
        std::make_unique<host::Viewer>(std::move(outline), host::web::programReadsKeys);
    webHost =
        std::make_unique<host::web::WebHost>(test != 0, std::move(script), *host::web::viewer);
    webHost->SetSound(sound != 0);
    int code = 0;
    // Each seek ends a run and starts the next from the beginning, up to the frame sought.
    for (;;) {
        host::web::session = std::make_unique<host::Session>(*chosen, config, webHost.get());
        machine = &host::web::session->machine();
        webHost->Attach(*machine, from);
        code = host::web::session->Run().exitCode;
        const auto next = webHost->TakeSeek();
        if (!next) break;
        from = *next;
    }
    if (test) {
        webHost->FlushLog();
        webHost->FlushAudio();
    } else if (machine->vga().mode() == pc::Vga::Mode::Text) {
        // The screen the program leaves, scanned out once more by the beam so the canvas shows
        // it as the monitor would above the DOS prompt.
        const uint64_t last = webHost->newest();
        try {
            for (int i = 0; i < 100 && webHost->newest() < last + 2; ++i) {
                machine->Spend(pc::kMillisecond);
            }
        } catch (const pc::HostQuit&) {
        }
        webHost->FlushAudio();
        webHost->ShowNewest();
    }
    host::web::textDump = host::TextDump(host::ReadTextScreen(*machine));
    return code;
}

// vortane_run's place in the function table, for the page to make it a call that may sleep
// (Module.promising in suspend.js).
EMSCRIPTEN_KEEPALIVE int (*vortane_run_entry())(const char*, const char*, int, const char*, int) {
    return &vortane_run;
}

// The page's data file, inflated, at `bytes`: 1 when it holds the intro's data and a module.
EMSCRIPTEN_KEEPALIVE int vortane_data(const uint8_t* bytes, size_t size) {
    return host::web::LoadData(bytes, size) ? 1 : 0;
}

// Why the last vortane_run refused to run.
EMSCRIPTEN_KEEPALIVE const char* vortane_error() {
    return host::web::error.c_str();
}

// The machine's clock, in seconds since the start of the last run.
EMSCRIPTEN_KEEPALIVE double vortane_seconds() {
    return machine ? static_cast<double>(machine->Now()) / pc::kSecond : 0;
}

// The final text screen of the last run, as capture's --text-dump writes it.
EMSCRIPTEN_KEEPALIVE const char* vortane_text_dump() {
    return host::web::textDump.c_str();
}

// A refresh of the page at `wallMs` (performance.now()): the number of the frame it shows, then
// that frame's size and pixels as RGBA.
EMSCRIPTEN_KEEPALIVE uint32_t vortane_refresh(double wallMs) {
    return webHost ? static_cast<uint32_t>(webHost->Refresh(wallMs)) : 0;
}
// The page's sound clock against the machine's: where wall time `wallMs` is on the time line.
EMSCRIPTEN_KEEPALIVE double vortane_timeline(double wallMs) {
    return webHost ? webHost->Timeline(wallMs) : -1;
}
EMSCRIPTEN_KEEPALIVE int vortane_frame_width() {
    return webHost && webHost->shown() ? webHost->shown()->width : 0;
}
EMSCRIPTEN_KEEPALIVE int vortane_frame_height() {
    return webHost && webHost->shown() ? webHost->shown()->height : 0;
}
EMSCRIPTEN_KEEPALIVE const uint8_t* vortane_frame_rgba() {
    return webHost ? webHost->ShownRgba() : nullptr;
}

// A key pressed in the page: KeyboardEvent.code and host::mod bits. Returns 1 when the PC has
// such a key (the page then keeps the browser from acting on it).
EMSCRIPTEN_KEEPALIVE int vortane_key(const char* code, unsigned modifiers) {
    const int usage = host::web::UsageForDomCode(code);
    const auto key = usage ? host::PcKeyForUsage(usage, modifiers) : std::nullopt;
    if (!key) return 0;
    if (webHost) webHost->Type(*key);
    return 1;
}

// Where a picture of a frame of `frameWidth` x `frameHeight` goes in a box of `width` x `height`
// device pixels, by the live window's rules: `scaling` 0 sharp, 1 nearest, 2 integer; `square`
// for square pixels. Returns x, y, w, h.
EMSCRIPTEN_KEEPALIVE const int* vortane_picture_rect(int scaling, int square, int frameWidth,
                                                     int frameHeight, int width, int height) {
    static int rect[4];
    const host::Scaling s = scaling == 1   ? host::Scaling::Nearest
                            : scaling == 2 ? host::Scaling::Integer
                                           : host::Scaling::Sharp;
    const host::Rect r =
        host::PictureRect(s, square ? host::Aspect::Square : host::Aspect::FourByThree, frameWidth,
                          frameHeight, width, height);
    rect[0] = r.x;
    rect[1] = r.y;
    rect[2] = r.w;
    rect[3] = r.h;
    return rect;
}

// A key pressed or let go in the page, asked first whether it is one of the viewer's: returns
// the control (host::Control's number) and sets *value to its value, or -1 for a key for the PC.
// Full screen, screenshot and quit are the page's to do; the others go to the run.
EMSCRIPTEN_KEEPALIVE int vortane_control_key(const char* code, unsigned modifiers, int released) {
    const int usage = host::web::UsageForDomCode(code);
    const auto a =
        usage ? host::ControlFor(usage, modifiers, host::web::programReadsKeys) : std::nullopt;
    if (!a) return -1;
    const bool pageOwn = a->control == host::Control::FullScreen ||
                         a->control == host::Control::Screenshot ||
                         a->control == host::Control::Quit;
    if (webHost && !pageOwn && (!released || a->whileHeld)) webHost->Control(*a, released != 0);
    return static_cast<int>(a->control);
}

// A control from the page's buttons: host::Control's number, its value, pressed or let go.
EMSCRIPTEN_KEEPALIVE void vortane_control(int control, int value, int released) {
    if (!webHost) return;
    const auto c = static_cast<host::Control>(control);
    webHost->Control({c, value, c == host::Control::FastForward}, released != 0);
}

// A seek to frame `frame` (the seek bar), or with frame 0 to `seconds` into the run.
EMSCRIPTEN_KEEPALIVE void vortane_seek(uint32_t frame, double seconds) {
    if (!webHost || !host::web::viewer) return;
    const host::RunOutline& o = host::web::viewer->outline();
    uint64_t to = frame;
    if (frame == 0 && !o.frameStarts.empty()) {
        to = o.FrameAt(static_cast<pc::Time>(seconds * pc::kSecond));
    }
    if (o.frames > 0) to = std::min<uint64_t>(to, o.frames);
    if (to > 0) webHost->SeekTo(to);
}

// Where the next run opens: frame `frame`, or with frame 0 `seconds` into the run (a link's
// #frame= or #t=).
EMSCRIPTEN_KEEPALIVE void vortane_start_at(uint32_t frame, double seconds) {
    host::web::startFrame = frame ? frame : 1;
    host::web::startSeconds = frame ? -1 : seconds;
}

// The viewer's state as JSON: the frame on screen, its time, the run's length, the chapter, the
// play state, and the chapters for the seek bar.
EMSCRIPTEN_KEEPALIVE const char* vortane_state() {
    std::string& j = host::web::stateJson;
    j.clear();
    if (!webHost || !host::web::viewer) return "{}";
    const host::Viewer& v = *host::web::viewer;
    const host::RunOutline& o = v.outline();
    const uint64_t frame = webHost->onScreen();
    const double seconds = o.frameStarts.empty()
                               ? (machine ? static_cast<double>(machine->Now()) / pc::kSecond : 0)
                               : static_cast<double>(o.TimeOf(frame)) / pc::kSecond;
    char head[256];
    std::snprintf(head, sizeof head,
                  "{\"frame\":%llu,\"seconds\":%.3f,\"frames\":%llu,\"totalSeconds\":%.3f,"
                  "\"paused\":%d,\"fast\":%d,\"slow\":%d,\"chapter\":\"",
                  static_cast<unsigned long long>(frame), seconds,
                  static_cast<unsigned long long>(o.frames),
                  static_cast<double>(o.end) / pc::kSecond, v.paused() ? 1 : 0,
                  v.fastForward() ? 1 : 0, v.slowDivisor());
    j += head;
    if (const host::Chapter* c = o.chapters.At(frame)) j += c->name;
    j += "\",\"chapters\":[";
    bool first = true;
    for (const host::Chapter& c : o.chapters.chapters()) {
        char item[160];
        std::snprintf(item, sizeof item, "%s{\"name\":\"%s\",\"frame\":%llu,\"seconds\":%.3f}",
                      first ? "" : ",", c.name.c_str(),
                      static_cast<unsigned long long>(c.firstFrame),
                      static_cast<double>(c.start) / pc::kSecond);
        j += item;
        first = false;
    }
    j += "]}";
    return j.c_str();
}

// The session's keys as a script capture --keys @FILE replays.
EMSCRIPTEN_KEEPALIVE const char* vortane_recording() {
    host::web::recordingText = webHost ? webHost->recording().Text() : std::string();
    return host::web::recordingText.c_str();
}

EMSCRIPTEN_KEEPALIVE void vortane_pause(int paused) {
    if (webHost) webHost->SetPaused(paused != 0);
}

EMSCRIPTEN_KEEPALIVE void vortane_quit() {
    if (webHost) webHost->Quit();
}

}  // extern "C"
