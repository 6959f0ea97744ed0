#include "host/live.h"

#include <unistd.h>

#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <thread>

#include "host/environment.h"
#include "host/keymap.h"
#include "host/screenshot.h"
#include "host/text_screen.h"
#include "host/vram_speed.h"
#include "pc/keyboard.h"
#include "pc/vga.h"

namespace host {

namespace {

constexpr int kBaseWidth = 320;  // window size at scale 1: the 4:3 picture of 320 pixels
constexpr int kBaseHeight = 240;
constexpr int kMaxScale = 16;

bool ReadNumber(const char* name, double low, double high, double& value, std::string* error) {
    const char* text = std::getenv(name);
    if (!text || !*text) return true;
    char* end = nullptr;
    const double v = std::strtod(text, &end);
    if (*end != '\0' || !(v >= low && v <= high)) {
        if (error) {
            char range[64];
            std::snprintf(range, sizeof range, "%g to %g", low, high);
            *error = std::string(name) + "=" + text + ": expected a number from " + range;
        }
        return false;
    }
    value = v;
    return true;
}

// Whether the renderer draws on the CPU: SDL's own software renderer, or OpenGL through a
// software rasteriser (Mesa's llvmpipe under Xvfb), where every extra pass costs a core's time.
bool SoftwareRendering(SDL_Renderer* renderer) {
    SDL_RendererInfo info{};
    if (SDL_GetRendererInfo(renderer, &info) != 0 || !info.name) return true;
    if (std::strcmp(info.name, "software") == 0) return true;
    if (std::strncmp(info.name, "opengl", 6) != 0) return false;
    constexpr unsigned kGlRenderer = 0x1F01;  // glGetString's GL_RENDERER
    using GetString = const unsigned char* (*)(unsigned);
    auto getString = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
    const char* name = getString ? reinterpret_cast<const char*>(getString(kGlRenderer)) : nullptr;
    if (!name) return false;
    for (const char* soft : {"llvmpipe", "softpipe", "Software", "SWR"}) {
        if (std::strstr(name, soft)) return true;
    }
    return false;
}

bool Flag(const char* name) {
    const char* text = std::getenv(name);
    return text && std::strcmp(text, "1") == 0;
}

int64_t WallNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The machine resynchronises with the wall clock when it falls this far behind (a stalled
// window), rather than racing to catch up; the time line here follows it.
constexpr int64_t kResyncPs = 500 * 1'000'000'000LL;
constexpr int64_t kPsPerNs = 1000;

}  // namespace

bool LiveSettingsFromEnvironment(LiveSettings& s, std::string* error) {
    double scale = s.scale, mbps = 0, quitAfter = 0;
    if (!ReadNumber("VORTANE_SCALE", 1, kMaxScale, scale, error)) return false;
    if (scale != std::floor(scale)) {
        if (error) *error = "VORTANE_SCALE must be a whole number";
        return false;
    }
    if (!ReadNumber("VORTANE_VRAM_MBPS", 0.000001, kMaxVramMbps, mbps, error)) return false;
    if (!ReadNumber("VORTANE_QUIT_AFTER", 0, 1e9, quitAfter, error)) return false;
    s.scale = static_cast<int>(scale);
    s.vramBytesPerSecond = mbps > 0 ? VramBytesPerSecond(mbps) : 0;
    s.quitAfterSeconds = quitAfter;
    static const std::pair<const char*, Vsync> kVsyncs[] = {
        {"auto", Vsync::Auto},
        {"on", Vsync::On},
        {"off", Vsync::Off},
    };
    if (!PictureSettingsFromEnvironment(s.scaling, s.aspect, error)) return false;
    if (!ReadChoice("VORTANE_VSYNC", kVsyncs, s.vsync, error)) return false;
    s.stats = Flag("VORTANE_STATS");
    s.fullscreen = Flag("VORTANE_FULLSCREEN");
    s.windows = Flag("VORTANE_WINDOWS");
    return true;
}

LiveHost::~LiveHost() {
    Close();
}

bool LiveHost::Open(const std::string& title, std::string* error) {
    title_ = title;
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        if (error) *error = SDL_GetError();
        return false;
    }
    videoInitialised_ = true;
    // Without a display SDL may fall back to drivers that show nothing.
    const char* driver = SDL_GetCurrentVideoDriver();
    if (driver && (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0)) {
        if (error) *error = std::string("only SDL's \"") + driver + "\" video driver is available";
        Close();
        return false;
    }
    Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
    if (settings_.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    window_ = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                               kBaseWidth * settings_.scale, kBaseHeight * settings_.scale, flags);
    const Uint32 rendererFlags = settings_.vsync == Vsync::Off ? 0 : SDL_RENDERER_PRESENTVSYNC;
    if (window_) renderer_ = SDL_CreateRenderer(window_, -1, rendererFlags);
    if (!window_ || !renderer_) {
        if (error) *error = SDL_GetError();
        Close();
        return false;
    }
    SDL_SetWindowMinimumSize(window_, kBaseWidth, kBaseHeight);
    const bool software = SoftwareRendering(renderer_);
    if (settings_.scaling == Scaling::Auto) {
        const bool sharp = SDL_RenderTargetSupported(renderer_) && !software;
        settings_.scaling = sharp ? Scaling::Sharp : Scaling::Nearest;
    }

