// The web front-end: the machine in a browser page. The page's script (page.js) calls these entry
// points; the run itself sleeps through WebAssembly's promise integration (suspend.js), handing
// the browser its event loop back between frames, so the page draws, plays sound and takes keys
// while the program runs as plain code.
//
// Live, the run is the viewer's session (host/session/viewer_session.h), as in the live window:
// paced by the audio worklet's clock while sound plays and by the wall clock otherwise
// (host/session/worklet_clock.h), its frames waiting in the session's queue for the page's
// animation frames, each of which shows the frame the frame picker picks for the moment whose
// sound is heard. In test mode it runs unpaced, as capture does, and writes capture's frame log
// and text dump into the page.
#include <emscripten.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/frames/frame_crc.h"
#include "host/frames/frame_log.h"
#include "host/frames/picture_layout.h"
#include "host/keys/controls.h"
#include "host/keys/key_script.h"
#include "host/session/chapters.h"
#include "host/session/pace_clock.h"
#include "host/session/position.h"
#include "host/session/replay.h"
#include "host/session/session.h"
#include "host/session/viewer_session.h"
#include "host/session/worklet_clock.h"
#include "host/text/text_screen.h"
#include "host/web/dom_keys.h"
#include "host/web/module_file.h"
#include "host/web/page_hooks.h"
#include "host/web/test_mode.h"
#include "pc/machine.h"
#include "pc/vga.h"

namespace host::web {

namespace {

// The card at its factory port 220h, DMA channels 1 and 1, IRQs 5 and 5.
constexpr const char* kUltrasnd = "220,1,1,5,5";

// performance.now()'s milliseconds as the clock's nanoseconds.
int64_t WallNs(double wallMs) {
    return static_cast<int64_t>(wallMs * 1e6);
}

// What the live page is to the viewer's session: the browser's clock, a sleep that hands the
// browser its event loop, the frame count, the sound and the standard output. The pictures wait in
// the session's queue for the page's animation frames.
class PageFrontEnd : public ViewerFrontEnd {
  public:
    PageFrontEnd(bool sound, WorkletClock& clock)
        : sound_(&clock), clock_(clock), soundOn_(sound) {}
    int64_t NowNs() override { return WallNs(emscripten_get_now()); }
    void Sleep(int64_t ns) override {
        sound_.Flush();
        PageSleep(static_cast<unsigned>(std::max<int64_t>(0, ns) / 1'000'000));
    }
    void HandedOn(uint64_t number) override {
        PageFrame(static_cast<uint32_t>(number));
        sound_.Flush();
    }
    void Sound(const float* stereo, size_t frames, uint32_t rate) override {
        if (soundOn_) sound_.Add(stereo, frames, rate);
    }
    void SoundFrom(pc::Time t) override { sound_.From(t); }
    void SoundStops(bool cut) override {
        if (!soundOn_) return;
        if (cut) {
            sound_.Cut();
            clock_.SoundCut();
        } else {
            sound_.Flush();
        }
        PageSoundStops(cut ? 1 : 0);
    }
    void Output(std::string_view text) override { PageOutput(text.data(), text.size()); }

  private:
    PageSound sound_;
    WorkletClock& clock_;
    bool soundOn_;
};

// The session in progress, or the last one (its final screen stays on show).
std::unique_ptr<PageFrontEnd> page;
std::unique_ptr<WorkletClock> pageClock;
std::unique_ptr<ViewerSession> viewer;
std::unique_ptr<Session> testRun;  // the last test run, whose machine holds its clock
pc::Machine* machine = nullptr;    // the last run's machine
// Where the next run opens: a frame (the test mode's &from=), or a place as capture's --from
// reads one (a link's #frame= or #t=).
uint64_t startFrame = 1;
std::string startPlace;
// The picture the page's last refresh chose, as RGBA for the canvas.
pc::Frame frame;
pc::Frame picture;
std::vector<uint8_t> rgba;
uint64_t shownFrame = 0;
std::string stateJson;
std::string recordingText;
std::string textDump;
std::string error;

// The RGB picture as the canvas's RGBA.
void ToRgba(const pc::Frame& f) {
    const size_t pixels = f.rgb.size() / 3;
    rgba.resize(pixels * 4);
    const uint8_t* in = f.rgb.data();
    uint8_t* out = rgba.data();
    for (size_t i = 0; i < pixels; ++i, in += 3, out += 4) {
        out[0] = in[0];
        out[1] = in[1];
        out[2] = in[2];
        out[3] = 0xFF;
    }
}

// A live session, from frame `from`, or from `place` (a frame, a time, a chapter) when given.
int RunLive(const Program& program, const pc::Config& config, uint64_t from,
            const std::string& place, bool sound) {
    // The intro's outline (its length and chapters) for the seek bar; the reader and the game
    // run as long as their keys say.
    RunOutline outline;
    if (!program.readsKeys) outline = OutlineOf(config, program.main, {}, 10'000'000);
    RunPosition p;
    uint64_t at = 0;
    // A place the run does not have (a time past its end) opens it at its start.
    std::string ignored;
    if (!place.empty() && ParsePosition(place, p, &ignored) &&
        (!p.needsOutline() || outline.frames > 0) && StartFrame(p, outline, at, &ignored)) {
        from = at;
    }
    if (outline.frames > 0) from = std::min(from, outline.frames);
    viewer.reset();
    testRun.reset();
    machine = nullptr;
    pageClock = std::make_unique<WorkletClock>();
    page = std::make_unique<PageFrontEnd>(sound, *pageClock);
    ViewerOptions options;
    options.queued = true;
    viewer = std::make_unique<ViewerSession>(program, *page, *pageClock, options);
    viewer->viewer().SetOutline(std::move(outline));
    shownFrame = 0;
    const int code = viewer->Play(config, from);
    machine = &viewer->lastRun()->machine();
    viewer->Finish();
    if (machine->vga().mode() == pc::Vga::Mode::Text) {
        // The screen the program leaves, scanned out once more by the beam so the canvas shows
        // it as the monitor would above the DOS prompt.
        const uint64_t last = viewer->onScreen();
        try {
            for (int i = 0; i < 100 && viewer->onScreen() < last + 2; ++i) {
                machine->Spend(pc::kMillisecond);
            }
        } catch (const pc::HostQuit&) {
        }
    }
    // The run's end plays out and fades at its end; a Stop fades what plays now.
    page->SoundStops(viewer->quitting());
    textDump = TextDump(ReadTextScreen(*machine));
    return code;
}

}  // namespace

}  // namespace host::web

