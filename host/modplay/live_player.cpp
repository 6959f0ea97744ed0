// The modplay command's live run: the keys, the start screen and the status line around each
// module's run, and the moves between modules and songs.
#include "host/modplay/live_player.h"

#include <langinfo.h>
#include <unistd.h>

#include <chrono>
#include <clocale>
#include <cstdio>
#include <optional>
#include <random>

#include "host/modplay/keys.h"
#include "host/modplay/level_meter.h"
#include "host/modplay/live_controls.h"
#include "host/modplay/modplay_run.h"
#include "host/modplay/module_info.h"
#include "host/modplay/play_common.h"
#include "host/modplay/playlist.h"
#include "host/modplay/status_line.h"
#include "host/modplay/subsongs.h"
#include "host/modplay/terminal.h"
#include "intro/music/engine.h"
#include "intro/music/player.h"
#include "pc/machine.h"

namespace modplay {

namespace {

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

double Now() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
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

int PlayLive(const CommandLine& line, host::SoundOutput* device,
             const std::function<bool()>& stop) {
    LivePlayer player(line, device, stop);
    return player.Play();
}

}  // namespace modplay
