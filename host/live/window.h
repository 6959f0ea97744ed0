// The live window: an SDL window and renderer showing a frame at any size with the picture's
// shape kept, and how its presents are timed (with the display's refresh or as frames come).
#pragma once

#include <SDL.h>

#include <string>

#include "host/frames/frame_picker.h"
#include "host/frames/picture_layout.h"
#include "host/live/live_settings.h"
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
    void ToggleFullscreen();

    // Whether presents follow the display's refresh (the machine then runs on another thread),
    // whether the renderer's present itself waits for it, and the display's rate.
    bool followsDisplay() const { return followsDisplay_; }
    bool vsyncWaits() const { return vsyncWaits_; }
    Rate displayRate() const { return displayRate_; }

  private:
    Scaling scaling_ = Scaling::Auto;  // resolved once the renderer is known
    Aspect aspect_ = Aspect::FourByThree;
    SDL_Window* window_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    SDL_Texture* frameTexture_ = nullptr;   // the frame at its own size
    SDL_Texture* scaledTexture_ = nullptr;  // the frame at whole multiples, smoothed down from
    int frameWidth_ = 0, frameHeight_ = 0;
    int scaledWidth_ = 0, scaledHeight_ = 0;
    bool videoInitialised_ = false;
    bool followsDisplay_ = false;
    bool vsyncWaits_ = false;  // the renderer's present waits for the refresh
    Rate displayRate_{60, 1};
};

}  // namespace host
