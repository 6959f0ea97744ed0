/*
 * Translates SDL's modifier bits into the mod:: bits and looks the key up in the shared table,
 * passing the scan code on unchanged.
 */
#include "host/keys/keymap.h"

namespace host {

// SDL's scan codes are the USB HID usages themselves.
static_assert(SDL_SCANCODE_A == usb::kA && SDL_SCANCODE_0 == usb::kDigit0 &&
              SDL_SCANCODE_RETURN == usb::kReturn && SDL_SCANCODE_UP == usb::kUp &&
              SDL_SCANCODE_KP_8 == usb::kKp8 &&
              SDL_SCANCODE_NONUSBACKSLASH == usb::kNonUsBackslash);

std::optional<PcKey> PcKeyFor(SDL_Scancode key, Uint16 modifiers) {
    unsigned m = 0;
    // SDL's Shift, Ctrl and Alt masks each cover the left and right keys, so either sets the bit.
    if (modifiers & KMOD_SHIFT) m |= mod::kShift;
    if (modifiers & KMOD_CTRL) m |= mod::kCtrl;
    if (modifiers & KMOD_ALT) m |= mod::kAlt;
    if (modifiers & KMOD_CAPS) m |= mod::kCapsLock;
    if (modifiers & KMOD_NUM) m |= mod::kNumLock;
    return PcKeyForUsage(static_cast<int>(key), m);
}

}  // namespace host