    // Presents follow the display where the renderer waits for its refresh and the refresh rate
    // is known. A software renderer's wait is no real one (Xvfb has no display to wait for), so
    // there the machine presents its frames as they come, unless asked to follow anyway.
    SDL_RendererInfo info{};
    SDL_GetRendererInfo(renderer_, &info);
    SDL_DisplayMode mode{};
    const int display = SDL_GetWindowDisplayIndex(window_);
    const bool rateKnown =
        display >= 0 && SDL_GetCurrentDisplayMode(display, &mode) == 0 && mode.refresh_rate > 0;
    if (rateKnown) displayRate_ = Rate{mode.refresh_rate, 1};
    const bool vsync = (info.flags & SDL_RENDERER_PRESENTVSYNC) && !software;
    followsDisplay_ = settings_.vsync == Vsync::On || (vsync && rateKnown);
    if (settings_.vsync == Vsync::Off) followsDisplay_ = false;
    vsyncWaits_ = vsync && followsDisplay_;
    // A present that waited for a 60 Hz display on the machine's own thread would slow the
    // whole PC down to it; and where the window's thread times its presents itself, a wait of
    // the renderer's own would only add to it.
    if (!vsyncWaits_ && (info.flags & SDL_RENDERER_PRESENTVSYNC) &&
        SDL_RenderSetVSync(renderer_, 0) != 0) {
        // A renderer that keeps waiting for the display: then present once a refresh from the
        // window's thread, as with a vertical sync chosen.
        followsDisplay_ = true;
        vsyncWaits_ = true;
    }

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
    if (scaledTexture_) SDL_DestroyTexture(scaledTexture_);
    if (frameTexture_) SDL_DestroyTexture(frameTexture_);
    if (renderer_) SDL_DestroyRenderer(renderer_);
    if (window_) SDL_DestroyWindow(window_);
    scaledTexture_ = frameTexture_ = nullptr;
    renderer_ = nullptr;
    window_ = nullptr;
    if (videoInitialised_) SDL_QuitSubSystem(SDL_INIT_VIDEO);
    videoInitialised_ = false;
}

void LiveHost::Draw(const pc::Frame& f) {
    if (f.width != frameWidth_ || f.height != frameHeight_ || !frameTexture_) {
        if (frameTexture_) SDL_DestroyTexture(frameTexture_);
        frameTexture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB24,
                                          SDL_TEXTUREACCESS_STREAMING, f.width, f.height);
        if (!frameTexture_) return;
        SDL_SetTextureScaleMode(frameTexture_, SDL_ScaleModeNearest);
        frameWidth_ = f.width;
        frameHeight_ = f.height;
    }
    SDL_UpdateTexture(frameTexture_, nullptr, f.rgb.data(), f.width * 3);

    int outputWidth = 0, outputHeight = 0;
    SDL_GetRendererOutputSize(renderer_, &outputWidth, &outputHeight);
    const Rect r = PictureRect(settings_.scaling, settings_.aspect, f.width, f.height, outputWidth,
                               outputHeight);
    const SDL_Rect picture{r.x, r.y, r.w, r.h};

