// The live window's settings, read from VORTANE_* environment variables (the programs' own
// command lines belong to the programs), and the counts VORTANE_STATS reports at the end.
#pragma once

#include <cstdint>
#include <string>

#include "host/frames/picture_layout.h"

namespace host {

// How presents are timed.
enum class Vsync {
    Auto,  // at the display's refresh where the renderer waits for it, else every frame
    Off,   // every emulated frame as it comes, at 70 Hz
    On,    // at the display's refresh, timed by ourselves where the renderer does not wait
};

// Settings of a live run, read from VORTANE_* environment variables (the programs' own command
// lines belong to the programs).
struct LiveSettings {
    int scale = 3;                    // VORTANE_SCALE: window of 320*scale x 240*scale
    bool fullscreen = false;          // VORTANE_FULLSCREEN=1
    int64_t vramBytesPerSecond = 0;   // VORTANE_VRAM_MBPS (MB/s, 10^6 bytes); 0: the machine's own
    bool windows = false;             // VORTANE_WINDOWS=1
    double quitAfterSeconds = 0;      // VORTANE_QUIT_AFTER: close the window after this long
    Scaling scaling = Scaling::Auto;  // VORTANE_SCALING=sharp|nearest|integer|stretch
    Aspect aspect = Aspect::FourByThree;  // VORTANE_ASPECT=4:3|square
    bool stats = false;                   // VORTANE_STATS=1: one line of frame counts at exit
    Vsync vsync = Vsync::Auto;            // VORTANE_VSYNC=auto|on|off
    std::string recordPath;     // VORTANE_RECORD=FILE: the session's keys, written at exit
    std::string framesLogPath;  // VORTANE_FRAMES_LOG=FILE: its frame log, written at exit
    // VORTANE_PRESENT_LOG=FILE: a line for each picture the window presented (its time and the
    // CRC the frame log has for it), written at exit
    std::string presentLogPath;
};

// Reads the settings; false with a message for a malformed value.
bool LiveSettingsFromEnvironment(LiveSettings& s, std::string* error);

// Counts of a live run, for VORTANE_STATS.
struct LiveStats {
    uint64_t emulated = 0, shown = 0, skipped = 0, repeated = 0, underruns = 0;
    double largestLagMs = 0;  // of the machine behind the wall clock
};

std::string StatsLine(const char* name, const LiveStats& s);

}  // namespace host
