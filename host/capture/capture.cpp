#include "host/capture/capture.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <system_error>
#include <tuple>

#include "host/capture/capture_host.h"
#include "host/capture/capture_sinks.h"
#include "host/capture/output_paths.h"
#include "host/capture/progress.h"
#include "host/frames/frame_log.h"
#include "host/frames/overlay.h"
#include "host/session/chapters.h"
#include "host/session/environment.h"
#include "host/session/replay.h"
#include "host/session/session.h"
#include "host/session/signals.h"
#include "host/text/version.h"

namespace host {

namespace {

// The largest side a native video may need (FFV1 in Matroska takes far more; players not).
constexpr int kMaxNativeSide = 8192;

// 0:00, 1:05, 1:02:09: a time as a video's description gives it, whole seconds rounded down,
// so that a chapter is never listed after its first frame.
std::string ClockTime(double seconds) {
    return ClockText(static_cast<long>(seconds));
}

// Makes `dir` when it is not there yet, as long as its parent is.
bool MakeLastLevel(const std::filesystem::path& dir, std::string* why) {
    std::error_code ec;
    if (std::filesystem::is_directory(dir, ec)) return true;
    if (std::filesystem::exists(dir, ec)) {
        *why = "not a directory";
        return false;
    }
    const std::filesystem::path parent = dir.lexically_normal().parent_path();
    if (!parent.empty() && !std::filesystem::is_directory(parent, ec)) {
        *why = "its parent " + parent.string() + " does not exist";
        return false;
    }
    std::filesystem::create_directory(dir, ec);
    if (ec) *why = ec.message();
    return !ec;
}

// What must hold before anything runs: the program, ffmpeg for a video, the folders. The exit
// code when something does not, with its line said; 0 when all is well.
int CheckBeforeRun(const CaptureOptions& o, std::FILE* err) {
    if (!FindProgram(o.program)) {
        std::fprintf(err, "capture: unknown program \"%s\": intro or reader\n", o.program.c_str());
        return 2;
    }
    if (!o.video.empty() && !VideoEncoder::Available()) {
        std::fprintf(err,
                     "capture: --video needs ffmpeg, which is not installed (on Debian: apt-get "
                     "install ffmpeg)\n");
        return 1;
    }
    // --out and --stems make their own folder, as mkdir does, but not the folders above it: a
    // mistyped parent is said rather than made.
    const std::pair<const char*, std::filesystem::path> folders[] = {
        {"--out", o.outDir},
        {"--stems", o.stems.empty() ? o.stems : UnderOut(o, o.stems)},
    };
    for (const auto& [option, dir] : folders) {
        if (dir.empty()) continue;
        if (std::string why; !MakeLastLevel(dir, &why)) {
            std::fprintf(err, "capture: %s %s: %s\n", option, dir.c_str(), why.c_str());
            return 1;
        }
    }
    std::error_code ec;
    if (!o.video.empty()) {
        // The video's streams wait in a folder made under TMPDIR: a TMPDIR that is no folder is
        // said now, not found after the run.
        const std::filesystem::path temp = TemporaryFolder();
        if (!std::filesystem::is_directory(temp, ec)) {
            std::fprintf(err,
                         "capture: --video needs a temporary folder, and TMPDIR=%s is not one\n",
                         temp.c_str());
            return 1;
        }
    }
    if (!o.dosDir.empty() && !std::filesystem::is_directory(o.dosDir, ec)) {
        std::fprintf(err, "capture: --dir %s: no such directory\n", o.dosDir.c_str());
        return 1;
    }
    return 0;
}

// The files the run reads: the intro's module where the DOS finds it (its name matched without
// regard to case, as DOS matches it) and a key script file.
std::vector<RunInput> RunInputs(const CaptureOptions& o, const pc::Config& config) {
    std::vector<RunInput> inputs;
    if (!o.keysFile.empty()) inputs.push_back({"the key script", o.keysFile});
    if (o.program != "intro") return inputs;
    inputs.push_back(
        {"the intro's module", std::filesystem::path(config.directory) / "VORTANE.MOD", true});
    return inputs;
}

// The run capture's options ask for: unpaced, pictures only for outputs that want them.
SessionSettings SessionFor(const CaptureOptions& o) {
    SessionSettings session;
    session.program = FindProgram(o.program);
    if (!o.cleanEnv) session.environment = DosEnvironment();
    for (const auto& [name, value] : o.env) session.environment[name] = value;
    session.windows = o.windows;
    session.vramBytesPerSecond = o.vramBytesPerSecond;
    for (const auto& w : o.words) session.commandTail += " " + w;
    session.directory = o.dosDir;
    // Scan lines become pixels only when a picture is written somewhere.
    session.pictures = !o.framesLog.empty() || !o.pngFrames.empty() || !o.video.empty();
    // The frames stay as the screen showed them, and scripts read the lines.
    session.stdoutToHost = true;
    return session;
}

// The run's outline, for the chapter table and the places a segment names: the same run, keys
// and limits, headless, stopping as soon as `enough` holds (when it is given).
RunOutline OutlineFor(const CaptureOptions& o, const pc::Config& config,
                      std::function<bool(const RunOutline&, pc::Time)> enough = {}) {
    OutlineStops stops;
    stops.maxFrames = o.maxFrames ? o.maxFrames : kMaxRunFrame;
    if (o.maxSeconds > 0) {
        stops.maxTime =
            static_cast<pc::Time>(std::llround(o.maxSeconds * static_cast<double>(pc::kSecond)));
    }
    stops.enough = std::move(enough);
    return OutlineOf(config, FindProgram(o.program)->main, o.keys, stops);
}

void PrintChapters(const RunOutline& outline, std::FILE* out) {
    std::fprintf(out, "%8s %10s  %s\n", "frame", "time", "chapter");
    for (const Chapter& c : outline.chapters.chapters()) {
        std::fprintf(out, "%8llu %10s  %s\n", static_cast<unsigned long long>(c.firstFrame),
                     FormatTime(static_cast<double>(c.start) / pc::kSecond).c_str(),
                     c.name.c_str());
    }
    std::fprintf(out, "%8llu %10s  %s\n", static_cast<unsigned long long>(outline.frames),
                 FormatTime(static_cast<double>(outline.end) / pc::kSecond).c_str(),
                 outline.stopped ? "(stopped there)" : "(the end)");
}

// Machine time at a place given as a time (bounded when it was read).
pc::Time PlaceTime(const RunPosition& p) {
    return static_cast<pc::Time>(std::llround(p.seconds * static_cast<double>(pc::kSecond)));
}

// The segment's first and last frames (0 for the last: to the end); false with the message.
// Where the segment's start needs the run's length (is it in the run?) or a place needs the
// run's frames and chapters, the outline runs as far as that is known and no further: to the
// frame or the time asked, to the end for a chapter.
bool SegmentFrames(const CaptureOptions& o, const pc::Config& config, uint64_t& from, uint64_t& to,
                   std::string* error) {
    from = 1;
    to = 0;
    const bool fromPlace =
        o.hasFrom && !(o.from.kind == RunPosition::Kind::Frame && o.from.frame == 1);
    const bool toPlace = o.hasTo && o.to.needsOutline();
    if (!fromPlace && !toPlace) {
        if (o.hasTo) to = o.to.frame;
        return true;
    }
    const Program& program = *FindProgram(o.program);
    bool wholeRun = false;
    for (const auto& [has, option, place] :
         {std::tuple{fromPlace, "--from", &o.from}, std::tuple{toPlace, "--to", &o.to}}) {
        if (!has || place->kind != RunPosition::Kind::Chapter) continue;
        if (!program.namesChapters) {
            *error = std::string(option) + " " + place->text + ": the " + o.program +
                     " has no chapters (only a frame or a time names a place in it)";
            return false;
        }
        wholeRun = true;
    }
    std::function<bool(const RunOutline&, pc::Time)> enough;
    if (!wholeRun) {
        enough = [&](const RunOutline& outline, pc::Time now) {
            auto reached = [&](const RunPosition& p) {
                return p.kind == RunPosition::Kind::Frame ? outline.frames >= p.frame
                                                          : now > PlaceTime(p);
            };
            return (!fromPlace || reached(o.from)) && (!toPlace || reached(o.to));
        };
    }
    const RunOutline outline = OutlineFor(o, config, enough);
    if (o.hasFrom && !StartFrame(o.from, outline, from, error)) {
        *error = "--from " + *error;
        return false;
    }
    if (o.hasTo && !EndFrame(o.to, outline, to, error)) {
        *error = "--to " + *error;
        return false;
    }
    if (to && to < from) {
        *error = "--to " + o.to.text + " (frame " + std::to_string(to) + ") comes before --from " +
                 o.from.text + " (frame " + std::to_string(from) + ")";
        return false;
    }
    return true;
}

}  // namespace

int RunCapture(const CaptureOptions& o, std::FILE* out, std::FILE* err) {
    if (const int code = CheckBeforeRun(o, err); code != 0) return code;
    // ffmpeg going away must show as a failed write, not end this process.
    std::signal(SIGPIPE, SIG_IGN);
    StopSignals stopSignals;

    const SessionSettings session = SessionFor(o);
    std::string missing;
    const pc::Config config = MakeConfig(session, &missing);
    if (!missing.empty()) std::fprintf(err, "capture: %s\n", missing.c_str());

    std::string error;
    if (o.listChapters) {
        // A program that names no parts has none to list, and may never end to show it.
        if (!session.program->namesChapters) {
            std::fprintf(err, "capture: the %s has no chapters: only the intro names its parts\n",
                         o.program.c_str());
            return 2;
        }
        PrintChapters(OutlineFor(o, config), out);
        return 0;
    }
    if (!CheckOutputTargets(o, RunInputs(o, config), &error)) {
        std::fprintf(err, "capture: %s\n", error.c_str());
        return 2;
    }
    uint64_t from = 1, to = 0;
    if (!SegmentFrames(o, config, from, to, &error)) {
        std::fprintf(err, "capture: %s\n", error.c_str());
        return 2;
    }
    if (o.chapterList) {
        std::atomic<bool> never{false};
        const RunSurvey survey = SurveyRun(config, session.program->main, o.keys, o.maxFrames,
                                           o.maxSeconds, from, to, never);
        const std::vector<VideoChapter> marks =
            ChaptersFrom(survey.chapters, from, to ? std::min(to, survey.frames) : survey.frames);
        if (marks.empty()) {
            std::fprintf(err, "capture: %s has no chapters\n", o.program.c_str());
            return 1;
        }
        // Chapters listed at the same second (the intro's text screen before its first
        // picture) show as the last of them: a description's link goes to one place.
        for (size_t i = 0; i < marks.size(); ++i) {
            const std::string at = ClockTime(marks[i].seconds);
            if (i + 1 < marks.size() && ClockTime(marks[i + 1].seconds) == at) continue;
            std::fprintf(out, "%s %s\n", at.c_str(), marks[i].name.c_str());
        }
        return 0;
    }
    // A native video's size comes from the modes the segment shows, found by a run without
    // pictures first (a fraction of a second for the intro).
    CaptureOptions resolved = o;
    if (o.videoNative && !o.video.empty()) {
        std::atomic<bool> never{false};
        const RunSurvey survey = SurveyRun(config, session.program->main, o.keys, o.maxFrames,
                                           o.maxSeconds, from, to, never);
        if (survey.sizes.empty()) {
            std::fprintf(err, "capture: --video %s: no frames to encode\n", o.video.c_str());
            return 1;
        }
        resolved.videoSize = VideoEncoder::CommonSize(survey.sizes);
        if (resolved.videoSize.width > kMaxNativeSide ||
            resolved.videoSize.height > kMaxNativeSide) {
            std::fprintf(err,
                         "capture: --video-size native: the run's modes need %dx%d to be whole "
                         "blocks, past %d: give a size\n",
                         resolved.videoSize.width, resolved.videoSize.height, kMaxNativeSide);
            return 2;
        }
    }
    if (!o.quiet && !o.video.empty() && o.videoCodec == VideoCodec::H264) {
        const double rate = o.videoRate ? o.videoRate : 25175000.0 / 359200.0;
        if (VideoEncoder::PastLevel52(o.videoSize, rate)) {
            std::fprintf(err,
                         "capture: note: %dx%d at %.3f frames a second is past H.264 level 5.2, "
                         "where many devices stop%s\n",
                         o.videoSize.width, o.videoSize.height, rate,
                         o.videoRate == 0 && !VideoEncoder::PastLevel52(o.videoSize, 60)
                             ? "; --video-rate 60 makes it 5.2"
                             : "");
        }
    }
    CaptureHost host(resolved, out, err, from, to);
    if (!host.Open(&error)) {
        std::fprintf(err, "capture: %s\n", error.c_str());
        return 1;
    }
    const auto start = Clock::now();
    host.CountFrames(config, *session.program);
    Session run(*session.program, config, &host);
    host.Attach(run.machine());
    const int code = run.Run().exitCode;
    const bool written = host.Finish(run.machine());
    const double hostSeconds = SecondsSince(start);
    if (!o.quiet) {
        const double emulated = host.EmulatedSeconds();
        std::fprintf(err,
                     "capture: %llu frames, %.2f s emulated, %.2f s on the host, %.1fx real time\n",
                     static_cast<unsigned long long>(host.frames()), emulated, hostSeconds,
                     emulated / std::max(1e-9, hostSeconds));
    }
    if (!written) {
        std::fprintf(err, "capture: %s\n", host.failure().c_str());
        return 1;
    }
    if (!host.reachedSegment() && from > 1) {
        std::fprintf(err, "capture: --from %s is past the run's end (%llu frames)\n",
                     o.from.text.c_str(), static_cast<unsigned long long>(host.frames()));
        return 2;
    }
    if (host.stopped()) {
        // A run ended for waiting did not end as asked: said even with --quiet.
        if (!o.quiet || host.endedWaiting()) {
            std::fprintf(err, "capture: stopped after %llu frames (%s)\n",
                         static_cast<unsigned long long>(host.frames()), host.stopReason());
        }
        return StopSignals::Requested() ? StopSignals::ExitCode() : kStoppedExitCode;
    }
    return code;
}

// capture's command line, parsed and run.
int CaptureCommand(int argc, char** argv);

// Standard output closed (capture ... >&-): the first file opened would take its number and
// get the program's lines. A pipe with no reader takes the number instead, so that those lines
// fail as writes and are said at the end.
bool GuardClosedStdout() {
    if (fcntl(STDOUT_FILENO, F_GETFD) != -1 || errno != EBADF) return false;
    int p[2];
    if (pipe(p) != 0) return true;
    if (p[1] != STDOUT_FILENO) {
        dup2(p[1], STDOUT_FILENO);
        close(p[1]);
    }
    if (p[0] != STDOUT_FILENO) close(p[0]);
    return true;
}

int CaptureMain(int argc, char** argv) {
    const bool stdoutClosed = GuardClosedStdout();
    const int code = CaptureCommand(argc, argv);
    // Lines that did not reach standard output (a full disk, a closed one) are a failure too.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::fprintf(stderr, "capture: cannot write standard output: %s\n",
                     stdoutClosed ? "it is closed" : std::strerror(errno));
        return code == 0 ? 1 : code;
    }
    return code;
}

int CaptureCommand(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    CaptureOptions options;
    std::string error;
    switch (ParseCaptureArgs(args, options, &error)) {
        case ParseResult::Help:
            std::fputs(kCaptureUsage, stdout);
            return 0;
        case ParseResult::Version:
            std::fputs(VersionText("vortane-capture").c_str(), stdout);
            return 0;
        case ParseResult::Error:
            std::fprintf(stderr, "capture: %s\n(capture --help lists the options)\n",
                         error.c_str());
            return 2;
        case ParseResult::Run:
            break;
    }
    return RunCapture(options, stdout, stderr);
}

}  // namespace host
