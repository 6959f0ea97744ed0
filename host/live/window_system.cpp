/*
 * Asks the X server for a window's size, and moves, resizes and raises the window, using Xlib on
 * the display and window handles that SDL holds. Both public functions first go through X11Window,
 * which decides whether there is an X window to work on. Built without X, the same two functions
 * remain and report no size and no request made.
 */
#include "host/live/window_system.h"

#if defined(SDL_VIDEO_DRIVER_X11) && !defined(VORTANE_NO_X11)
#define VORTANE_X11 1
#include <SDL_syswm.h>
#endif

namespace host {

#if defined(VORTANE_X11)

namespace {

bool X11Window(SDL_Window* window, Display** display, ::Window* x11) {
    SDL_SysWMinfo info;
    // SDL checks the version filled in here before it writes to info, so this has to come before
    // the query.
    SDL_VERSION(&info.version);
    if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) {
        return false;
    }
    *display = info.info.x11.display;
    *x11 = info.info.x11.window;
    return *display != nullptr;
}

}  // namespace

std::optional<WindowSize> WindowSystemSize(SDL_Window* window) {
    Display* display = nullptr;
    ::Window x11 = 0;
    if (!X11Window(window, &display, &x11)) return std::nullopt;
    ::Window root = 0;
    int x = 0, y = 0;
    unsigned width = 0, height = 0, border = 0, depth = 0;
    if (!XGetGeometry(display, x11, &root, &x, &y, &width, &height, &border, &depth)) {
        return std::nullopt;
    }
    return WindowSize{static_cast<int>(width), static_cast<int>(height)};
}

bool RequestWindowGeometry(SDL_Window* window, int x, int y, int w, int h) {
    Display* display = nullptr;
    ::Window x11 = 0;
    if (!X11Window(window, &display, &x11)) return false;
    XMoveResizeWindow(display, x11, x, y, static_cast<unsigned>(w), static_cast<unsigned>(h));
    XRaiseWindow(display, x11);
    // Xlib buffers requests; the flush sends them now, without waiting for the server to carry
    // them out.
    XFlush(display);
    return true;
}

#else

std::optional<WindowSize> WindowSystemSize(SDL_Window*) {
    return std::nullopt;
}

bool RequestWindowGeometry(SDL_Window*, int, int, int, int) {
    return false;
}

#endif

}  // namespace host
