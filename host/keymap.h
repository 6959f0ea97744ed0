// SDL key events as PC keys: the set-1 make code the keyboard controller would send and the
// character the BIOS would store with it, for a US keyboard layout.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <optional>

namespace host {

struct PcKey {
    uint8_t scanCode;
    uint8_t character;  // 0 for keys without one (arrows, function keys, Alt combinations)
};

// The PC key for a key by its position (SDL scan code) and the modifier state; nullopt for keys
// a PC keyboard of the time lacks.
std::optional<PcKey> PcKeyFor(SDL_Scancode key, Uint16 modifiers);

}  // namespace host
