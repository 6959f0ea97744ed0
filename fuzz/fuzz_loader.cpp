// libFuzzer target: the input is a module file. It goes through the real loader on an emulated
// PC (DOS file reads, the DOS memory arena, card memory writes), then plays for two seconds of
// emulated time, so the engine walks every pattern cell and sample table the load produced.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "fuzz/fuzz_input.h"
#include "intro/music/engine.h"
#include "intro/music/player.h"
#include "pc/dos.h"
#include "pc/machine.h"

namespace {

constexpr double kPlaySeconds = 2.0;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzing::WriteInput(data, size, "FUZZ.MOD");

    pc::Config config;
    config.directory = fuzzing::WorkDirectory();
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
