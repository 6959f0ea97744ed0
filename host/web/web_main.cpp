// The web front-end: the machine in a browser page. The page's script (page.js) calls these entry
// points; the run itself sleeps through Asyncify, handing the browser its event loop back between
// frames, so the page draws, plays sound and takes keys while the program runs as plain code.
//
// Live, the machine is paced to the wall clock as the live window paces it and each finished frame
// waits in one buffer for the page's next animation frame. In test mode it runs unpaced, as
// capture does, and writes capture's frame log and text dump into the page.
#include <emscripten.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "host/frames/frame_crc.h"
#include "host/frames/frame_log.h"
#include "host/frames/picture_layout.h"
#include "host/keys/key_script.h"
#include "host/keys/pc_keys.h"
#include "host/session/frame_queue.h"
#include "host/session/input_mailbox.h"
#include "host/session/session.h"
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
// clang-format on

// A paused run (hidden tab) looks again this often.
constexpr int kPausedPollMs = 100;
// Test mode hands the page its log lines and lets it breathe when this much wall time has passed
// since it last did: often enough for the page to stay responsive, seldom enough that the
// browser's turns (a timer's 4 ms at least) cost little of the run.
constexpr double kTestYieldMs = 100;
// The card at its factory port 220h, DMA channels 1 and 1, IRQs 5 and 5.
constexpr const char* kUltrasnd = "220,1,1,5,5";

class WebHost : public pc::Host {
  public:
    WebHost(bool test, const std::vector<ScriptedKey>& keys) : test_(test), keys_(keys) {}

    void Attach(pc::Machine& m) { machine_ = &m; }

    void FrameBegins(pc::Machine& m, uint64_t number) override { keys_.Feed(m, number); }

    void FrameDone(const pc::Frame& f) override {
        if (machine_) keys_.FeedAtRetrace(*machine_, f.number);
        if (test_) {
            log_ += FrameLogLine(f.number, f.width, f.height, crc_.Of(f));
            log_ += '\n';
            FlushAudio();
            if (emscripten_get_now() - lastYieldMs_ >= kTestYieldMs) {
                FlushLog();
                emscripten_sleep(0);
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
        input_.Deliver(*machine_);
        Pace();
    }

    void Audio(const float* stereo, size_t frames, uint32_t rate) override {
        if (!sound_) return;
        // The card hands over short runs at every register access; the page gets them a frame
        // at a time, cut where the card's rate changes.
        if (rate != audioRate_) FlushAudio();
        audioRate_ = rate;
        audio_.insert(audio_.end(), stereo, stereo + frames * 2);
    }

    void StandardOutput(std::string_view text) override { PageOutput(text.data(), text.size()); }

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
    void Quit() { input_.Quit(); }
    void SetSound(bool on) { sound_ = on; }
    void SetPaused(bool paused) {
        paused_ = paused;
        // On waking, the run takes up from where it stopped instead of racing to catch up.
        if (!paused) pacer_.Restart();
    }

  private:
    // performance.now()'s milliseconds as the pacer's nanoseconds.
    static int64_t WallNs(double wallMs) { return static_cast<int64_t>(wallMs * 1e6); }

    // Sleeps while virtual time is ahead of the wall clock by more than the pacer allows, and
    // while the tab is hidden. The sleep returns control to the browser.
    void Pace() {
        while (paused_ && !input_.quitWaiting()) emscripten_sleep(kPausedPollMs);
        const int64_t sleepNs = pacer_.Wait(machine_->Now(), WallNs(emscripten_get_now()));
        if (sleepNs > 0) emscripten_sleep(static_cast<unsigned>(sleepNs / 1'000'000));
    }

    bool test_;
    pc::Machine* machine_ = nullptr;
    KeyFeeder keys_;
    std::string log_;
    // A few frames ahead of the page's refreshes at most, with the pacer's lead.
    FrameQueue frames_{3};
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
// (vortane_error() says why).
EMSCRIPTEN_KEEPALIVE int vortane_run(const char* program, const char* tail, int test,
                                     const char* keys, int sound) {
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
    webHost = std::make_unique<host::web::WebHost>(test != 0, std::move(script));
    webHost->SetSound(sound != 0);
    host::web::session = std::make_unique<host::Session>(*chosen, config, webHost.get());
    machine = &host::web::session->machine();
    webHost->Attach(*machine);
    const int code = host::web::session->Run().exitCode;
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

EMSCRIPTEN_KEEPALIVE void vortane_pause(int paused) {
    if (webHost) webHost->SetPaused(paused != 0);
}

EMSCRIPTEN_KEEPALIVE void vortane_quit() {
    if (webHost) webHost->Quit();
}

}  // extern "C"
