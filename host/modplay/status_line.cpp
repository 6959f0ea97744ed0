#include "host/modplay/status_line.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "host/modplay/module_info.h"

namespace modplay {

namespace {

// Lowest to highest; the first is silence.
constexpr const char* kBlocks[] = {" ",      "\u2581", "\u2582", "\u2583", "\u2584",
                                   "\u2585", "\u2586", "\u2587", "\u2588"};
constexpr char kAscii[] = " .:-=+*#";

// A part of the line and its width in characters on screen (the meters' block elements take
// three bytes each but one cell).
struct Part {
    std::string text;
    int cells;
};

Part Meters(const StatusState& s, bool utf8) {
    Part p{"[", 2};
    const int channels = std::clamp(s.channels, 0, 8);
    for (int c = 0; c < channels; ++c) {
        const double level = std::clamp(s.levels[c], 0.0, 1.0);
        if (s.muted & (1u << c)) {
            p.text += 'x';
        } else if (utf8) {
            p.text += kBlocks[static_cast<int>(std::lround(level * 8))];
        } else {
            p.text += kAscii[static_cast<int>(std::lround(level * 7))];
        }
    }
    p.cells += channels;
    p.text += ']';
    return p;
}

Part Plain(const char* format, auto... values) {
    char text[96];
    std::snprintf(text, sizeof text, format, values...);
    return {text, static_cast<int>(std::string_view(text).size())};
}

}  // namespace

std::string FormatStatus(const StatusState& s, int width, bool utf8) {
    const std::string elapsed = FormatDuration(s.elapsed);
    const std::string total = FormatDuration(s.total);
    // In the order they appear; `keep` ranks what stays when the width runs out (lower first).
    struct Slot {
        Part part;
        int keep;
    };
    std::vector<Slot> slots = {
        {Plain("pos %d/%d pat %d row %02d", s.position, s.songLength, s.pattern, s.row), 0},
        {Plain("spd %d bpm %d", s.speed, s.tempo), 4},
        {Plain("%s/%s", elapsed.c_str(), total.c_str()), 1},
        {Meters(s, utf8), 2},
    };
    std::string flags;
    if (s.songs > 1) flags += " song " + std::to_string(s.song) + "/" + std::to_string(s.songs);
    if (s.paused) flags += " paused";
    if (s.looping) flags += " loop";
    if (s.volumePercent != 100) flags += " vol " + std::to_string(s.volumePercent) + "%";
    if (!flags.empty()) {
        flags.erase(0, 1);
        slots.push_back({{flags, static_cast<int>(flags.size())}, 3});
    }
    // Drop the least needed part until the rest fits, two spaces between parts.
    auto cells = [&] {
        int n = 0, parts = 0;
        for (const Slot& x : slots) {
            if (x.keep < 0) continue;
            n += x.part.cells;
            ++parts;
        }
        return n + 2 * std::max(0, parts - 1);
    };
    for (int rank = 4; rank > 0 && cells() > width; --rank) {
        for (Slot& x : slots) {
            if (x.keep == rank) x.keep = -1;
        }
    }
    std::string line;
    for (const Slot& x : slots) {
        if (x.keep < 0) continue;
        if (!line.empty()) line += "  ";
        line += x.part.text;
    }
    // What is left is plain ASCII; a terminal narrower than even that gets its first cells.
    if (cells() > width) line.resize(static_cast<size_t>(std::max(0, width)));
    return line;
}

bool RedrawPacer::Due(double now, const std::string& line) {
    if (line == drawn_ || now - last_ < kMinInterval) return false;
    last_ = now;
    drawn_ = line;
    return true;
}

}  // namespace modplay