    // Sharp pixels at any size. Nearest-neighbour alone makes some pixels a row or column wider
    // than others when the ratio is not whole; blow the frame up by whole numbers with
    // nearest-neighbour and let linear filtering take it down the last fraction, which spreads
    // the rounding over one soft edge instead. Whole blocks (integer, square pixels) need none.
    SDL_Texture* source = frameTexture_;
    const int kx = std::max(1, (picture.w + f.width - 1) / f.width);
    const int ky = std::max(1, (picture.h + f.height - 1) / f.height);
    const bool exact = kx * f.width == picture.w && ky * f.height == picture.h;
    const bool smooth =
        settings_.scaling == Scaling::Sharp || settings_.scaling == Scaling::Stretch;
    if (smooth && !exact) {
        if (!scaledTexture_ || scaledWidth_ != kx * f.width || scaledHeight_ != ky * f.height) {
            if (scaledTexture_) SDL_DestroyTexture(scaledTexture_);
            scaledWidth_ = kx * f.width;
            scaledHeight_ = ky * f.height;
            scaledTexture_ =
                SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_TARGET,
                                  scaledWidth_, scaledHeight_);
            if (scaledTexture_) SDL_SetTextureScaleMode(scaledTexture_, SDL_ScaleModeLinear);
        }
        if (scaledTexture_ && SDL_SetRenderTarget(renderer_, scaledTexture_) == 0) {
            SDL_RenderCopy(renderer_, frameTexture_, nullptr, nullptr);
            SDL_SetRenderTarget(renderer_, nullptr);
            source = scaledTexture_;
        }
    }
    // Black bars only where the picture leaves some of the window free.
    if (picture.w != outputWidth || picture.h != outputHeight) {
        SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
        SDL_RenderClear(renderer_);
    }
    SDL_RenderCopy(renderer_, source, nullptr, &picture);
    SDL_RenderPresent(renderer_);
}

