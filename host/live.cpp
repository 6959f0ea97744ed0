#include "host/live.h"

#include <unistd.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/environment.h"
#include "host/keymap.h"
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
    if (const char* scaling = std::getenv("VORTANE_SCALING"); scaling && *scaling) {
        if (std::strcmp(scaling, "nearest") == 0) {
            s.scaling = Scaling::Nearest;
        } else if (std::strcmp(scaling, "sharp") == 0) {
            s.scaling = Scaling::Sharp;
        } else {
            if (error) *error = std::string("VORTANE_SCALING=") + scaling + ": nearest or sharp";
            return false;
        }
    }
    s.fullscreen = Flag("VORTANE_FULLSCREEN");
    s.windows = Flag("VORTANE_WINDOWS");
    return true;
}

LiveHost::~LiveHost() {
    Close();
}

bool LiveHost::Open(const std::string& title, std::string* error) {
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
    // No vertical sync: the machine paces itself to the wall clock at the VGA's 70 Hz, and a
    // present that waited for a 60 Hz display would slow the whole PC down to it.
    if (window_) renderer_ = SDL_CreateRenderer(window_, -1, 0);
    if (!window_ || !renderer_) {
        if (error) *error = SDL_GetError();
        Close();
        return false;
    }
    SDL_SetWindowMinimumSize(window_, kBaseWidth, kBaseHeight);
    if (settings_.scaling == Scaling::Auto || !SDL_RenderTargetSupported(renderer_)) {
        const bool sharp = SDL_RenderTargetSupported(renderer_) &&
                           settings_.scaling != Scaling::Nearest && !SoftwareRendering(renderer_);
        settings_.scaling = sharp ? Scaling::Sharp : Scaling::Nearest;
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

// The largest 4:3 rectangle that fits the window, centred: every mode (320x200, 720x350,
// 720x400) filled a 4:3 monitor.
SDL_Rect LiveHost::PictureRect(int outputWidth, int outputHeight) const {
    int w = outputWidth, h = outputWidth * 3 / 4;
    if (h > outputHeight) {
        h = outputHeight;
        w = outputHeight * 4 / 3;
    }
    return SDL_Rect{(outputWidth - w) / 2, (outputHeight - h) / 2, w, h};
}

void LiveHost::Present(const pc::Frame& f) {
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
    const SDL_Rect picture = PictureRect(outputWidth, outputHeight);

    // Sharp pixels at any size. Nearest-neighbour alone makes some pixels a row or column wider
    // than others when the ratio is not whole; with a GPU, blow the frame up by whole numbers
    // with nearest-neighbour and let linear filtering take it down the last fraction, which
    // spreads the rounding over one soft edge instead.
    SDL_Texture* source = frameTexture_;
    const int kx = std::max(1, (picture.w + f.width - 1) / f.width);
    const int ky = std::max(1, (picture.h + f.height - 1) / f.height);
    const bool exact = kx * f.width == picture.w && ky * f.height == picture.h;
    if (settings_.scaling == Scaling::Sharp && !exact) {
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
    // Black bars only where the 4:3 picture leaves some of the window free.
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

void LiveHost::HandleEvents() {
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
        switch (e.type) {
            case SDL_QUIT:
                if (machine_) machine_->RequestQuit();
                break;
            case SDL_WINDOWEVENT:
                if (e.window.event == SDL_WINDOWEVENT_CLOSE && machine_) machine_->RequestQuit();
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
                // Held keys repeat at the host's rate, standing in for the keyboard's typematic.
                if (const auto pcKey = PcKeyFor(key, mod); pcKey && machine_) {
                    machine_->keyboard().Press(pcKey->scanCode, pcKey->character);
                }
                break;
            }
            default:
                break;
        }
    }
    if (settings_.quitAfterSeconds > 0 && !quitSent_ && machine_ &&
        static_cast<double>(SDL_GetTicks64() - startTicks_) >= settings_.quitAfterSeconds * 1000) {
        quitSent_ = true;
        machine_->RequestQuit();
    }
}

void LiveHost::FrameDone(const pc::Frame& f) {
    if (!renderer_) return;
    Present(f);
    HandleEvents();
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
    try {
        code = machine.Run(program);
    } catch (const pc::HostQuit&) {
        code = 0;  // the window was closed during the program's own clean-up
    }
    host.Close();
    SDL_Quit();  // also lets go of SDL's D-Bus connection
    if (!config.stdoutToHost && machine.vga().mode() == pc::Vga::Mode::Text) {
        const std::string screen = AnsiText(ReadTextScreen(machine));
        std::fwrite(screen.data(), 1, screen.size(), stdout);
        std::fflush(stdout);
    }
    return code;
}

}  // namespace host
