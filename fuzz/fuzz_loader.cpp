// libFuzzer target: the input is a module file. It goes through the real loader on an emulated
// PC (DOS file reads, the DOS memory arena, card memory writes), then plays for two seconds of
// emulated time, so the engine walks every pattern cell and sample table the load produced.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "intro/music/engine.h"
#include "intro/music/player.h"
#include "pc/dos.h"
#include "pc/machine.h"

namespace {

constexpr double kPlaySeconds = 2.0;

const std::filesystem::path& WorkDirectory() {
    static const std::filesystem::path dir = [] {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "vortane-fuzz-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) std::abort();
        return std::filesystem::path(pattern);
    }();
    return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::filesystem::path file = WorkDirectory() / "FUZZ.MOD";
    if (std::FILE* f = std::fopen(file.string().c_str(), "wb")) {
        if (size > 0) std::fwrite(data, 1, size, f);
        std::fclose(f);
    } else {
        std::abort();
    }

    pc::Config config;
    config.directory = WorkDirectory();
    config.stdoutToScreen = false;
    pc::Machine m(config);
    intro::music::Player p;
    intro::music::LocateUltrasound(p, m);
    intro::music::ResetPlayer(p);
    intro::music::LoadModule(p, "FUZZ.MOD");
    // Starts the music if the module loaded, lets the timer interrupts run, stops it again.
    intro::music::PlayForFuzz(p, kPlaySeconds);
    intro::music::StopMusic(p);
    intro::music::ResetPlayer(p);
    // Whatever the file held, nothing of it stays in DOS memory once the music is stopped.
    if (m.dos().BlocksInUse() != 0) __builtin_trap();
    return 0;
}
