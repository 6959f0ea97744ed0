// modplay's speed headless, and an hour-long soak of the player on the emulated PC.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#ifdef VORTANE_HAVE_MODPLAY
#include "host/modplay/modplay_run.h"
#include "host/sound/resampler.h"
#endif
#include "intro/music/card.h"
#include "intro/music/engine.h"
#include "intro/music/player.h"
#include "intro/music/song_end.h"
#include "pc/bios.h"
#include "pc/dos.h"
#include "pc/machine.h"
#include "pc/pit.h"
#include "tests/support/eight_channel_module.h"
#include "tests/support/soak_song.h"

namespace {

#ifdef VORTANE_HAVE_MODPLAY
// 4 channels, 8 min 19 s.
const char* kFourChannelModule = "/usr/share/games/tecnoballz/musics/in-game-music-1_reg.mod";
constexpr double kFourChannelSeconds = 499;

// The 8-channel module made from VORTANE.MOD, written next to the WAV; returns its path, or empty
// when VORTANE.MOD is not there.
std::filesystem::path WriteEightChannelModule() {
    const auto path = std::filesystem::temp_directory_path() / "bench_modplay_8chn.mod";
    return testing_support::WriteEightChannelModule(VORTANE_SOURCE_DIR "/intro/music/VORTANE.MOD",
                                                    path)
               ? path
               : std::filesystem::path{};
}

// `modplay --wav out.wav --seconds S MODULE`; the counter is how many times faster than real
// time it runs.
void RunModplayWav(benchmark::State& state, const std::filesystem::path& module, double seconds) {
    modplay::Options o;
    o.module = module;
    o.wav = std::filesystem::temp_directory_path() / "bench_modplay.wav";
    o.seconds = seconds;
    o.status = false;
    double emulated = 0, wall = 0;
    uint32_t rate = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        modplay::Result r = modplay::Run(o);
        wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        if (r.exitCode != 0) {
            state.SkipWithError(r.error.c_str());
            return;
        }
        emulated += r.emulatedSeconds;
        rate = r.cardRate;
        if (r.wavFrames < (seconds - 1) * 44100) state.SkipWithError("the WAV file is short");
    }
    state.counters["times_real_time"] = emulated / wall;
    state.counters["card_rate"] = rate;
    std::filesystem::remove(o.wav);
}

// Target: 1,000 times real time or more on one core.
void BM_ModplayWav4Channels(benchmark::State& state) {
    if (!std::filesystem::exists(kFourChannelModule)) {
        state.SkipWithError("tecnoballz-data is not installed");
        return;
    }
    RunModplayWav(state, kFourChannelModule, kFourChannelSeconds);
}
BENCHMARK(BM_ModplayWav4Channels)->Unit(benchmark::kMillisecond)->Iterations(5);

// Target: 500 times real time or more on one core.
void BM_ModplayWav8Channels(benchmark::State& state) {
    const std::filesystem::path module = WriteEightChannelModule();
    if (module.empty()) {
        state.SkipWithError("cannot build the 8-channel module from VORTANE.MOD");
        return;
    }
    RunModplayWav(state, module, 300);
    std::filesystem::remove(module);
}
BENCHMARK(BM_ModplayWav8Channels)->Unit(benchmark::kMillisecond)->Iterations(5);

