// What the modplay command's live and headless runs share (see play_common.h).
#include "host/modplay/play_common.h"

#include <sys/ioctl.h>

#include <cstdio>
#include <cstdlib>

#include "host/modplay/module_file.h"

namespace modplay {

namespace {

constexpr int kDefaultWidth = 80;

}  // namespace

int TerminalWidth(int fd) {
    winsize w{};
    if (ioctl(fd, TIOCGWINSZ, &w) == 0 && w.ws_col > 0) return w.ws_col;
    if (const char* columns = std::getenv("COLUMNS")) {
        const int n = std::atoi(columns);
        if (n > 0) return n;
    }
    return kDefaultWidth;
}

std::optional<double> SongSeconds(const std::vector<Subsong>& songs, size_t index) {
    if (index >= songs.size()) return std::nullopt;
    return songs[index].seconds;
}

std::string WhyNoSuchSong(const std::filesystem::path& path, const std::vector<Subsong>& songs,
                          int song) {
    const size_t count = std::max<size_t>(songs.size(), 1);
    if (static_cast<size_t>(song) <= count) return {};
    return path.string() + " holds " + std::to_string(count) + (count == 1 ? " song" : " songs") +
           ": --song " + std::to_string(song) + " names none";
}

// The order position song `song` (from 1) starts at.
int StartOf(const std::vector<Subsong>& songs, int song) {
    const size_t i = static_cast<size_t>(song - 1);
    return i < songs.size() ? songs[i].start : 0;
}

Options BaseOptions(const CommandLine& line) {
    Options o;
    o.seconds = line.seconds;
    o.force = line.force;
    o.status = !line.quiet;
    o.rate = line.rate;
    o.shape = OutputShape{line.stereo, line.gainDb};
    o.loops = static_cast<uint32_t>(line.loops);
    return o;
}

bool Accept(const CommandLine& line, const std::filesystem::path& path,
            std::optional<ModuleInfo>& info, std::string& why) {
    std::vector<uint8_t> bytes;
    ModuleLayout layout;
    if (!ReadModuleFile(path, bytes, layout, &why)) return false;
    info = ReadModuleInfo(bytes);
    const std::string notModule = WhyNotAModule(bytes);
    if (!notModule.empty()) {
        if (!line.force) {
            why = path.string() + ": not a MOD module this player plays (" + notModule +
                  "); --force plays it anyway";
            return false;
        }
        std::fprintf(stderr,
                     "modplay: %s is not a MOD module this player plays (%s); playing its bytes as "
                     "one anyway\n",
                     path.string().c_str(), notModule.c_str());
    } else if (const std::string cut = WhatIsCut(bytes, layout); !cut.empty()) {
        // Played as the player reads it, which is what the listener asked for; but said, so that
        // a sample that stops or a pattern of silence is not taken for the music.
        std::fprintf(stderr, "modplay: %s is %s\n", path.string().c_str(), cut.c_str());
    }
    return true;
}

}  // namespace modplay
