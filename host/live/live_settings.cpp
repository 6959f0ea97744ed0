/*
 * Reads the VORTANE_* variables into a LiveSettings one after another, stopping at the first
 * malformed value, and formats the counts printed at a run's end. A failure can come after some
 * fields are already stored, so the settings are to be used only when the result is true; RunLive
 * exits with 2 otherwise.
 */
#include "host/live/live_settings.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "host/session/environment.h"
#include "host/session/numbers.h"
#include "host/session/vram_speed.h"

namespace host {

namespace {

constexpr int kMaxScale = 16;

// An unset or empty variable succeeds and leaves `value` as the caller set it, which is how
// defaults survive. The range test is written as a negated "inside" so that a NaN, which fails
// every comparison, is refused too.
bool ReadNumber(const char* name, double low, double high, double& value, std::string* error) {
    const char* text = std::getenv(name);
    if (!text || !*text) return true;
    double v = 0;
    if (!ParseDecimal(text, v) || !(v >= low && v <= high)) {
        if (error) {
            char range[64];
            std::snprintf(range, sizeof range, "%g to %g", low, high);
            *error = std::string(name) + "=" + text + ": expected a number from " + range;
        }
        return false;
    }
    value = v;
    return true;
}

}  // namespace

bool LiveSettingsFromEnvironment(LiveSettings& s, std::string* error) {
    // Scale starts from the caller's value, the other two from 0, so without their variables those
    // fields become 0 whatever they held.
    double scale = s.scale, mbps = 0, quitAfter = 0;
    if (!ReadNumber("VORTANE_SCALE", 1, kMaxScale, scale, error)) return false;
    // The range check lets 2.5 through; it is refused here, before the cast would cut it to 2.
    if (scale != std::floor(scale)) {
        if (error) *error = "VORTANE_SCALE must be a whole number";
        return false;
    }
    if (!ReadNumber("VORTANE_VRAM_MBPS", kMinVramMbps, kMaxVramMbps, mbps, error)) return false;
    if (!ReadNumber("VORTANE_QUIT_AFTER", 0, 1e9, quitAfter, error)) return false;
    s.scale = static_cast<int>(scale);
    s.vramBytesPerSecond = mbps > 0 ? VramBytesPerSecond(mbps) : 0;
    s.quitAfterSeconds = quitAfter;
    static const std::pair<const char*, Vsync> kVsyncs[] = {
        {"auto", Vsync::Auto},
        {"on", Vsync::On},
        {"off", Vsync::Off},
    };
    if (!PictureSettingsFromEnvironment(s.scaling, s.aspect, error)) return false;
    if (!ReadChoice("VORTANE_VSYNC", kVsyncs, s.vsync, error)) return false;
    // A path set to nothing stays empty, and RunLive then writes no such file.
    if (const char* record = std::getenv("VORTANE_RECORD")) s.recordPath = record;
    if (const char* log = std::getenv("VORTANE_FRAMES_LOG")) s.framesLogPath = log;
    if (const char* log = std::getenv("VORTANE_PRESENT_LOG")) s.presentLogPath = log;
    return ReadSwitch("VORTANE_STATS", s.stats, error) &&
           ReadSwitch("VORTANE_FULLSCREEN", s.fullscreen, error) &&
           ReadSwitch("VORTANE_WINDOWS", s.windows, error);
}

// snprintf cuts a line over 255 characters short instead of overrunning the buffer.
std::string StatsLine(const char* name, const LiveStats& s) {
    char line[256];
    std::snprintf(
        line, sizeof line,
        "%s: %llu frames emulated, %llu shown, %llu skipped, %llu repeated, %llu audio "
        "underruns, largest lag %.0f ms",
        name, static_cast<unsigned long long>(s.emulated), static_cast<unsigned long long>(s.shown),
        static_cast<unsigned long long>(s.skipped), static_cast<unsigned long long>(s.repeated),
        static_cast<unsigned long long>(s.underruns), s.largestLagMs);
    return line;
}

}  // namespace host
