// SDL key events as PC keys, through the shared table of PC keys by key position.
#pragma once

#include <SDL.h>

#include <optional>

#include "host/keys/pc_keys.h"

namespace host {

// The PC key for a key by its position (SDL scan code) and the modifier state; nullopt for keys
// a PC keyboard of the time lacks.
std::optional<PcKey> PcKeyFor(SDL_Scancode key, Uint16 modifiers);

}  // namespace host
