// SDL's audio functions, reached through the SDL library loaded when the sound device is first
// opened. A program that only writes files (modplay headless) then never loads SDL and the
// dozens of libraries it links (the X server's, Wayland's, PulseAudio's, the codecs'), which
// otherwise take most of a short run's start-up; a program linked with SDL finds the library it
// has already, so both share one SDL.
#pragma once

#include <SDL.h>

#include <string>

namespace host {

struct SdlAudio {
    int (*InitSubSystem)(Uint32 flags);
    void (*QuitSubSystem)(Uint32 flags);
    const char* (*GetError)();
    SDL_AudioDeviceID (*OpenAudioDevice)(const char* device, int iscapture,
                                         const SDL_AudioSpec* desired, SDL_AudioSpec* obtained,
                                         int allowedChanges);
    void (*CloseAudioDevice)(SDL_AudioDeviceID dev);
    void (*PauseAudioDevice)(SDL_AudioDeviceID dev, int pauseOn);
    int (*QueueAudio)(SDL_AudioDeviceID dev, const void* data, Uint32 len);
    Uint32 (*GetQueuedAudioSize)(SDL_AudioDeviceID dev);
    void (*Delay)(Uint32 ms);
};

// The functions, loaded once; null with the reason in `error` when the library or one of them
// cannot be found.
const SdlAudio* LoadSdlAudio(std::string* error);

}  // namespace host
