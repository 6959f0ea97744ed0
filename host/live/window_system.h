// What the windowing system itself says of a window, where SDL's own account can be wrong: SDL
// takes a full screen request as granted and renders for the screen's size, but under X with no
// window manager nobody grants it and the window keeps the size it had. Kept apart from the
// window so that X's headers (and their macros) reach no other unit.
#pragma once

#include <SDL.h>

#include <optional>

namespace host {

struct WindowSize {
    int w = 0, h = 0;
    bool operator==(const WindowSize&) const = default;
};

// The size of the window's drawable in pixels as the X server has it; none where the window is
// not an X window (Wayland, or SDL built without X).
std::optional<WindowSize> WindowSystemSize(SDL_Window* window);

// Asks the windowing system to place the window at x, y with the given size, on top; what a
// window manager would have done for a full screen request. False where the window is not an X
// window.
bool RequestWindowGeometry(SDL_Window* window, int x, int y, int w, int h);

}  // namespace host
