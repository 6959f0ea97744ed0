// The web front-end: the machine in a browser page. The page's script (page.js) calls these entry
// points; the run itself sleeps through Asyncify, handing the browser its event loop back between
// frames, so the page draws, plays sound and takes keys while the program runs as plain code.
//
// Live, the machine is paced to the wall clock as the live window paces it and each finished frame
// waits in one buffer for the page's next animation frame. In test mode it runs unpaced, as
// capture does, and writes capture's frame log and text dump into the page.
#include <emscripten.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "host/frame_log.h"
#include "host/key_script.h"
#include "host/pc_keys.h"
#include "host/text_screen.h"
#include "host/web/dom_keys.h"
#include "intro/intro.h"
#include "pc/keyboard.h"
#include "pc/machine.h"
#include "pc/vga.h"
#include "reader/screen.h"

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

// Live pacing: virtual time may run this far ahead of the wall clock before the run sleeps, as
// the live window allows (about two frames), and this far behind before it gives up catching up.
constexpr double kLeadMs = 28;
constexpr double kResyncMs = 500;
// A paused run (hidden tab) looks again this often.
constexpr int kPausedPollMs = 100;
// Test mode hands the page its log lines and lets it breathe every this many frames.
constexpr uint64_t kTestYieldFrames = 64;
// The card at its factory port 220h, DMA channels 1 and 1, IRQs 5 and 5.
constexpr const char* kUltrasnd = "220,1,1,5,5";

class WebHost : public pc::Host {
  public:
    WebHost(bool test, std::vector<ScriptedKey> keys) : test_(test) {
        for (const auto& k : keys) keys_.emplace(k.frame, k);
    }

    void Attach(pc::Machine& m) { machine_ = &m; }

    void FrameBegins(pc::Machine& m, uint64_t number) override {
        auto [first, last] = keys_.equal_range(number);
        for (auto it = first; it != last; ++it) {
            m.keyboard().Press(it->second.scanCode, it->second.character);
        }
    }

    void FrameDone(const pc::Frame& f) override {
        if (test_) {
            log_ += FrameLogLine(f.number, f.width, f.height,
                                 TableCrc32(f.rgb.data(), f.rgb.size()));
            log_ += '\n';
            if (f.number % kTestYieldFrames == 0) {
                FlushLog();
                emscripten_sleep(0);
            }
            return;
        }
        latest_ = f;
        PageFrame(static_cast<uint32_t>(f.number));
        FlushAudio();
        for (const PcKey& k : typed_) machine_->keyboard().Press(k.scanCode, k.character);
        typed_.clear();
        if (quit_) {
            quit_ = false;
            machine_->RequestQuit();
        }
        Pace();
    }

    void Audio(const float* stereo, size_t frames, uint32_t rate) override {
        if (test_ || !sound_) return;
        // The card hands over short runs at every register access; the page gets them a frame
        // at a time, cut where the card's rate changes.
        if (rate != audioRate_) FlushAudio();
        audioRate_ = rate;
        audio_.insert(audio_.end(), stereo, stereo + frames * 2);
    }

    void StandardOutput(std::string_view text) override {
        PageOutput(text.data(), text.size());
    }

    void FlushLog() {
        if (!log_.empty()) PageLog(log_.data(), log_.size());
        log_.clear();
    }

    void FlushAudio() {
        if (!audio_.empty()) PageAudio(audio_.data(), audio_.size() / 2, audioRate_);
        audio_.clear();
    }

    // The newest whole frame as RGBA for the canvas; nullptr before the first.
    const uint8_t* LatestRgba() {
        if (latest_.rgb.empty()) return nullptr;
        if (rgbaNumber_ != latest_.number || rgba_.empty()) {
            const size_t pixels = latest_.rgb.size() / 3;
            rgba_.resize(pixels * 4);
            const uint8_t* in = latest_.rgb.data();
            uint8_t* out = rgba_.data();
            for (size_t i = 0; i < pixels; ++i, in += 3, out += 4) {
                out[0] = in[0];
                out[1] = in[1];
                out[2] = in[2];
                out[3] = 0xFF;
            }
            rgbaNumber_ = latest_.number;
        }
        return rgba_.data();
    }
    const pc::Frame& latest() const { return latest_; }

    void Type(const PcKey& k) { typed_.push_back(k); }
    void Quit() { quit_ = true; }
    void SetSound(bool on) { sound_ = on; }
    void SetPaused(bool paused) {
        paused_ = paused;
        // On waking, the run takes up from where it stopped instead of racing to catch up.
        if (!paused) wallStartMs_ = -1;
    }