using host::web::viewer;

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
    settings.pacing = false;  // the viewer's session paces, sleeping through the browser
    settings.stdoutToHost = true;
    pc::Config config = host::MakeConfig(settings, nullptr);
    config.directory.clear();  // no host directory behind the module in memory

    const uint64_t from = std::max<uint64_t>(1, host::web::startFrame);
    const std::string place = std::move(host::web::startPlace);
    host::web::startFrame = 1;
    host::web::startPlace.clear();
    // A test run opens where its "from" said, a frame: as capture's --from.
    if (test) {
        host::web::viewer.reset();
        const int code =
            host::web::RunTest(*chosen, config, script, from, sound != 0, host::web::testRun);
        host::web::machine = &host::web::testRun->machine();
        host::web::textDump = host::TextDump(host::ReadTextScreen(*host::web::machine));
        return code;
    }
    return host::web::RunLive(*chosen, config, from, place, sound != 0);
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
    const pc::Machine* m = host::web::machine;
    return m ? static_cast<double>(m->Now()) / pc::kSecond : 0;
}

// The final text screen of the last run, as capture's --text-dump writes it.
EMSCRIPTEN_KEEPALIVE const char* vortane_text_dump() {
    return host::web::textDump.c_str();
}

// A refresh of the page at `wallMs` (performance.now()): the number of the frame it shows (0
// while none), then that picture's size and pixels as RGBA.
EMSCRIPTEN_KEEPALIVE uint32_t vortane_refresh(double wallMs) {
    using namespace host::web;
    if (!viewer) return 0;
    bool changed = false;
    if (!viewer->Refresh(viewer->PictureAt(WallNs(wallMs)), frame, picture, &changed)) return 0;
    const pc::Frame& shown = picture.rgb.empty() ? frame : picture;
    if (changed || rgba.empty()) ToRgba(shown);
    // A new picture of the same frame (a seek's run, the overlay) is another picture to draw.
    if (changed) ++shownFrame;
    return static_cast<uint32_t>(shownFrame);
}
// The machine time, in seconds, at which the frame the last refresh chose was finished (the
// intro's, whose frames the outline times); -1 without one.
EMSCRIPTEN_KEEPALIVE double vortane_frame_seconds() {
    using namespace host::web;
    if (!viewer || !frame.number) return -1;
    const host::RunOutline& o = viewer->viewer().outline();
    if (o.frameStarts.empty()) return -1;
    return static_cast<double>(o.TimeOf(frame.number + 1)) / pc::kSecond;
}

// The audio worklet's report as the page reads it at `wallMs` (performance.now()): it plays
// stretch `stretch`, the listener hears machine time `heardSeconds` now (NaN while silence
// plays) and it has rendered the sound up to `renderedSeconds` (NaN: nothing yet).
EMSCRIPTEN_KEEPALIVE void vortane_sound_report(double wallMs, uint32_t stretch, double heardSeconds,
                                               double renderedSeconds) {
    using namespace host::web;
    if (!pageClock) return;
    const auto time = [](double seconds) -> std::optional<pc::Time> {
        if (std::isnan(seconds)) return std::nullopt;
        return static_cast<pc::Time>(std::llround(seconds * static_cast<double>(pc::kSecond)));
    };
    pageClock->Report(WallNs(wallMs), stretch, time(heardSeconds), time(renderedSeconds));
}

