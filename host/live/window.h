// The live window: an SDL window and renderer showing a frame at any size with the picture's
// shape kept, and how its presents are timed (with the display's refresh or as frames come).
#pragma once

#include <SDL.h>

#include <optional>
#include <string>

#include "host/frames/frame_picker.h"
#include "host/frames/picture_layout.h"
#include "host/frames/present_log.h"
#include "host/live/live_settings.h"
#include "host/live/window_system.h"
#include "pc/machine.h"

namespace host {

class Window {
  public:
    Window() = default;
    ~Window();
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    // Opens the window. False when there is no display, with the reason.
    bool Open(const std::string& title, const LiveSettings& settings, std::string* error);
    void Close();
    bool isOpen() const { return renderer_ != nullptr; }

    // Draws `f` and presents it.
    void Draw(const pc::Frame& f);
    // Each picture presented from now on noted in `log` (nullptr: none).
    void LogPresents(PresentLog* log) { presentLog_ = log; }
    void ToggleFullscreen();
    bool fullscreen() const;

    // A point of the window (SDL's window coordinates, as mouse events give them) in the pixels
    // of the picture drawn last, whose size `width` x `height` it sets; false when the point is
    // off the picture or nothing has been drawn.
    bool PointOnPicture(int x, int y, int& px, int& py, int& width, int& height) const;

    // Whether presents follow the display's refresh (the machine then runs on another thread),
    // whether the renderer's present itself waits for it, and the display's rate.
    bool followsDisplay() const { return followsDisplay_; }
    bool vsyncWaits() const { return vsyncWaits_; }
    Rate displayRate() const { return displayRate_; }

  private:
    struct Area {
        int x = 0, y = 0, w = 0, h = 0;
    };
    // Where in the renderer's output of `outputWidth` x `outputHeight` the window shows what is
    // drawn: all of it, unless the window has another size than the renderer draws for (a full
    // screen that nobody granted), which it is then asked to take.
    Area ShownArea(int outputWidth, int outputHeight);

    Scaling scaling_ = Scaling::Auto;  // resolved once the renderer is known
    Aspect aspect_ = Aspect::FourByThree;
    SDL_Window* window_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    SDL_Texture* frameTexture_ = nullptr;   // the frame at its own size
    SDL_Texture* scaledTexture_ = nullptr;  // the frame at whole multiples, smoothed down from
    int frameWidth_ = 0, frameHeight_ = 0;
    SDL_Rect picture_{0, 0, 0, 0};  // where the last picture went, in output pixels
    int scaledWidth_ = 0, scaledHeight_ = 0;
    bool videoInitialised_ = false;
    bool followsDisplay_ = false;
    bool vsyncWaits_ = false;      // the renderer's present waits for the refresh
    bool rowsFromBottom_ = false;  // the output's rows counted from below, as OpenGL does
    uint64_t sizeWrongSince_ = 0;  // SDL ticks since the window's size differs from the output's
    std::optional<WindowSize> realSize_;  // the window's size as the windowing system has it
    uint64_t lastSizeCheck_ = 0;          // SDL ticks when it was read
    WindowSize checkedOutput_;            // the renderer's output size then
    bool sizeChecked_ = false;
    Rate displayRate_{60, 1};
    PresentLog* presentLog_ = nullptr;
};

}  // namespace host
