#include "host/sound/sdl_audio.h"

#include <dlfcn.h>

#include <mutex>

namespace host {

namespace {

// The run-time name of SDL 2's library (its soname), the one a program linked with SDL loads.
constexpr const char* kLibrary = "libSDL2-2.0.so.0";

template <typename F>
bool Find(void* library, const char* name, F& function, std::string& missing) {
    function = reinterpret_cast<F>(dlsym(library, name));
    if (!function && missing.empty()) missing = name;
    return function != nullptr;
}

}  // namespace

const SdlAudio* LoadSdlAudio(std::string* error) {
    static std::once_flag once;
    static SdlAudio api{};
    static std::string why;  // empty once loaded
    std::call_once(once, [] {
        // Kept loaded for the rest of the process: SDL's threads run inside it.
        void* library = dlopen(kLibrary, RTLD_NOW | RTLD_GLOBAL);
        if (!library) {
            const char* reason = dlerror();
            why = reason ? reason : std::string("cannot load ") + kLibrary;
            return;
        }
        std::string missing;
        Find(library, "SDL_InitSubSystem", api.InitSubSystem, missing);
        Find(library, "SDL_QuitSubSystem", api.QuitSubSystem, missing);
        Find(library, "SDL_GetError", api.GetError, missing);
        Find(library, "SDL_OpenAudioDevice", api.OpenAudioDevice, missing);
        Find(library, "SDL_CloseAudioDevice", api.CloseAudioDevice, missing);
        Find(library, "SDL_PauseAudioDevice", api.PauseAudioDevice, missing);
        Find(library, "SDL_QueueAudio", api.QueueAudio, missing);
        Find(library, "SDL_GetQueuedAudioSize", api.GetQueuedAudioSize, missing);
        Find(library, "SDL_Delay", api.Delay, missing);
        if (!missing.empty()) why = std::string(kLibrary) + " has no " + missing;
    });
    if (!why.empty()) {
        if (error) *error = why;
        return nullptr;
    }
    return &api;
}

}  // namespace host