void LiveHost::ToggleFullscreen() {
    const bool full = SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN_DESKTOP;
    SDL_SetWindowFullscreen(window_, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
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
        if (followsDisplay_) {
            std::lock_guard lock(mutex_);
            keys_.emplace_back(scanCode, character);
        } else {
            machine_->keyboard().Press(scanCode, character);
        }
    };
    auto quit = [&] {
        if (!machine_) return;
        if (followsDisplay_) {
            std::lock_guard lock(mutex_);
            quitWanted_ = true;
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
                    if (!e.key.repeat) ToggleFullscreen();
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
    if (settings_.quitAfterSeconds > 0 && !quitSent_ && machine_ &&
        static_cast<double>(SDL_GetTicks64() - startTicks_) >= settings_.quitAfterSeconds * 1000) {
        quitSent_ = true;
        quit();
    }
}

int64_t LiveHost::Timeline() const {
    const int64_t zero = wallAtZeroNs_.load();
    return zero < 0 ? -1 : (WallNs() - zero) * kPsPerNs;
}

// A frame finished: where the machine stands against the wall clock. The first frame puts the
// two side by side, as the machine's own pacing does.
void LiveHost::NoteFrame() {
    ++framesDone_;
    const int64_t now = machine_->Now();
    if (wallAtZeroNs_.load() < 0) wallAtZeroNs_ = WallNs() - now / kPsPerNs;
    const int64_t lag = Timeline() - now;
    if (lag > largestLagPs_.load()) largestLagPs_ = lag;
    if (lag > kResyncPs) wallAtZeroNs_ = WallNs() - now / kPsPerNs;
}

void LiveHost::PassInput() {
    std::lock_guard lock(mutex_);
    for (const auto& [scanCode, character] : keys_) {
        machine_->keyboard().Press(scanCode, character);
    }
    keys_.clear();
    if (quitWanted_) {
        quitWanted_ = false;
        machine_->RequestQuit();
    }
}

void LiveHost::FrameDone(const pc::Frame& f) {
    if (!renderer_ || !machine_) return;
    NoteFrame();
    if (!followsDisplay_) {
        Draw(f);
        ++presented_;
        HandleEvents(&f);
        return;
    }
    {
        std::lock_guard lock(mutex_);
        picker_.FrameFinished(f.number, machine_->Now());
        finished_.push_back(f);
        // Only the frame on screen and those still waiting for a refresh are kept.
        while (finished_.size() > picker_.pending() + 1) finished_.pop_front();
    }
    PassInput();
}

void LiveHost::PresentLoop(const std::atomic<bool>& done) {
    using namespace std::chrono;
    RefreshClock clock(displayRate_);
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
        const int64_t wake = vsyncWaits_ ? refresh - kWakeEarlyPs : refresh;
        if (wake > now) std::this_thread::sleep_for(nanoseconds((wake - now) / kPsPerNs));
        uint64_t shown = 0;
        {
            std::lock_guard lock(mutex_);
            shown = picker_.Refresh(refresh);
            while (!finished_.empty() && finished_.front().number < shown) finished_.pop_front();
            if (shown != drawn && !finished_.empty() && finished_.front().number == shown) {
                onScreen = finished_.front();
            }
        }
        if (onScreen.rgb.empty()) continue;
        if (shown != drawn || vsyncWaits_) {
            // With a real vertical sync every refresh gets its present, the same frame again
            // where nothing newer came; timed by ourselves, an unchanged picture needs none.
            Draw(onScreen);
            drawn = shown;
        }
        clock.Observed(vsyncWaits_ ? Timeline() : refresh);
    }
}

LiveStats LiveHost::stats() const {
    LiveStats s;
    if (followsDisplay_) {
        std::lock_guard lock(mutex_);
        const PickerStats& p = picker_.stats();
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

std::string StatsLine(const char* name, const LiveStats& s) {
    char line[256];
    std::snprintf(
        line, sizeof line,
        "%s: %llu frames emulated, %llu shown, %llu skipped, %llu repeated, %llu audio "
        "underruns, largest lag %.0f ms",
        name, static_cast<unsigned long long>(s.emulated), static_cast<unsigned long long>(s.shown),
        static_cast<unsigned long long>(s.skipped), static_cast<unsigned long long>(s.repeated),
        static_cast<unsigned long long>(s.underruns), s.largestLagMs);
    return line;
}

void LiveHost::Audio(const float* stereo, size_t frames, uint32_t rate) {
    audio_.Play(stereo, frames, rate);
}

void LiveHost::StandardOutput(std::string_view text) {
    const std::string out = lineEndings_.Convert(text);
    std::fwrite(out.data(), 1, out.size(), stdout);
    std::fflush(stdout);
}

int RunLive(const char* name, const std::string& commandTail,
            const std::function<void(pc::Machine&)>& program,
            const std::filesystem::path& directory, const std::string& notice) {
    LiveSettings settings;
    std::string error;
    if (!LiveSettingsFromEnvironment(settings, &error)) {
        std::fprintf(stderr, "%s: %s\n", name, error.c_str());
        return 2;
    }
    pc::Config config;
    config.environment = HostEnvironment();
    config.commandTail = commandTail;
    config.directory = directory;
    config.windows = settings.windows;
    if (settings.vramBytesPerSecond > 0)
        config.costs.vramBytesPerSecond = settings.vramBytesPerSecond;
    config.pacing = true;
    config.stdoutToScreen = true;
    // As DOS does with a redirected standard output: into the pipe or file instead.
    config.stdoutToHost = !isatty(STDOUT_FILENO);

    LiveHost host(settings);
    if (!host.Open(name, &error)) {
        std::fprintf(stderr,
                     "%s: no display to open a window on (%s); \"capture %s\" records the run to "
                     "files instead\n",
                     name, error.c_str(), name);
        return 1;
    }
    if (!notice.empty()) std::fprintf(stderr, "%s: %s\n", name, notice.c_str());
    pc::Machine machine(config);
    machine.SetHost(&host);
    host.Attach(machine);
    int code = 0;
    auto run = [&] {
        try {
            code = machine.Run(program);
        } catch (const pc::HostQuit&) {
            code = 0;  // the window was closed during the program's own clean-up
        }
    };
    if (host.followsDisplay()) {
        // The machine on a thread of its own, the window on this one (where SDL wants it).
        std::atomic<bool> done{false};
        std::exception_ptr failure;
        std::thread machineThread([&] {
            try {
                run();
            } catch (...) {
                failure = std::current_exception();
            }
            done = true;
        });
        host.PresentLoop(done);
        machineThread.join();
        if (failure) std::rethrow_exception(failure);
    } else {
        run();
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
    return code;
}

}  // namespace host
