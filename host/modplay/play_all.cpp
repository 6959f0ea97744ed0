/*
 * Carries out one modplay command by sending it down one of three paths: describing the modules,
 * running them headless into files, or playing them live. PlayAll chooses the path and stops on
 * clashing outputs before a headless run can write to them. Describe and Headless both go through
 * the modules in order, put each past Accept first, report a failure on stderr and carry on, so
 * one bad file costs only the exit code. The live path is handed on whole to PlayLive.
 */
#include "host/modplay/play_all.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <set>
#include <system_error>

#include "host/modplay/live_player.h"
#include "host/modplay/modplay_run.h"
#include "host/modplay/module_info.h"
#include "host/modplay/output_paths.h"
#include "host/modplay/play_common.h"
#include "host/modplay/subsongs.h"

namespace modplay {

namespace {

int Describe(const CommandLine& line) {
    int failed = 0;
    const int width = TerminalWidth(STDOUT_FILENO);
    for (size_t i = 0; i < line.modules.size(); ++i) {
        const std::filesystem::path& path = line.modules[i];
        std::optional<ModuleInfo> info;
        std::string why;
        // With --force, Accept lets through a file too short for a header, leaving info empty and
        // why blank; that case is caught here and given its own words.
        if (!Accept(line, path, info, why) || !info) {
            std::fprintf(stderr, "modplay: %s\n",
                         why.empty() ? (path.string() + ": too short for a MOD module").c_str()
                                     : why.c_str());
            failed = 1;
            continue;
        }
        if (i > 0) std::fputc('\n', stdout);
        const std::vector<Subsong> songs = FindSubsongs(path);
        std::printf(
            "file     %s\n%s", path.string().c_str(),
            FormatModuleInfo(*info, SongSeconds(songs, 0), width, FormatSubsongs(songs)).c_str());
    }
    // What was asked for is the text: not getting it out (a full disk, a closed pipe) fails.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::fprintf(stderr, "modplay: cannot write the description to standard output (%s)\n",
                     std::strerror(errno));
        return 1;
    }
    return failed;
}

int Headless(const CommandLine& line, const std::function<bool()>& stop) {
    if (!line.out.empty()) {
        std::error_code ec;
        // Only the last level, as mkdir does: a missing parent is more likely a typing slip.
        std::filesystem::create_directory(line.out, ec);
        // A failed create does not matter when the directory is there all the same.
        if (ec && !std::filesystem::is_directory(line.out)) {
            std::fprintf(stderr, "modplay: %s: cannot make the directory (%s)\n",
                         line.out.string().c_str(), ec.message().c_str());
            return 1;
        }
    }
    int failed = 0;
    std::set<std::filesystem::path> written;  // two modules of one name would share a WAV
    for (const std::filesystem::path& path : line.modules) {
        if (stop && stop()) break;
        std::optional<ModuleInfo> info;
        std::string why;
        if (!Accept(line, path, info, why)) {
            std::fprintf(stderr, "modplay: %s\n", why.c_str());
            failed = 1;
            continue;
        }
        Options o = BaseOptions(line);
        o.module = path;
        if (line.song > 1) {
            const std::vector<Subsong> songs = FindSubsongs(path);
            // Past this check song is at most songs.size(), which is what makes songs[song - 1]
            // below a valid index: song 3 reads songs[2].
            if (const std::string none = WhyNoSuchSong(path, songs, line.song); !none.empty()) {
                std::fprintf(stderr, "modplay: %s\n", none.c_str());
                failed = 1;
                continue;
            }
            o.startPosition = StartOf(songs, line.song);
            // A later song ends where it meets an earlier one's music: it plays its length.
            if (o.seconds == 0) o.seconds = songs[static_cast<size_t>(line.song - 1)].seconds;
        }
        o.wav = line.out.empty() ? line.wav : line.out / path.filename().replace_extension(".wav");
        o.trace = line.trace;
        o.stems = line.stems;
        // The name is claimed before the run, so it stays taken even if that run fails: a/x.mod
        // and b/x.mod both give x.wav in the --out directory, and the second is skipped.
        if (!line.out.empty() && !written.insert(o.wav).second) {
            std::fprintf(stderr, "modplay: %s: %s is the WAV of an earlier module already\n",
                         path.string().c_str(), o.wav.string().c_str());
            failed = 1;
            continue;
        }
        const Result r = Run(o, stop);
        if (r.exitCode != 0) {
            std::fprintf(stderr, "modplay: %s\n", r.error.c_str());
            failed = 1;
        }
    }
    return failed;
}

}  // namespace

int PlayAll(const CommandLine& line, host::SoundOutput* device, const std::function<bool()>& stop) {
    // Tested first, so a command with --info runs no module and needs no clash check.
    if (line.info) return Describe(line);
    if (line.headless()) {
        if (const std::string clash = WhyOutputsClash(line); !clash.empty()) {
            std::fprintf(stderr, "modplay: %s\n", clash.c_str());
            // 2 sets a refused command apart from the 1 of a module that failed; no module has
            // been run yet.
            return 2;
        }
        return Headless(line, stop);
    }
    return PlayLive(line, device, stop);
}

}  // namespace modplay