// Wall time of one run of `argv` as a child process (which keeps this process's one core), or a
// negative number when it could not be run or failed.
double TimeChild(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const auto t0 = std::chrono::steady_clock::now();
    pid_t pid = 0;
    const int error = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? wall : -1;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// The modules the pair is timed on: a long song and the game's title song.
const char* const kPairModules[] = {kFourChannelModule,
                                    "/usr/share/games/tecnoballz/musics/tecnoballz.mod"};

// A whole song to WAV by the modplay executable and by Debian's xmp (`xmp -o`), in turn on the
// one core this process runs on, nine times each: the medians and modplay's time as a share of
// xmp's, one module a benchmark argument. Target: 0.45 or less.
// The process kept on the core it runs on while it lives (the pair's two players alternate on
// one core), and let go to its former cores after.
class OnThisCore {
  public:
    OnThisCore() {
        sched_getaffinity(0, sizeof before_, &before_);
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(sched_getcpu(), &one);
        sched_setaffinity(0, sizeof one, &one);
    }
    ~OnThisCore() { sched_setaffinity(0, sizeof before_, &before_); }
    OnThisCore(const OnThisCore&) = delete;
    OnThisCore& operator=(const OnThisCore&) = delete;

  private:
    cpu_set_t before_;
};

void BM_ModplayAgainstXmp(benchmark::State& state) {
    const char* module = kPairModules[state.range(0)];
    state.SetLabel(std::filesystem::path(module).filename().string());
    if (!std::filesystem::exists(module)) {
        state.SkipWithError("tecnoballz-data is not installed");
        return;
    }
    const OnThisCore pinned;
    const auto dir = std::filesystem::temp_directory_path();
    const std::vector<std::string> modplay = {VORTANE_BINARY_DIR "/modplay", "--wav",
                                              (dir / "bench_pair_modplay.wav").string(), module};
    const std::vector<std::string> xmp = {"xmp", "-q", "-o", (dir / "bench_pair_xmp.wav").string(),
                                          module};
    std::vector<double> ours, theirs;
    for (auto _ : state) {
        for (int i = 0; i < 9; ++i) {
            const double a = TimeChild(modplay), b = TimeChild(xmp);
            if (a < 0 || b < 0) {
                state.SkipWithError(a < 0 ? "modplay failed" : "xmp is not installed or failed");
                break;
            }
            ours.push_back(a);
            theirs.push_back(b);
        }
    }
    std::filesystem::remove(dir / "bench_pair_modplay.wav");
    std::filesystem::remove(dir / "bench_pair_xmp.wav");
    if (ours.empty()) return;
    state.counters["modplay_s"] = Median(ours);
    state.counters["xmp_s"] = Median(theirs);
    state.counters["modplay_over_xmp"] = Median(ours) / Median(theirs);
}
BENCHMARK(BM_ModplayAgainstXmp)->Unit(benchmark::kSecond)->Iterations(1)->DenseRange(0, 1);

// The same pair over every module of tecnoballz-data that modplay plays (not the FastTracker 2
// one it refuses), five alternations each, so that the share is seen across a set of songs
// rather than on two: the worst module's share and the middle one's, and how many there were.
void BM_ModplayAgainstXmpEveryModule(benchmark::State& state) {
    const std::filesystem::path dir = "/usr/share/games/tecnoballz/musics";
    std::vector<std::filesystem::path> modules;
    if (std::filesystem::is_directory(dir)) {
        for (const auto& entry : std::filesystem::directory_iterator(dir)) {
            if (entry.path().extension() == ".mod") modules.push_back(entry.path());
        }
    }
    std::sort(modules.begin(), modules.end());
    if (modules.empty()) {
        state.SkipWithError("tecnoballz-data is not installed");
        return;
    }
    const OnThisCore pinned;
    const auto outDir = std::filesystem::temp_directory_path();
    const std::string ourWav = (outDir / "bench_every_modplay.wav").string();
    const std::string theirWav = (outDir / "bench_every_xmp.wav").string();
    std::vector<double> shares;
    size_t refused = 0;
    for (auto _ : state) {
        for (const auto& module : modules) {
            const std::vector<std::string> modplay = {VORTANE_BINARY_DIR "/modplay", "--wav",
                                                      ourWav, module.string()};
            const std::vector<std::string> xmp = {"xmp", "-q", "-o", theirWav, module.string()};
            if (TimeChild(modplay) < 0) {  // a module the player refuses
                ++refused;
                continue;
            }
            std::vector<double> ours, theirs;
            for (int i = 0; i < 5; ++i) {
                const double a = TimeChild(modplay), b = TimeChild(xmp);
                if (a < 0 || b < 0) break;
                ours.push_back(a);
                theirs.push_back(b);
            }
            if (ours.empty()) {
                state.SkipWithError("xmp is not installed or failed");
                break;
            }
            shares.push_back(Median(ours) / Median(theirs));
        }
    }
    std::filesystem::remove(ourWav);
    std::filesystem::remove(theirWav);
    if (shares.empty()) return;
    state.counters["modules"] = static_cast<double>(shares.size());
    state.counters["refused"] = static_cast<double>(refused);
    state.counters["worst_modplay_over_xmp"] = *std::max_element(shares.begin(), shares.end());
    state.counters["median_modplay_over_xmp"] = Median(shares);
}
BENCHMARK(BM_ModplayAgainstXmpEveryModule)->Unit(benchmark::kSecond)->Iterations(1);

// The card's stream at 20 voices (30,870 Hz) to 44,100 Hz, a minute of noise in 16,384-frame
// pieces: the block converter that files use, against libsoxr's high quality recipe (still the
// sound device's). Figures in times real time on this core.
void BM_FileConverterAgainstSoxr(benchmark::State& state) {
    constexpr uint32_t kRate = 30870;
    constexpr size_t kFrames = 60 * kRate, kPiece = 16384;
    std::vector<float> in(2 * kFrames);
    uint32_t seed = 1;
    for (float& v : in) {
        seed = seed * 1103515245u + 12345u;
        v = static_cast<float>((seed >> 8) & 0xffff) / 65536.0f - 0.5f;
    }
    auto timeOf = [&](size_t batch) {
        host::Resampler r(host::SampleFormat::S16, 44100, batch);
        std::vector<uint8_t> out;
        out.reserve(60 * 44100 * 4 + 65536);
        const auto t0 = std::chrono::steady_clock::now();
        for (size_t at = 0; at < kFrames; at += kPiece) {
            r.Convert(&in[2 * at], std::min(kPiece, kFrames - at), kRate, out);
            if (batch == 0 && out.size() > (1u << 24)) out.clear();
        }
        r.Finish(out);
        benchmark::DoNotOptimize(out.data());
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    };
    std::vector<double> block, soxr;
    for (auto _ : state) {
        block.push_back(timeOf(kPiece));
        soxr.push_back(timeOf(0));
    }
    state.counters["block_x_real_time"] = 60 / Median(block);
    state.counters["soxr_hq_x_real_time"] = 60 / Median(soxr);
}
BENCHMARK(BM_FileConverterAgainstSoxr)->Unit(benchmark::kMillisecond)->Iterations(5);

// The song-length pass (no pictures, the card's synthesis off) over the whole 4-channel song:
// how many times faster than real time the length is known.
void BM_SongLengthPass(benchmark::State& state) {
    if (!std::filesystem::exists(kFourChannelModule)) {
        state.SkipWithError("tecnoballz-data is not installed");
        return;
    }
    double emulated = 0, wall = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        const intro::music::SongLength length = intro::music::MeasureSongLength(kFourChannelModule);
        wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        if (!length.ended) {
            state.SkipWithError(length.error.c_str());
            return;
        }
        emulated += length.seconds;
    }
    state.counters["times_real_time"] = emulated / wall;
}
BENCHMARK(BM_SongLengthPass)->Unit(benchmark::kMillisecond)->Iterations(5);
#endif

// One hour of emulated time with the music looping, measured: the BIOS clock's rate, the song
// ticks' drift against the timer and the growth of memory. MusicSoakLong checks the same figures
// over a few minutes, and fails where they are wrong.
void BM_SoakOneHour(benchmark::State& state) {
    for (auto _ : state) {
        const testing_support::SoakFigures r = testing_support::RunSoak(60);
        state.counters["bios_ticks_per_s"] = r.biosTicksPerSecond;
        state.counters["song_tick_drift"] = static_cast<double>(r.maxTickDrift);
        state.counters["rss_growth_kib"] = r.residentGrowth / 1024;
        state.counters["dos_blocks_leaked"] = static_cast<double>(r.blocksLeaked);
        state.counters["song_ticks_per_s"] = r.songTicks / r.seconds;
        state.counters["audio_frames"] = static_cast<double>(r.heardFrames);
    }
}
BENCHMARK(BM_SoakOneHour)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
