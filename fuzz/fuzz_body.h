// What each fuzz target does with one input, apart from libFuzzer: the input becomes the module
// file DOS opens, the real loader reads it on a fresh emulated PC, and the music plays and stops.
// Kept here so that the tests replay kept inputs through exactly these steps.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_input.h"
#include "intro/music/engine.h"
#include "intro/music/player.h"
#include "pc/dos.h"
#include "pc/machine.h"
#include "pc/ultrasound.h"

namespace fuzzing {

struct Played {
    bool loaded = false;
    uint64_t songTicks = 0;
    uint32_t blocksInUse = 0;  // DOS blocks still held once the music is stopped: must be none
};

// fuzz_loader's way: two seconds through the whole card, its synthesis included.
inline Played PlayThroughTheWholeCard(const uint8_t* data, size_t size) {
    constexpr double kPlaySeconds = 2.0;
    WriteInput(data, size, "FUZZ.MOD");
    pc::Config config;
    config.directory = WorkDirectory();
    config.stdoutToScreen = false;
    pc::Machine m(config);
    intro::music::Player p;
    intro::music::LocateUltrasound(p, m);
    intro::music::ResetPlayer(p);
    intro::music::LoadModule(p, "FUZZ.MOD");
    Played r;
    r.loaded = p.ModuleLoaded;
    // Starts the music if the module loaded, lets the timer interrupts run, stops it again.
    intro::music::PlayForFuzz(p, kPlaySeconds);
    intro::music::StopMusic(p);
    r.songTicks = p.engine.songTicks;
    intro::music::ResetPlayer(p);
    r.blocksInUse = m.dos().BlocksInUse();
    return r;
}

// fuzz_ticks's way: a quarter of a second, a dozen song ticks at the default tempo (two rows, or
// a dozen at speed 1) with the voice passes after each, with the card's sample synthesis off.
// The input reaches DOS as a file held in memory, read through the same stdio calls as a host
// file, so that no input costs a file written and opened by the system. The current directory
// is one that does not exist: DOS finds that file or none, never another target's input.
inline Played PlayWithoutSynthesis(const uint8_t* data, size_t size) {
    constexpr double kPlaySeconds = 0.25;
    static const char kNothing[1] = {};
    pc::Config config;
    static const std::string kNoDirectory = (WorkDirectory() / "memory-only").string();
    config.directory = kNoDirectory;
    config.memoryFiles["FUZZ.MOD"] =
        size > 0 ? std::string_view(reinterpret_cast<const char*>(data), size)
                 : std::string_view(kNothing, 0);
    config.stdoutToScreen = false;
    config.pictures = false;
    pc::Machine m(config);
    m.ultrasound().SetSynthesis(false);
    intro::music::Player p;
    intro::music::LocateUltrasound(p, m);
    intro::music::ResetPlayer(p);
    intro::music::LoadModule(p, "FUZZ.MOD");
    Played r;
    r.loaded = p.ModuleLoaded;
    // The machine stays in its power-on text mode: without pictures no screen costs anything.
    intro::music::StartMusic(p);
    const pc::Time end = m.Now() + static_cast<pc::Time>(kPlaySeconds * pc::kSecond);
    while (m.Now() < end) m.Halt();  // every timer interrupt in turn
    intro::music::StopMusic(p);
    r.songTicks = p.engine.songTicks;
    intro::music::ResetPlayer(p);
    r.blocksInUse = m.dos().BlocksInUse();
    return r;
}

}  // namespace fuzzing
