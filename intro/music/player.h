// The music player's operations, as the intro's main program uses them.
#pragma once

#include <cstdint>
#include <string_view>

#include "intro/music/card.h"
#include "intro/music/engine.h"
#include "intro/music/module.h"
#include "pc/machine.h"

namespace intro::music {

struct Player {
    pc::Machine* m = nullptr;
    Card card;  // card.BasePort is the player's BasePort
    uint8_t MixControl = 1;
    bool ModuleLoaded = false;
    bool MusicPlaying = false;
    Module module;
    Engine engine;
};

void LocateUltrasound(Player& p, pc::Machine& m);
void ResetPlayer(Player& p);
void LoadModule(Player& p, std::string_view fileName);
void StartMusic(Player& p);
void StopMusic(Player& p);
void SetMixControl(Player& p, uint8_t value);

}  // namespace intro::music
