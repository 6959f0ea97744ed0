#include "host/live/window.h"

#include <algorithm>
#include <cstring>

#include "host/sound/library_noise.h"
#include "pc/pacer.h"

namespace host {

namespace {

constexpr int kBaseWidth = 320;  // window size at scale 1: the 4:3 picture of 320 pixels
constexpr int kBaseHeight = 240;
// How long a window manager is given to grant a full screen (or any size SDL takes as granted)
// before the window takes the size itself.
constexpr uint64_t kGrantWaitMs = 250;
// How often the window's real size is read.
constexpr uint64_t kSizeCheckMs = 100;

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

}  // namespace

Window::~Window() {
    Close();
}

bool Window::Open(const std::string& title, const LiveSettings& settings, std::string* error) {
    scaling_ = settings.scaling;
    aspect_ = settings.aspect;
    // Without a display the caller says so in one line; the display libraries' own lines (the
    // Wayland client's about XDG_RUNTIME_DIR) stay away.
    int videoStatus;
    {
        LibraryNoiseMuted muted;
        videoStatus = SDL_InitSubSystem(SDL_INIT_VIDEO);
    }
    if (videoStatus != 0) {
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
    if (settings.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    window_ = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                               kBaseWidth * settings.scale, kBaseHeight * settings.scale, flags);
    const Uint32 rendererFlags = settings.vsync == Vsync::Off ? 0 : SDL_RENDERER_PRESENTVSYNC;
    if (window_) renderer_ = SDL_CreateRenderer(window_, -1, rendererFlags);
    if (!window_ || !renderer_) {
        if (error) *error = SDL_GetError();
        Close();
        return false;
    }
    SDL_SetWindowMinimumSize(window_, kBaseWidth, kBaseHeight);
    const bool software = SoftwareRendering(renderer_);
    if (scaling_ == Scaling::Auto) {
        const bool sharp = SDL_RenderTargetSupported(renderer_) && !software;
        scaling_ = sharp ? Scaling::Sharp : Scaling::Nearest;
    }

    // Presents follow the display where the renderer waits for its refresh and the refresh rate
    // is known. A software renderer's wait is no real one (Xvfb has no display to wait for), so
    // there the machine presents its frames as they come, unless asked to follow anyway.
    SDL_RendererInfo info{};
    SDL_GetRendererInfo(renderer_, &info);
    // OpenGL counts the rows of its output from below. So does SDL's software renderer, whose
    // picture SDL presents through OpenGL too, unless told to use X's own images.
    const char* acceleration = SDL_GetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION);
    rowsFromBottom_ = !(info.name && std::strcmp(info.name, "software") == 0 && acceleration &&
                        std::strcmp(acceleration, "0") == 0);
    SDL_DisplayMode mode{};
    const int display = SDL_GetWindowDisplayIndex(window_);
    const bool rateKnown =
        display >= 0 && SDL_GetCurrentDisplayMode(display, &mode) == 0 && mode.refresh_rate > 0;
    if (rateKnown) displayRate_ = Rate{mode.refresh_rate, 1};
    const bool vsync = (info.flags & SDL_RENDERER_PRESENTVSYNC) && !software;
    followsDisplay_ = settings.vsync == Vsync::On || (vsync && rateKnown);
    if (settings.vsync == Vsync::Off) followsDisplay_ = false;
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

    return true;
}

void Window::Close() {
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

void Window::Draw(const pc::Frame& f) {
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
    const Area shown = ShownArea(outputWidth, outputHeight);
    const Rect r = PictureRect(scaling_, aspect_, f.width, f.height, shown.w, shown.h);
    const SDL_Rect picture{shown.x + r.x, shown.y + r.y, r.w, r.h};
    picture_ = picture;

    // Sharp pixels at any size. Nearest-neighbour alone makes some pixels a row or column wider
    // than others when the ratio is not whole; blow the frame up by whole numbers with
    // nearest-neighbour and let linear filtering take it down the last fraction, which spreads
    // the rounding over one soft edge instead. Whole blocks (integer, square pixels) need none.
    SDL_Texture* source = frameTexture_;
    const int kx = std::max(1, (picture.w + f.width - 1) / f.width);
    const int ky = std::max(1, (picture.h + f.height - 1) / f.height);
    const bool exact = kx * f.width == picture.w && ky * f.height == picture.h;
    const bool smooth = scaling_ == Scaling::Sharp || scaling_ == Scaling::Stretch;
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
    // Black bars only where the picture leaves some of the output free.
    if (picture.w != outputWidth || picture.h != outputHeight) {
        SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
        SDL_RenderClear(renderer_);
    }
    SDL_RenderCopy(renderer_, source, nullptr, &picture);
    SDL_RenderPresent(renderer_);
    if (presentLog_) presentLog_->Presented(pc::SteadyNanoseconds(), f);
}

bool Window::PointOnPicture(int x, int y, int& px, int& py, int& width, int& height) const {
    if (!window_ || picture_.w <= 0 || picture_.h <= 0 || frameWidth_ <= 0) return false;
    // Window coordinates to output pixels (a high-density display has more of the latter).
    int windowWidth = 0, windowHeight = 0, outputWidth = 0, outputHeight = 0;
    SDL_GetWindowSize(window_, &windowWidth, &windowHeight);
    SDL_GetRendererOutputSize(renderer_, &outputWidth, &outputHeight);
    if (windowWidth <= 0 || windowHeight <= 0) return false;
    const double ox = static_cast<double>(x) * outputWidth / windowWidth;
    const double oy = static_cast<double>(y) * outputHeight / windowHeight;
    if (ox < picture_.x || oy < picture_.y || ox >= picture_.x + picture_.w ||
        oy >= picture_.y + picture_.h) {
        return false;
    }
    width = frameWidth_;
    height = frameHeight_;
    px = static_cast<int>((ox - picture_.x) * frameWidth_ / picture_.w);
    py = static_cast<int>((oy - picture_.y) * frameHeight_ / picture_.h);
    return true;
}

bool Window::fullscreen() const {
    return window_ && (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN) != 0;
}

Window::Area Window::ShownArea(int outputWidth, int outputHeight) {
    Area area{0, 0, outputWidth, outputHeight};
    // Asking the X server is a round trip (70 us locally): once every few frames is enough, and
    // at once when SDL's own size changes.
    const uint64_t now = SDL_GetTicks64();
    const WindowSize output{outputWidth, outputHeight};
    if (!sizeChecked_ || output != checkedOutput_ || now - lastSizeCheck_ >= kSizeCheckMs) {
        checkedOutput_ = output;
        realSize_ = WindowSystemSize(window_);
        lastSizeCheck_ = now;
        sizeChecked_ = true;
    }
    const std::optional<WindowSize>& real = realSize_;
    if (!real || *real == output) {
        sizeWrongSince_ = 0;
        return area;
    }
    // The window shows the part of the output its own size covers: the bottom left where the
    // rows are counted from below, else the top left.
    area.w = std::min(real->w, outputWidth);
    area.h = std::min(real->h, outputHeight);
    if (rowsFromBottom_) area.y = outputHeight - area.h;
    // A window manager gets its time to answer; without one the window takes the size itself,
    // at the screen's corner for a full screen, and is asked again while it has not got it.
    if (sizeWrongSince_ == 0) {
        sizeWrongSince_ = now;
    } else if (now - sizeWrongSince_ >= kGrantWaitMs) {
        sizeWrongSince_ = now;
        int x = 0, y = 0;
        SDL_Rect bounds{};
        if ((SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN_DESKTOP) &&
            SDL_GetDisplayBounds(SDL_GetWindowDisplayIndex(window_), &bounds) == 0) {
            x = bounds.x;
            y = bounds.y;
        } else {
            SDL_GetWindowPosition(window_, &x, &y);
        }
        RequestWindowGeometry(window_, x, y, outputWidth, outputHeight);
        sizeChecked_ = false;  // read again at the next frame
    }
    return area;
}

void Window::ToggleFullscreen() {
    const bool full = SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN_DESKTOP;
    SDL_SetWindowFullscreen(window_, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
}

}  // namespace host
