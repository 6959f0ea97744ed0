#include "host/sound/library_noise.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

namespace host {

LibraryNoiseMuted::LibraryNoiseMuted() {
    std::fflush(stderr);
    saved_ = dup(STDERR_FILENO);
    if (saved_ < 0) return;
    const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null < 0 || dup2(null, STDERR_FILENO) < 0) {
        close(saved_);
        saved_ = -1;
    }
    if (null >= 0) close(null);
}

LibraryNoiseMuted::~LibraryNoiseMuted() {
    if (saved_ < 0) return;
    std::fflush(stderr);
    dup2(saved_, STDERR_FILENO);
    close(saved_);
}

namespace {

// ALSA's handler type is variadic (file, line, function, error, format, ...); one that ignores
// its arguments can take them all.
extern "C" void IgnoreAlsaError(const char*, int, const char*, int, const char*, ...) {}

}  // namespace

void SilenceAlsaErrors() {
    // SDL loads ALSA at run time, so it is reached the same way: the library loaded here is the
    // one SDL gets when it opens the same name, and the handler set here is the one it uses.
    static bool done = false;
    if (done) return;
    done = true;
    void* alsa = dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL);
    if (!alsa) return;
    using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
    using SetHandler = int (*)(Handler);
    auto set = reinterpret_cast<SetHandler>(dlsym(alsa, "snd_lib_error_set_handler"));
    if (set) set(IgnoreAlsaError);
    // The library stays loaded: its handler is called for the rest of the run.
}

}  // namespace host
