// modplay's command line: one table of options (name, value, what it sets, its help line), so
// the parser and the usage text cannot drift apart.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace modplay {

struct CommandLine {
    std::vector<std::filesystem::path> modules;
    std::filesystem::path wav;    // one module's sound as a WAV file
    std::filesystem::path out;    // a directory: one WAV per module, named after it
    std::filesystem::path trace;  // one module's trace
    std::filesystem::path stems;  // a directory: one module's WAV for each card voice that sounds
    double seconds = 0;           // 0: the song once to its end (live: until it ends)
    int loops = 1;                // how many times the song plays before it ends
    int song = 1;                 // which of a module's songs plays first (1: the main one)
    bool loop = false;            // live: the song plays on for ever (the l key switches it)
    bool force = false;
    bool quiet = false;
    bool info = false;  // print what the modules hold and play nothing
    bool shuffle = false;
    bool help = false;
    bool version = false;
    int rate = 44100;     // output rate; 0 is the card's own
    double stereo = 1.0;  // 0 mono .. 1 the card's own panning
    double gainDb = 0.0;

    bool headless() const {
        return !wav.empty() || !out.empty() || !trace.empty() || !stems.empty();
    }
};

// The longest --seconds: a bound that keeps emulated time far from overflowing.
constexpr double kMaxSeconds = 1e6;

struct ParsedCommandLine {
    CommandLine line;
    std::string error;  // one line for the user; empty when the line is good
};

ParsedCommandLine ParseCommandLine(const std::vector<std::string>& args);

// The usage text, every option with its help line.
std::string Usage();

}  // namespace modplay
