// Video exports as a user runs them: the capture program on the intro, writing a video through
// ffmpeg, timed on the wall clock, with the memory of capture and every process under it
// (ffmpeg and its threads) sampled from /proc and added up.
// Counters: "realtime", emulated seconds per wall-clock second (the intro's length over the run's
// time); "peak_MB", the largest sum of the processes' resident memory seen at one moment; and
// "cpu_per_s", the processor time of capture and every encoder it waited for, in seconds for each
// second of video: the cores the export needs for one times real time.
// VORTANE_BENCH_VIDEO_SECONDS sets how much of the intro is exported (default: all of it); the
// cores the run may use are the benchmark's own, so `taskset -c 0-3 bench_video` measures on
// four cores. VORTANE_BENCH_CAPTURE runs another capture executable (an older build, say).
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

// The resident memory of `root` and all its descendants now, in bytes.
uint64_t TreeResidentBytes(pid_t root) {
    std::map<pid_t, pid_t> parents;
    std::map<pid_t, uint64_t> resident;
    DIR* proc = opendir("/proc");
    if (!proc) return 0;
    const long page = sysconf(_SC_PAGESIZE);
    while (dirent* e = readdir(proc)) {
        char* end = nullptr;
        const long pid = std::strtol(e->d_name, &end, 10);
        if (*end != '\0' || pid <= 0) continue;
        std::ifstream stat("/proc/" + std::string(e->d_name) + "/stat");
        std::string line;
        if (!std::getline(stat, line)) continue;
        // The command name is in parentheses and may hold spaces: the fields after it.
        const size_t close = line.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream fields(line.substr(close + 2));
        std::string state;
        long ppid = 0;
        fields >> state >> ppid;
        std::ifstream statm("/proc/" + std::string(e->d_name) + "/statm");
        uint64_t size = 0, pages = 0;
        statm >> size >> pages;
        parents[static_cast<pid_t>(pid)] = static_cast<pid_t>(ppid);
        resident[static_cast<pid_t>(pid)] = pages * static_cast<uint64_t>(page);
    }
    closedir(proc);
    uint64_t total = 0;
    for (const auto& [pid, bytes] : resident) {
        for (pid_t p = pid; p > 1; p = parents.count(p) ? parents[p] : 0) {
            if (p == root) {
                total += bytes;
                break;
            }
        }
    }
    return total;
}

struct Run {
    int exitCode = -1;
    double wallSeconds = 0;
    uint64_t peakBytes = 0;
    double cpuSeconds = 0;  // user and system, capture's and its children's
};

Run RunCapture(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    Run run;
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return run;
    std::atomic<bool> done{false};
    std::atomic<uint64_t> peak{0};
    std::thread sampler([&] {
        while (!done) {
            const uint64_t now = TreeResidentBytes(pid);
            if (now > peak) peak = now;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    });
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    run.cpuSeconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                     static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    done = true;
    sampler.join();
    run.wallSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.peakBytes = peak;
    return run;
}

// The emulated length of the export: the given seconds, or the whole intro.
double ExportSeconds() {
    if (const char* s = std::getenv("VORTANE_BENCH_VIDEO_SECONDS")) return std::atof(s);
    return 0;
}

void ExportVideo(benchmark::State& state, const char* codec, const char* size, const char* file) {
    // A directory of its own, so that runs side by side (on other cores) keep their files apart.
    std::string pattern = (std::filesystem::temp_directory_path() / "bench_video-XXXXXX").string();
    if (!mkdtemp(pattern.data())) {
        state.SkipWithError("no temporary directory");
        return;
    }
    const std::filesystem::path out = pattern;
    const double seconds = ExportSeconds();
    const char* capture = std::getenv("VORTANE_BENCH_CAPTURE");
    std::vector<std::string> args = {capture ? capture : VORTANE_BINARY_DIR "/capture",
                                     "--quiet",
                                     "--env",
                                     "ULTRASND=240,1,1,7,7",
                                     "--dir",
                                     VORTANE_BINARY_DIR,
                                     "--out",
                                     out.string(),
                                     "--video-codec",
                                     codec,
                                     "--video-size",
                                     size,
                                     "--video",
                                     file,
                                     "--frames-log",
                                     "frames.log"};
    if (seconds > 0) args.insert(args.end(), {"--seconds", std::to_string(seconds)});
    args.push_back("intro");
    double wall = 0, emulated = 0, cpu = 0;
    uint64_t peak = 0;
    for (auto _ : state) {
        const Run run = RunCapture(args);
        // Stopped by --seconds is exit code 124; the whole intro ends with 0.
        if (run.exitCode != 0 && run.exitCode != 124) {
            state.SkipWithError("capture failed");
            std::filesystem::remove_all(out);
            return;
        }
        wall += run.wallSeconds;
        cpu += run.cpuSeconds;
        if (run.peakBytes > peak) peak = run.peakBytes;
        // The frames log has one line per VGA frame, 70.086 a second.
        std::ifstream log(out / "frames.log");
        uint64_t frames = 0;
        for (std::string line; std::getline(log, line);) ++frames;
        emulated += static_cast<double>(frames) * 359200 / 25175000;
        state.SetIterationTime(run.wallSeconds);
    }
    state.counters["realtime"] = benchmark::Counter(emulated / wall);
    state.counters["cpu_per_s"] = benchmark::Counter(cpu / emulated);
    state.counters["peak_MB"] = benchmark::Counter(static_cast<double>(peak) / 1e6);
    state.counters["MB_written"] =
        benchmark::Counter(static_cast<double>(std::filesystem::file_size(out / file)) / 1e6);
    std::filesystem::remove_all(out);
}

void BM_VideoFfv1FourByThree(benchmark::State& state) {
    ExportVideo(state, "ffv1", "1600x1200", "v.mkv");
}
// The exact archive: every mode of the intro at 720x400, its pixels shaped for 4:3.
void BM_VideoFfv1Native(benchmark::State& state) {
    ExportVideo(state, "ffv1", "native", "v.mkv");
}
void BM_VideoH264Default(benchmark::State& state) {
    ExportVideo(state, "h264", "960x720", "v.mp4");
}
void BM_VideoH264FourK(benchmark::State& state) {
    ExportVideo(state, "h264", "2880x2160", "v.mp4");
}

}  // namespace

BENCHMARK(BM_VideoFfv1FourByThree)->Unit(benchmark::kSecond)->Iterations(1)->UseManualTime();
BENCHMARK(BM_VideoFfv1Native)->Unit(benchmark::kSecond)->Iterations(1)->UseManualTime();
BENCHMARK(BM_VideoH264Default)->Unit(benchmark::kSecond)->Iterations(1)->UseManualTime();
BENCHMARK(BM_VideoH264FourK)->Unit(benchmark::kSecond)->Iterations(1)->UseManualTime();
BENCHMARK_MAIN();