// The number of the frame the last refresh chose.
EMSCRIPTEN_KEEPALIVE uint32_t vortane_frame_number() {
    return static_cast<uint32_t>(host::web::frame.number);
}
EMSCRIPTEN_KEEPALIVE int vortane_frame_width() {
    const pc::Frame& f = host::web::picture.rgb.empty() ? host::web::frame : host::web::picture;
    return f.width;
}
EMSCRIPTEN_KEEPALIVE int vortane_frame_height() {
    const pc::Frame& f = host::web::picture.rgb.empty() ? host::web::frame : host::web::picture;
    return f.height;
}
EMSCRIPTEN_KEEPALIVE const uint8_t* vortane_frame_rgba() {
    return host::web::rgba.empty() ? nullptr : host::web::rgba.data();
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

// A key pressed (`down`, `repeat` for the browser's repeat) or let go in the page:
// KeyboardEvent.code and host::mod bits. Returns the viewer's control (host::Control's number)
// for one of its keys, -2 for a key that went to the PC, -1 for a key neither has (the browser
// may act on it). Full screen is the page's to do; the session takes the rest.
EMSCRIPTEN_KEEPALIVE int vortane_key(const char* code, unsigned modifiers, int down, int repeat) {
    const int usage = host::web::UsageForDomCode(code);
    if (!usage || !viewer) return -1;
    const host::KeyUse use = viewer->Key(usage, modifiers, down != 0, repeat != 0);
    if (use == host::KeyUse::None) return -1;
    if (use == host::KeyUse::Program) return -2;
    const auto a = host::ControlFor(usage, modifiers, viewer->program().readsKeys);
    return a ? static_cast<int>(a->control) : -1;
}

// A control from the page's buttons: host::Control's number, its value, pressed or let go.
EMSCRIPTEN_KEEPALIVE void vortane_control(int control, int value, int released) {
    if (!viewer) return;
    const auto c = static_cast<host::Control>(control);
    viewer->Control({c, value, c == host::Control::FastForward}, released != 0);
}

// A seek to frame `frame` (the seek bar), or with frame 0 to `seconds` into the run.
EMSCRIPTEN_KEEPALIVE void vortane_seek(uint32_t frame, double seconds) {
    if (!viewer) return;
    const host::RunOutline& o = viewer->viewer().outline();
    uint64_t to = frame;
    if (frame == 0 && !o.frameStarts.empty()) {
        to = o.FrameAt(static_cast<pc::Time>(seconds * pc::kSecond));
    }
    if (o.frames > 0) to = std::min<uint64_t>(to, o.frames);
    if (to > 0) viewer->Seek(to);
}

// Where the next run opens: frame `frame` (the test mode's &from=).
EMSCRIPTEN_KEEPALIVE void vortane_start_at(uint32_t frame) {
    host::web::startFrame = frame ? frame : 1;
}

// Where the next live run opens, as capture's --from reads a place: "3165" a frame, "45.2s" or
// "1:05" a time, "tunnel" a chapter (a link's #frame=, #t= or #at=).
EMSCRIPTEN_KEEPALIVE void vortane_start_place(const char* place) {
    host::web::startPlace = place;
}

// The viewer's state as JSON: the frame on screen, its time, the run's length, the chapter, the
// play state, and the chapters for the seek bar.
EMSCRIPTEN_KEEPALIVE const char* vortane_state() {
    std::string& j = host::web::stateJson;
    j.clear();
    if (!viewer) return "{}";
    const host::Viewer& v = viewer->viewer();
    const host::RunOutline& o = v.outline();
    // The run's own frames: what the beam shows after the program's end is its last frame.
    const uint64_t frame =
        o.frames > 0 ? std::min(viewer->onScreen(), o.frames) : viewer->onScreen();
    const double seconds = static_cast<double>(viewer->onScreenTime()) / pc::kSecond;
    char head[256];
    std::snprintf(head, sizeof head,
                  "{\"frame\":%llu,\"seconds\":%.3f,\"frames\":%llu,\"totalSeconds\":%.3f,"
                  "\"paused\":%d,\"fast\":%d,\"slow\":%d,\"volume\":%d,\"muted\":%d,"
                  "\"chapter\":\"",
                  static_cast<unsigned long long>(frame), seconds,
                  static_cast<unsigned long long>(o.frames),
                  static_cast<double>(o.end) / pc::kSecond, v.paused() ? 1 : 0,
                  v.fastForward() ? 1 : 0, v.slowDivisor(), v.volume(), v.muted() ? 1 : 0);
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
    host::web::recordingText = viewer ? viewer->recording().Text() : std::string();
    return host::web::recordingText.c_str();
}

// The page's volume slider: the sound's level in percent (0 to 200).
EMSCRIPTEN_KEEPALIVE void vortane_volume(int percent) {
    if (viewer) viewer->SetVolume(percent);
}

// The page's tab is hidden (1) or shown again (0): the run is held meanwhile.
EMSCRIPTEN_KEEPALIVE void vortane_pause(int paused) {
    if (viewer) viewer->Hold(paused != 0);
}

// The page's own bar over the bottom of the picture shows (1) or not (0): while it shows, the
// canvas's overlay leaves out its bar, which would lie under it.
EMSCRIPTEN_KEEPALIVE void vortane_page_bar(int shown) {
    if (viewer) viewer->FrontEndBar(shown != 0);
}

EMSCRIPTEN_KEEPALIVE void vortane_quit() {
    if (viewer) viewer->Quit();
}

}  // extern "C"
