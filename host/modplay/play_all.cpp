#include "host/modplay/play_all.h"

#include <langinfo.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <random>
#include <set>
#include <system_error>

#include "host/modplay/keys.h"
#include "host/modplay/level_meter.h"
#include "host/modplay/live_controls.h"
#include "host/modplay/modplay_run.h"
#include "host/modplay/module_file.h"
#include "host/modplay/module_info.h"
#include "host/modplay/output_paths.h"
#include "host/modplay/playlist.h"
#include "host/modplay/status_line.h"
#include "host/modplay/subsongs.h"
#include "host/modplay/terminal.h"
#include "intro/music/engine.h"
#include "intro/music/player.h"
#include "pc/machine.h"

namespace modplay {

namespace {

constexpr int kDefaultWidth = 80;
constexpr int kPausedPollMs = 40;
// The tempo the player starts every song at (125 BPM: 50 ticks a second).
constexpr uint8_t kFirstTempo = 125;

// The keys, as the h key shows them.
std::string KeyHelp() {
    return "keys: Space pause   Left/Right position back/on   [/] 10 s back/on   {/} a minute\n"
           "      Up/n, Down/p next/previous module   >/. <,/, next/previous song of the module\n"
           "      +/- volume   l loop the song   i samples   1-8 mute a channel   0 unmute all\n"
           "      h/? these keys   q/Esc quit\n";
}

// The width of the terminal on `fd`, or COLUMNS, or 80.
int TerminalWidth(int fd) {
    winsize w{};
    if (ioctl(fd, TIOCGWINSZ, &w) == 0 && w.ws_col > 0) return w.ws_col;
    if (const char* columns = std::getenv("COLUMNS")) {
        const int n = std::atoi(columns);
        if (n > 0) return n;
    }
    return kDefaultWidth;
}

// Whether this process is in the foreground of the terminal on `fd` (true for no terminal).
bool InForeground(int fd) {
    const pid_t foreground = tcgetpgrp(fd);
    return foreground == -1 || foreground == getpgrp();
}

bool Utf8Terminal() {
    setlocale(LC_CTYPE, "");
    const char* codeset = nl_langinfo(CODESET);
    return codeset && std::string_view(codeset) == "UTF-8";
}

// The length of song `index` of `songs` in seconds (once through), when it was found.
std::optional<double> SongSeconds(const std::vector<Subsong>& songs, size_t index) {
    if (index >= songs.size()) return std::nullopt;
    return songs[index].seconds;
}

// Why `song` (from 1) names none of the module's songs, or empty when it names one. A module
// whose songs could not be found has its main one only.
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

double Now() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// The options every run of this command shares; the caller fills in the module and outputs.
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

// Checks the file before a run: its bytes are there, and a non-module is refused or, with
// --force, said to be played anyway. False (with `why`) when it cannot be played.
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

int Describe(const CommandLine& line) {
    int failed = 0;
    const int width = TerminalWidth(STDOUT_FILENO);
    for (size_t i = 0; i < line.modules.size(); ++i) {
        const std::filesystem::path& path = line.modules[i];
        std::optional<ModuleInfo> info;
        std::string why;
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

// The live run of one module after another: keys, start screen, status line.
class LivePlayer {
  public:
    LivePlayer(const CommandLine& line, host::SoundOutput* device,
               const std::function<bool()>& stop)
        : line_(line),
          device_(device),
          stop_(stop),
          terminal_(STDIN_FILENO),
          status_(!line.quiet && isatty(STDERR_FILENO)),
          utf8_(Utf8Terminal()) {}

    int Play() {
        Playlist list(line_.modules, line_.shuffle, std::random_device{}());
        int failed = 0;
        while (!list.done()) {
            if (stop_ && stop_()) break;
            const std::filesystem::path path = list.current();
            std::optional<ModuleInfo> info;
            std::string why;
            if (!Accept(line_, path, info, why)) {
                std::fprintf(stderr, "modplay: %s\n", why.c_str());
                failed = 1;
                list.Next();
                continue;
            }
            info_ = info;
            songs_ = FindSubsongs(path);
            if (const std::string none = WhyNoSuchSong(path, songs_, line_.song); !none.empty()) {
                std::fprintf(stderr, "modplay: %s\n", none.c_str());
                failed = 1;
                list.Next();
                continue;
            }
            song_ = static_cast<size_t>(line_.song - 1);
            total_ = SongSeconds(songs_, song_);
            songStart_ = 0;
            if (!line_.quiet) ShowStartScreen(path, list);
            // Each song starts unmuted and with the command line's loop choice; the volume stays.
            state_.paused = false;
            state_.muted = 0;
            state_.loop = line_.loop;
            state_.seekTarget = -1;
            request_ = RunRequest::None;
            pacer_ = RedrawPacer();

            Options o = BaseOptions(line_);
            o.module = path;
            o.startPosition = StartOf(songs_, line_.song);
            o.live = device_;
            o.liveVolumePercent = &state_.volumePercent;
            o.liveVoices = &meter_;
            o.liveHold = &hold_;
            o.onSlice = [this](intro::music::Player& p, double played) { return Slice(p, played); };
            // Without --seconds the song stops at its end (after --loops times round), unless
            // it loops; a song that looped a while ends at the end after the loop is switched off.
            loopBase_ = 0;
            if (line_.seconds == 0) {
                o.liveSongDone = [this](const intro::music::Player& p) {
                    const uint32_t wraps = p.engine.songEnd.wraps();
                    if (state_.loop || wraps < loopBase_) loopBase_ = wraps;
                    return wraps - loopBase_ >= static_cast<uint32_t>(line_.loops);
                };
            }
            const Result r = Run(o, stop_);
            EndStatusLine();
            if (r.exitCode != 0) {
                std::fprintf(stderr, "modplay: %s\n", r.error.c_str());
                failed = 1;
            }
            if (request_ == RunRequest::Quit) break;
            if (request_ == RunRequest::PreviousFile) {
                list.Previous();
            } else {
                list.Next();
            }
        }
        return failed;
    }

  private:
    void ShowStartScreen(const std::filesystem::path& path, const Playlist& list) {
        if (list.size() > 1) {
            std::printf("\n[%zu/%zu] ", list.index() + 1, list.size());
        }
        std::printf("file     %s\n", path.string().c_str());
        if (info_) {
            std::fputs(FormatModuleInfo(*info_, total_, TerminalWidth(STDOUT_FILENO),
                                        FormatSubsongs(songs_))
                           .c_str(),
                       stdout);
        }
        std::fflush(stdout);
    }

    void EndStatusLine() {
        if (status_ && drawn_) std::fputs("\r\x1b[K", stderr);
        drawn_ = false;
    }

    void DrawStatus(const intro::music::Player& p, double played) {
        // In the background the terminal's line is the shell's prompt and what the user types.
        if (!status_ || !InForeground(STDERR_FILENO)) return;
        // The levels since the last redraw; paused, the last ones stay.
        if (!state_.paused) levels_ = meter_.Take();
        StatusState status = StatusOf(p, state_, played - songStart_, total_, &levels_);
        status.song = static_cast<int>(song_) + 1;
        status.songs = static_cast<int>(std::max<size_t>(songs_.size(), 1));
        const std::string text = FormatStatus(status, TerminalWidth(STDERR_FILENO) - 1, utf8_);
        if (!pacer_.Due(Now(), text)) return;
        std::fprintf(stderr, "\r%s\x1b[K", text.c_str());
        std::fflush(stderr);
        drawn_ = true;
    }

    // Goes to the module's song `song_ + step`, when there is one: it starts on the next song
    // tick as a song of its own, its time counted from there.
    void ChangeSong(intro::music::Player& p, int step, double played) {
        const long next = static_cast<long>(song_) + step;
        if (next < 0 || next >= static_cast<long>(songs_.size())) return;
        song_ = static_cast<size_t>(next);
        StartSongAt(p, songs_[song_].start, intro::music::TickIncrementForTempo(kFirstTempo));
        state_.seekTarget = -1;
        loopBase_ = 0;
        total_ = SongSeconds(songs_, song_);
        songStart_ = played;
        pacer_ = RedrawPacer();
    }

    // Plays the song from its start to `seconds` on (or back) from where it is, fast and
    // unheard, and returns the run's time after that. The song's time then reads the time
    // asked for; past the song's length it stops a second short of its end.
    double SeekTime(intro::music::Player& p, int seconds, double played) {
        if (song_ >= songs_.size()) return played;
        const double length = songs_[song_].seconds;
        const double target =
            std::clamp(played - songStart_ + seconds, 0.0, std::max(0.0, length - 1));
        pc::Machine& m = *p.m;
        StartSongAt(p, songs_[song_].start, intro::music::TickIncrementForTempo(kFirstTempo));
        state_.seekTarget = -1;
        loopBase_ = 0;
        const pc::Time from = m.Now();
        const pc::Time to = from + static_cast<pc::Time>(target * pc::kSecond);
        hold_ = true;
        while (m.Now() < to) m.Halt();
        hold_ = false;
        const double ran = static_cast<double>(m.Now() - from) / pc::kSecond;
        songStart_ = played + ran - target;
        meter_.Take();  // what the fast run made was not heard
        pacer_ = RedrawPacer();
        return played + ran;
    }

    void ShowText(const std::string& text) {
        EndStatusLine();
        std::fputs(text.c_str(), stdout);
        std::fflush(stdout);
        pacer_ = RedrawPacer();
    }

    // Takes the keys that came; false when one ends this song.
    // A time seek moves the music on: `played` is then the run's time after it.
    bool Keys(intro::music::Player& p, int waitMs, double& played) {
        // Reading from the background would stop the process (SIGTTIN).
        if (!terminal_.foreground()) return true;
        for (const KeyPress& k : ReadKeys(STDIN_FILENO, decoder_, waitMs)) {
            const RunRequest request = Apply(k, p, state_);
            if (request == RunRequest::ShowSamples) {
                if (info_) ShowText(FormatSampleList(*info_, TerminalWidth(STDOUT_FILENO)));
            } else if (request == RunRequest::Help) {
                ShowText(KeyHelp());
            } else if (request == RunRequest::NextSong || request == RunRequest::PreviousSong) {
                ChangeSong(p, request == RunRequest::NextSong ? 1 : -1, played);
            } else if (request == RunRequest::SeekTime) {
                played = SeekTime(p, k.seconds, played);
            } else if (k.command == Command::Back || k.command == Command::Forward) {
                // The time shown is the song's at the position asked for, as played from the
                // song's start (a position only a jump reaches keeps the time running).
                if (song_ < songs_.size() && state_.seekTarget >= 0) {
                    const double at =
                        songs_[song_].reachedAt[static_cast<size_t>(state_.seekTarget)];
                    if (at >= 0) songStart_ = played - at;
                }
            } else if (request != RunRequest::None) {
                request_ = request;
                return false;
            }
        }
        return true;
    }

    bool Slice(intro::music::Player& p, double played) {
        SeekReached(p, state_);
        // A later song of the module ends where it comes to music an earlier one plays (the
        // engine alone would play on into it): at its length, unless it loops.
        if (song_ > 0 && total_ && !state_.loop && line_.seconds == 0 &&
            played - songStart_ >= *total_) {
            request_ = RunRequest::NextFile;
            return false;
        }
        if (stop_ && stop_()) return false;
        if (!Keys(p, 0, played)) return false;
        // Paused, the machine stands still; the device plays out what it holds, then silence.
        while (state_.paused) {
            DrawStatus(p, played);
            if (stop_ && stop_()) return false;
            if (!Keys(p, kPausedPollMs, played)) return false;
            if (!terminal_.foreground()) usleep(kPausedPollMs * 1000);
        }
        DrawStatus(p, played);
        return true;
    }

    const CommandLine& line_;
    host::SoundOutput* device_;
    std::function<bool()> stop_;
    RawTerminal terminal_;
    KeyDecoder decoder_;
    const bool status_;
    const bool utf8_;
    bool drawn_ = false;
    LiveState state_;
    RunRequest request_ = RunRequest::None;
    uint32_t loopBase_ = 0;  // the song's wraps when it last looped on
    RedrawPacer pacer_;
    std::optional<ModuleInfo> info_;
    std::optional<double> total_;
    bool hold_ = false;               // a time seek is playing the music unheard
    LevelMeter meter_;                // how loud each channel's voice sounds
    std::array<double, 8> levels_{};  // its levels at the last redraw
    std::vector<Subsong> songs_;      // the module's songs, the main one first
    size_t song_ = 0;                 // the one playing
    double songStart_ = 0;            // the run's seconds when it started
};

}  // namespace

int PlayAll(const CommandLine& line, host::SoundOutput* device, const std::function<bool()>& stop) {
    if (line.info) return Describe(line);
    if (line.headless()) {
        if (const std::string clash = WhyOutputsClash(line); !clash.empty()) {
            std::fprintf(stderr, "modplay: %s\n", clash.c_str());
            return 2;
        }
        return Headless(line, stop);
    }
    LivePlayer player(line, device, stop);
    return player.Play();
}

}  // namespace modplay