  private:
    // Sleeps while virtual time is more than the lead ahead of the wall clock, and while the tab
    // is hidden. The sleep returns control to the browser.
    void Pace() {
        const double virtualMs = static_cast<double>(machine_->Now()) / pc::kMillisecond;
        while (paused_ && !quit_) emscripten_sleep(kPausedPollMs);
        double now = emscripten_get_now();
        if (wallStartMs_ < 0) wallStartMs_ = now - virtualMs;
        const double elapsed = now - wallStartMs_;
        if (virtualMs - elapsed > kLeadMs) {
            emscripten_sleep(static_cast<unsigned>(virtualMs - elapsed - kLeadMs / 2));
        } else if (elapsed - virtualMs > kResyncMs) {
            wallStartMs_ = now - virtualMs;
        }
    }

    bool test_;
    pc::Machine* machine_ = nullptr;
    std::multimap<uint64_t, ScriptedKey> keys_;
    std::string log_;
    pc::Frame latest_;
    std::vector<uint8_t> rgba_;
    uint64_t rgbaNumber_ = 0;
    std::vector<float> audio_;
    uint32_t audioRate_ = 0;
    std::vector<PcKey> typed_;
    bool quit_ = false;
    bool sound_ = true;
    bool paused_ = false;
    double wallStartMs_ = -1;
};

// The run in progress, or the last one (its final screen stays on show).
std::unique_ptr<pc::Machine> machine;
std::unique_ptr<WebHost> webHost;
std::string textDump;

}  // namespace

}  // namespace host::web

using host::web::machine;
using host::web::webHost;

extern "C" {

// Runs "intro" or "reader" with the command tail `tail` (" -bliep"); `test` runs unpaced with the
// frame log, and `keys` is a --keys script for it. Returns the program's exit code, or 2 for a
// bad key script.
EMSCRIPTEN_KEEPALIVE int vortane_run(const char* program, const char* tail, int test,
                                     const char* keys, int sound) {
    std::vector<host::ScriptedKey> script;
    std::string error;
    if (test && *keys && !host::ParseKeyScript(keys, script, &error)) {
        host::web::PageOutput(error.data(), error.size());
        return 2;
    }
    pc::Config config;
    // The DOS environment of a PC with the card installed, as its setup program leaves it.
    config.environment["ULTRASND"] = host::web::kUltrasnd;
    // The page's files: the module built into the program's own file system.
    config.directory = "/";
    config.commandTail = tail;
    config.pacing = false;  // the host paces, sleeping through the browser
    config.stdoutToScreen = true;
    config.stdoutToHost = true;

    machine.reset();
    webHost = std::make_unique<host::web::WebHost>(test != 0, std::move(script));
    webHost->SetSound(sound != 0);
    machine = std::make_unique<pc::Machine>(config);
    machine->SetHost(webHost.get());
    webHost->Attach(*machine);
    const std::string name = program;
    int code = 0;
    try {
        code = machine->Run(name == "intro" ? intro::Main : reader::Main);
    } catch (const pc::HostQuit&) {
        code = 0;
    }
    if (test) {
        webHost->FlushLog();
    } else if (machine->vga().mode() == pc::Vga::Mode::Text) {
        // The screen the program leaves, scanned out once more by the beam so the canvas shows
        // it as the monitor would above the DOS prompt.
        const uint64_t shown = webHost->latest().number;
        try {
            for (int i = 0; i < 100 && webHost->latest().number < shown + 2; ++i) {
                machine->Spend(pc::kMillisecond);
            }
        } catch (const pc::HostQuit&) {
        }
        webHost->FlushAudio();
    }
    host::web::textDump = host::TextDump(host::ReadTextScreen(*machine));
    return code;
}

// The final text screen of the last run, as capture's --text-dump writes it.
EMSCRIPTEN_KEEPALIVE const char* vortane_text_dump() {
    return host::web::textDump.c_str();
}

// The newest whole frame: its number, size, and pixels as RGBA.
EMSCRIPTEN_KEEPALIVE uint32_t vortane_frame_number() {
    return webHost ? static_cast<uint32_t>(webHost->latest().number) : 0;
}
EMSCRIPTEN_KEEPALIVE int vortane_frame_width() {
    return webHost ? webHost->latest().width : 0;
}
EMSCRIPTEN_KEEPALIVE int vortane_frame_height() {
    return webHost ? webHost->latest().height : 0;
}
EMSCRIPTEN_KEEPALIVE const uint8_t* vortane_frame_rgba() {
    return webHost ? webHost->LatestRgba() : nullptr;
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

EMSCRIPTEN_KEEPALIVE void vortane_pause(int paused) {
    if (webHost) webHost->SetPaused(paused != 0);
}

EMSCRIPTEN_KEEPALIVE void vortane_quit() {
    if (webHost) webHost->Quit();
}

}  // extern "C"
