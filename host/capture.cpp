/*
 * Runs the intro or the reader on an emulated PC with no window and turns what the machine hands
 * over into files: PNGs, a frame log, a WAV, a video and a text dump. CaptureMain parses the
 * command line into CaptureOptions, and RunCapture builds the machine from them and gives it a
 * CaptureHost, which receives frames, sound and text while the program runs. The host must be
 * opened and attached before the run, and finished after it while the machine still exists,
 * because the text screen is read from it. A limit, Ctrl+C or a failed output sets a flag in the
 * host and asks the machine to quit.
 */
#include "host/capture.h"

#include <SDL.h>
#include <unistd.h>
#include <libdeflate.h>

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

#include "host/environment.h"
#include "host/frame_crc.h"
#include "host/frame_log.h"
#include "host/frame_picker.h"
#include "host/intro_directory.h"
#include "host/line_endings.h"
#include "host/png_writer.h"
#include "host/resampler.h"
#include "host/screenshot.h"
#include "host/text_screen.h"
#include "host/video_encoder.h"
#include "host/vram_speed.h"
#include "host/wav_writer.h"
#include "intro/intro.h"
#include "pc/keyboard.h"
#include "reader/screen.h"

namespace host {

// The ranges and defaults told here are fixed elsewhere, mostly in ParseCaptureArgs, so both
// change together. A new option needs its text here, an entry among the flags or in kWithValue,
// and its own branch in the parser.
const char* const kCaptureUsage =
    "usage: capture [options] intro\n"
    "       capture [options] reader [words...]\n"
    "Runs the program headless, as fast as possible, the same way every time.\n"
    "  --out DIR            where files go (default: the current directory)\n"
    "  --dir DIR            the DOS current directory, where the intro finds VORTANE.MOD\n"
    "                       (default: the current directory, else capture's own folder)\n"
    "  --png LIST           write frames LIST (N, N-M, comma-separated) as DIR/frame-NNNNNN.png\n"
    "  --png-size SIZE      native (the mode's own size), 4:3 (1600x1200 for every mode) or WxH\n"
    "  --png-window WxH     the PNGs as a live window of WxH shows the frame, with the window's\n"
    "                       VORTANE_SCALING and VORTANE_ASPECT\n"
    "  --frames-log FILE    one line per frame: N WIDTHxHEIGHT CRC-32\n"
    "  --wav FILE           the sound card's output, 16-bit stereo at 44,100 Hz\n"
    "  --video FILE         frames and sound through ffmpeg, one size for the whole video\n"
    "  --video-size SIZE    4:3 (1600x1200), 1080p (1920x1080), 4k (3840x2160) or WxH, even\n"
    "                       numbers for h264; default 960x720\n"
    "  --video-aspect A     4:3 (the picture as large as fits, centred on black; default) or\n"
    "                       stretch (the whole frame)\n"
    "  --video-codec CODEC  h264 (MP4 with AAC) or ffv1 (lossless, Matroska with FLAC)\n"
    "  --video-rate RATE    native (the VGA's 70.086 frames a second) or 60 (the frames a\n"
    "                       60 Hz display shows)\n"
    "  --keys SCRIPT        FRAME:KEY[,FRAME:KEY...]; KEY a letter, a digit, Up, Down, Left,\n"
    "                       Right, Esc, Enter or Space, pressed as frame FRAME begins\n"
    "  --text-dump FILE     the final text screen as 25 UTF-8 lines and 'cursor ROW COL'\n"
    "  --windows            answer the Windows check as Windows enhanced mode does\n"
    "  --env NAME=VALUE     set a DOS environment entry (repeatable)\n"
    "  --clean-env          start from an empty environment instead of this process's\n"
    "  --vram-mbps N        video memory write speed in MB/s (10^6 bytes); default 8\n"
    "  --max-frames N       stop after N frames (exit code 124)\n"
    "  --seconds S          stop after S emulated seconds (exit code 124)\n"
    "  --quiet              no progress line and no summary on standard error\n"
    "Relative FILE names are taken under --out. Ctrl+C ends the run at the next frame with the\n"
    "files finished (exit code 130).\n";

namespace {

// The resampler, both WAV files and the byte count at which the sound is cut after a limit all use
// this rate, so they have to agree on it.
constexpr int kWavRate = 44100;
constexpr size_t kAudioBatchFrames = 16384;  // the card's output resampled in batches this long
constexpr int kMaxPictureSide = 16384;
// Tighter than kMaxPictureSide, so ParseCaptureArgs tests it once more after ParsePictureSize has
// accepted a size.
constexpr int kMaxVideoSide = 8192;

// Reads a finite number above 0, with nothing before or after it. `value` may be overwritten even
// when the answer is false.
bool ParsePositive(std::string_view text, double& value) {
    const std::string s(text);
    // The first character is checked by hand because strtod would also take leading blanks, a
    // sign, "inf" and "nan".
    if (s.empty() || !(std::isdigit(static_cast<unsigned char>(s[0])) || s[0] == '.')) return false;
    char* end = nullptr;
    value = std::strtod(s.c_str(), &end);
    // Text left over, as in "8x", leaves `end` short of the terminator; a lone "." converts
    // nothing and fails the same way. "1e999" overflows to infinity and is refused by isfinite.
    return *end == '\0' && std::isfinite(value) && value > 0;
}

}  // namespace

// Both ends of a range count. The ranges may overlap or come in any order, since one match is
// enough and a frame is written once.
bool CaptureOptions::WantsPng(uint64_t frame) const {
    return std::any_of(pngFrames.begin(), pngFrames.end(),
                       [&](const FrameRange& r) { return frame >= r.first && frame <= r.last; });
}

// Turns "1,10-12" into the ranges 1-1 and 10-12. Ranges are appended, so a repeated --png adds to
// the earlier ones; after an error the items before the bad one are still in `out`.
bool ParseFrameList(std::string_view text, std::vector<FrameRange>& out, std::string* error) {
    for (std::string_view item : Split(text, ',')) {
        const size_t dash = item.find('-');
        FrameRange r{};
        bool ok;
        if (dash == std::string_view::npos) {
            ok = ParseUnsigned(item, r.first);
            r.last = r.first;
        } else {
            // The cut is at the first dash, so "1-2-3" hands "1" and "2-3" to ParseUnsigned.
            ok = ParseUnsigned(item.substr(0, dash), r.first) &&
                 ParseUnsigned(item.substr(dash + 1), r.last);
        }
        // Frames are numbered from 1, and a backwards range such as 12-10 would match no frame in
        // WantsPng, so both are errors rather than silently empty.
        if (!ok || r.first == 0 || r.last < r.first) {
            if (error) {
                *error = "bad frame list \"" + std::string(text) + "\" at \"" + std::string(item) +
                         "\": expected N or N-M with 1 <= N <= M";
            }
            return false;
        }
        out.push_back(r);
    }
    return true;
}

// Takes "4:3" or WIDTHxHEIGHT with sides from 1 to kMaxPictureSide. `out` is left alone on
// failure.
bool ParsePictureSize(std::string_view text, Size& out) {
    if (text == "4:3") {
        out = kFourByThree;
        return true;
    }
    const size_t x = text.find('x');
    // Parsed in 64 bits so that the range check comes before the narrowing to int: 4294967297
    // would otherwise turn into a width of 1.
    uint64_t w = 0, h = 0;
    if (x == std::string_view::npos || !ParseUnsigned(text.substr(0, x), w) ||
        !ParseUnsigned(text.substr(x + 1), h) || w == 0 || h == 0 || w > kMaxPictureSide ||
        h > kMaxPictureSide) {
        return false;
    }
    out = Size{static_cast<int>(w), static_cast<int>(h)};
    return true;
}

// Fills `o` as it walks the arguments, so after an error it is partly set. For most options a
// repeat replaces the earlier value, while --png and --env add to it. Rules that join two options
// wait until the loop is over, so the order on the command line does not matter.
ParseResult ParseCaptureArgs(const std::vector<std::string>& args, CaptureOptions& o,
                             std::string* error) {
    auto fail = [&](const std::string& why) {
        if (error) *error = why;
        return ParseResult::Error;
    };
    size_t i = 0;
    for (; i < args.size(); ++i) {
        std::string name = args[i];
        // Steps over the "--" itself, so that `i` is at the program name after the loop in both
        // ways of leaving it.
        if (name == "--") {
            ++i;
            break;
        }
        if (name.rfind("--", 0) != 0) {
            // A lone "-" gets past this and is refused further down as an unknown program.
            if (name.size() > 1 && name[0] == '-') return fail("unknown option " + name);
            break;  // the program name: everything after it is the program's
        }
        std::optional<std::string> inlineValue;
        // The cut is at the first '=', so --env=NAME=VALUE leaves NAME=VALUE whole as the value.
        if (const size_t eq = name.find('='); eq != std::string::npos) {
            inlineValue = name.substr(eq + 1);
            name.resize(eq);
        }
        // Options without a value.
        if (name == "--help") return ParseResult::Help;
        // Points at the field the flag sets, or is null when the option is one that takes a value.
        bool* flag = name == "--windows"     ? &o.windows
                     : name == "--clean-env" ? &o.cleanEnv
                     : name == "--quiet"     ? &o.quiet
                                             : nullptr;
        if (flag) {
            if (inlineValue) return fail(name + " takes no value");
            *flag = true;
            continue;
        }
        static const char* const kWithValue[] = {
            "--out",        "--dir",        "--png",          "--frames-log", "--wav",
            "--video",      "--keys",       "--text-dump",    "--env",        "--vram-mbps",
            "--max-frames", "--seconds",    "--png-size",     "--video-size", "--video-codec",
            "--video-rate", "--png-window", "--video-aspect",
        };
        // The name is checked before a value is fetched, so a misspelt last option is reported as
        // unknown and not as lacking a value. It also means the chain of branches below needs no
        // final else.
        if (std::find_if(std::begin(kWithValue), std::end(kWithValue),
                         [&](const char* n) { return name == n; }) == std::end(kWithValue)) {
            return fail("unknown option " + name);
        }
        std::string value;
        if (inlineValue) {
            value = *inlineValue;
        } else if (i + 1 < args.size()) {
            // The next argument is taken whatever it looks like, and `i` moves on so the loop does
            // not read it again as an option.
            value = args[++i];
        } else {
            return fail(name + " needs a value");
        }
        // An empty --env goes on to its own check, whose message shows the form expected.
        if (value.empty() && name != "--env") return fail(name + " needs a value");

        if (name == "--out") {
            o.outDir = value;
        } else if (name == "--dir") {
            o.dosDir = value;
        } else if (name == "--png") {
            // ParseFrameList has already filled in the error, so `fail` would overwrite the more
            // exact message.
            if (!ParseFrameList(value, o.pngFrames, error)) return ParseResult::Error;
        } else if (name == "--png-size") {
            if (value == "native") {
                // A width of 0 stands for the mode's own size, both in the check after the loop
                // and in FrameDone.
                o.pngSize = Size{};
            } else if (!ParsePictureSize(value, o.pngSize)) {
                return fail("bad --png-size \"" + value +
                            "\": expected native, 4:3 or WIDTHxHEIGHT (1 to 16384 each)");
            }
        } else if (name == "--png-window") {
            // ParsePictureSize would accept "4:3" as a size, but a window has to be given by its
            // sides.
            if (value == "4:3" || !ParsePictureSize(value, o.pngWindow)) {
                return fail("bad --png-window \"" + value +
                            "\": expected WIDTHxHEIGHT (1 to 16384 each)");
            }
            std::string why;
            // The picture settings are read while parsing, and just for this option, so a bad
            // setting is reported before anything runs.
            if (!PictureSettingsFromEnvironment(o.windowScaling, o.windowAspect, &why)) {
                return fail(why);
            }
            // Auto is settled here, so DrawWindow is handed a definite scaling.
            if (o.windowScaling == Scaling::Auto) o.windowScaling = Scaling::Sharp;
        } else if (name == "--video-size") {
            const auto named = NamedVideoSize(value);
            if (named) o.videoSize = *named;
            // The order of the tests matters: ParsePictureSize fills o.videoSize when the value is
            // not a named size, and the limits after it then read the result, for named sizes as
            // well.
            if ((!named && !ParsePictureSize(value, o.videoSize)) ||
                o.videoSize.width > kMaxVideoSide || o.videoSize.height > kMaxVideoSide ||
                o.videoSize.width < 16 || o.videoSize.height < 16) {
                return fail("bad --video-size \"" + value +
                            "\": expected 4:3, 1080p, 4k or WIDTHxHEIGHT (16 to 8192 each)");
            }
        } else if (name == "--video-aspect") {
            if (value == "4:3") {
                o.videoAspect = VideoAspect::FourByThree;
            } else if (value == "stretch") {
                o.videoAspect = VideoAspect::Stretch;
            } else {
                return fail("bad --video-aspect \"" + value + "\": expected 4:3 or stretch");
            }
        } else if (name == "--video-codec") {
            if (value == "h264") {
                o.videoCodec = VideoCodec::H264;
            } else if (value == "ffv1") {
                o.videoCodec = VideoCodec::Ffv1;
            } else {
                return fail("bad --video-codec \"" + value + "\": expected h264 or ffv1");
            }
        } else if (name == "--video-rate") {
            if (value == "native") {
                // 0 stands for the machine's own frame rate; Open and VideoFrame test for it.
                o.videoRate = 0;
            } else if (value == "60") {
                o.videoRate = 60;
            } else {
                return fail("bad --video-rate \"" + value + "\": expected native or 60");
            }
        } else if (name == "--frames-log") {
            o.framesLog = value;
        } else if (name == "--wav") {
            o.wav = value;
        } else if (name == "--video") {
            o.video = value;
        } else if (name == "--keys") {
            if (!ParseKeyScript(value, o.keys, error)) return ParseResult::Error;
        } else if (name == "--text-dump") {
            o.textDump = value;
        } else if (name == "--env") {
            const size_t eq = value.find('=');
            // A name is required but the value may be empty: "A=" sets A to nothing, and "A=B=C"
            // sets A to "B=C".
            if (eq == std::string::npos || eq == 0) {
                return fail("bad --env \"" + value + "\": expected NAME=VALUE");
            }
            o.env.emplace_back(value.substr(0, eq), value.substr(eq + 1));
        } else if (name == "--vram-mbps") {
            double mbps = 0;
            if (!ParsePositive(value, mbps) || mbps > kMaxVramMbps) {
                return fail("bad --vram-mbps \"" + value +
                            "\": expected a speed in MB/s above 0 "
                            "and up to 1000000");
            }
            o.vramBytesPerSecond = VramBytesPerSecond(mbps);
        } else if (name == "--max-frames") {
            // 0 is refused because in FrameDone it means that there is no limit.
            if (!ParseUnsigned(value, o.maxFrames) || o.maxFrames == 0) {
                return fail("bad --max-frames \"" + value + "\": expected a frame count from 1");
            }
        } else if (name == "--seconds") {
            if (!ParsePositive(value, o.maxSeconds) || o.maxSeconds > 1e6) {
                return fail("bad --seconds \"" + value + "\": expected emulated seconds above 0");
            }
        }
    }
    // Width 0 means not given, so "--png-size native" may stand beside --png-window.
    if (o.pngWindow.width != 0 && o.pngSize.width != 0) {
        return fail("--png-size and --png-window each give the PNGs a size: one of them");
    }
    // H.264 in 4:2:0 halves the colour planes, so its picture needs even sides.
    if (o.videoCodec == VideoCodec::H264 &&
        (o.videoSize.width % 2 != 0 || o.videoSize.height % 2 != 0)) {
        return fail("bad --video-size " + std::to_string(o.videoSize.width) + "x" +
                    std::to_string(o.videoSize.height) + ": h264 needs even sides");
    }
    // Also reached when "--" was the last argument, with `i` equal to the size.
    if (i >= args.size()) return fail("no program named: intro or reader");
    o.program = args[i];
    // Words after the program name are not looked at as options: in "capture reader --quiet" the
    // --quiet goes to the reader.
    o.words.assign(args.begin() + static_cast<std::ptrdiff_t>(i) + 1, args.end());
    if (o.program != "intro" && o.program != "reader") {
        return fail("unknown program \"" + o.program + "\": intro or reader");
    }
    if (o.program == "intro" && !o.words.empty()) {
        return fail("the intro takes no command line (\"" + o.words.front() + "\")");
    }
    return ParseResult::Run;
}

// Covers the pixel bytes alone, so two pictures of different shape with the same bytes share a
// checksum; the log line therefore carries the width and height too. It keeps no state between
// calls, unlike the frameCrc_ that FrameDone uses.
uint32_t WholeFrameCrc(const pc::Frame& f) {
    // The standard CRC-32 (zlib's), from a library that computes it several times faster.
    return libdeflate_crc32(0, f.rgb.data(), f.rgb.size());
}

std::string FrameLogLine(const pc::Frame& f) {
    return FrameLogLine(f.number, f.width, f.height, WholeFrameCrc(f));
}

namespace {

using Clock = std::chrono::steady_clock;

// Ctrl+C ends the run at the next frame, so the files written so far are finished properly. A
// signal handler can only leave a flag; it is the one piece of state outside the run.
volatile std::sig_atomic_t interrupted = 0;
// FrameDone reads the flag once it has dealt with a frame, and RunCapture reads it again to choose
// the exit code.
extern "C" void OnInterrupt(int) {
    interrupted = 1;
}

double SecondsSince(Clock::time_point t) {
    return std::chrono::duration<double>(Clock::now() - t).count();
}

// Where a file named on the command line goes.
std::filesystem::path UnderOut(const CaptureOptions& o, const std::filesystem::path& p) {
    return p.is_absolute() ? p : o.outDir / p;
}

// The headless host: every frame, sample and byte of output into the files asked for.
class CaptureHost : public pc::Host {
  public:
    CaptureHost(const CaptureOptions& o, std::FILE* out, std::FILE* err)
        : o_(o),
          out_(out),
          err_(err),
          keys_(o.keys),
          resampler_(AUDIO_S16LSB, kWavRate, kAudioBatchFrames) {
        // Progress is redrawn in place with a carriage return, which would clutter a log file, so
        // it is shown on a terminal alone.
        progress_ = !o.quiet && isatty(fileno(err));
    }

    // Opens the outputs before the machine is built, so a bad path is reported before any
    // emulation. The constructor opens nothing because it has no way to return a reason.
    bool Open(std::string* error) {
        if (!o_.framesLog.empty()) {
            const auto path = UnderOut(o_, o_.framesLog);
            framesLog_ = std::fopen(path.c_str(), "w");
            if (!framesLog_) return Fail(error, path.string() + ": " + std::strerror(errno));
        }
        if (!o_.wav.empty() && !wav_.Open(UnderOut(o_, o_.wav), 2, kWavRate, error)) return false;
        if (!o_.video.empty()) {
            const auto path = UnderOut(o_, o_.video);
            // Picture and sound are written apart and joined by FinishVideo. The suffixes are
            // appended to the full name: with h264, out.mp4 gives out.mp4.video.mp4 and
            // out.mp4.audio.wav in the same directory.
            videoTemp_ = path;
            videoTemp_ += o_.videoCodec == VideoCodec::Ffv1 ? ".video.mkv" : ".video.mp4";
            audioTemp_ = path;
            audioTemp_ += ".audio.wav";
            if (!videoWav_.Open(audioTemp_, 2, kWavRate, error)) return false;
            const std::string rate =
                o_.videoRate ? std::to_string(o_.videoRate) : VideoEncoder::kFrameRate;
            const Rect picture =
                VideoPictureRect(o_.videoSize, o_.videoAspect, o_.videoCodec == VideoCodec::H264);
            if (!video_.Start(videoTemp_, o_.videoSize, picture, o_.videoCodec, rate, error)) {
                return false;
            }
            // Set once both temporary files are under way, so the rest of the class can take it to
            // mean that the encoder is running.
            videoOn_ = true;
        }
        // Restarted here so that the speed in the progress line leaves out the time spent opening
        // files and starting the encoder.
        start_ = Clock::now();
        return true;
    }

    // The host exists before the machine, so the pointer comes later. It is not owned, and methods
    // that can run without it test for null.
    void Attach(pc::Machine& m) { machine_ = &m; }

    void FrameBegins(pc::Machine& m, uint64_t number) override { keys_.Feed(m, number); }

    // Writes the frame first and looks for a reason to stop afterwards, so the frame that reaches
    // a limit is still part of the output: --max-frames 10 gives frames 1 to 10.
    void FrameDone(const pc::Frame& f) override {
        // Frames the machine finishes while the program winds down after a stop are not part
        // of the capture.
        if (stopped_ || failed_) return;
        frames_ = f.number;
        if (framesLog_) {
            std::fprintf(framesLog_, "%s\n",
                         FrameLogLine(f.number, f.width, f.height, frameCrc_.Of(f)).c_str());
        }
        if (o_.WantsPng(f.number)) {
            // The longest name fits: 6 characters of "frame-", 20 digits for the largest 64-bit
            // number, 4 of ".png" and the terminator make 31.
            char name[32];
            std::snprintf(name, sizeof name, "frame-%06llu.png",
                          static_cast<unsigned long long>(f.number));
            std::string why;
            // The parser refuses a window together with a scaled size, so at most one of the two
            // widths is set here.
            if (o_.pngWindow.width != 0) {
                DrawWindow(f.rgb.data(), {f.width, f.height}, o_.pngWindow, o_.windowScaling,
                           o_.windowAspect, scaler_, pngScaled_);
                if (!WritePng(o_.outDir / name, o_.pngWindow.width, o_.pngWindow.height,
                              pngScaled_.data(), &why)) {
                    Abort(why);
                }
            } else if (o_.pngSize.width == 0) {
                if (!WritePng(o_.outDir / name, f.width, f.height, f.rgb.data(), &why,
                              OwnSizePng(f))) {
                    Abort(why);
                }
            } else {
                scaler_.Scale(f.rgb.data(), {f.width, f.height}, o_.pngSize, pngScaled_);
                // The whole 4:3 screen in the picture: its pixels are as wide as 4:3 makes them.
                if (!WritePng(o_.outDir / name, o_.pngSize.width, o_.pngSize.height,
                              pngScaled_.data(), &why,
                              {.pixel = FourByThreePixel(o_.pngSize.width, o_.pngSize.height)})) {
                    Abort(why);
                }
            }
        }
        if (videoOn_) VideoFrame(f);
        // Tested before the limits. audioLimitBytes_ stays 0 on this path, so WriteAudio writes no
        // more sound after an interrupt.
        if (interrupted) {
            stopped_ = true;
            stopReason_ = "interrupted";
            if (machine_) machine_->RequestQuit();
            return;
        }
        const bool frameLimit = o_.maxFrames && f.number >= o_.maxFrames;
        // Time is compared when a frame is done, so the run ends with the first frame finished at
        // or after the limit, not in the middle of one.
        const bool timeLimit = o_.maxSeconds > 0 && machine_ &&
                               static_cast<double>(machine_->Now()) >=
                                   o_.maxSeconds * static_cast<double>(pc::kSecond);
        if (frameLimit || timeLimit) {
            stopped_ = true;
            stopReason_ = frameLimit ? "--max-frames" : "--seconds";
            // The sound ends with the picture, even though the card plays on while the program
            // winds down.
            if (machine_) {
                // Rounded to whole sample pairs before the multiplication, so the cut cannot split
                // one. A stop at 2.0 s gives 88,200 pairs of 4 bytes, or 352,800 bytes.
                audioLimitBytes_ =
                    static_cast<uint64_t>(std::llround(EmulatedSeconds() * kWavRate)) *
                    resampler_.frameBytes();
            }
            if (machine_) machine_->RequestQuit();
        }
        // The cheap test on the frame number comes first, so the clock is read on one frame in
        // sixteen at most.
        if (progress_ && (f.number & 15) == 0 && SecondsSince(lastProgress_) >= 0.25) {
            lastProgress_ = Clock::now();
            const double emulated = EmulatedSeconds();
            std::fprintf(err_, "\rcapture: frame %llu, %.1f s emulated, %.1fx real time ",
                         static_cast<unsigned long long>(f.number), emulated,
                         emulated / std::max(1e-9, SecondsSince(start_)));
            // The line has no newline at its end, so it is flushed by hand to appear at once.
            std::fflush(err_);
            progressShown_ = true;
        }
    }

    void Audio(const float* stereo, size_t frames, uint32_t rate) override {
        // Without a sound file the resampling would be wasted work.
        if (!wav_.isOpen() && !videoWav_.isOpen()) return;
        // The buffer is a member emptied before use, so its memory can serve the next call too.
        converted_.clear();
        resampler_.Convert(stereo, frames, rate, converted_);
        WriteAudio();
    }

    void StandardOutput(std::string_view text) override {
        // The program's lines start on a line of their own when the progress line shares the
        // terminal; the next progress report draws it again.
        if (progressShown_) std::fprintf(err_, "\r\x1b[K");
        // The converter is a member because it works across calls; what it still holds at the end
        // comes out in Finish.
        const std::string s = lineEndings_.Convert(text);
        std::fwrite(s.data(), 1, s.size(), out_);
        // Flushed at once, so a script reading the output through a pipe gets the lines as the
        // program prints them.
        std::fflush(out_);
    }

    // After the run: the text screen, the sound's tail, the files closed, the video muxed.
    // False if any output failed.
    bool Finish(pc::Machine& m) {
        const std::string rest = lineEndings_.Finish();
        std::fwrite(rest.data(), 1, rest.size(), out_);
        std::fflush(out_);
        if (progressShown_) std::fprintf(err_, "\r\x1b[K");
        converted_.clear();
        // The resampler works in batches, so the last samples may still be inside it. They must be
        // fetched before the WAV files are closed below, and they pass through the same cut in
        // WriteAudio.
        resampler_.Finish(converted_);
        WriteAudio();
        // Buffered output may reach the disk only at fclose, so a full disk can first show here.
        if (framesLog_ && std::fclose(framesLog_) != 0) Abort("cannot write the frame log");
        framesLog_ = nullptr;
        if (wav_.isOpen() && !wav_.Close()) Abort("cannot write " + o_.wav.string());
        if (!o_.textDump.empty()) {
            const auto path = UnderOut(o_, o_.textDump);
            const std::string dump = TextDump(ReadTextScreen(m));
            std::FILE* f = std::fopen(path.c_str(), "w");
            // The tests run in this order so that nothing is written to a file that did not open,
            // and the close counts as part of the write.
            if (!f || std::fwrite(dump.data(), 1, dump.size(), f) != dump.size() ||
                std::fclose(f) != 0) {
                Abort(path.string() + ": cannot write the text dump");
            }
        }
        // Runs after a failure as well, because it also removes the temporary files.
        if (videoOn_) FinishVideo();
        return !failed_;
    }

    bool stopped() const { return stopped_; }
    const char* stopReason() const { return stopReason_; }
    uint64_t frames() const { return frames_; }
    const std::string& failure() const { return failure_; }
    double EmulatedSeconds() const {
        return machine_ ? static_cast<double>(machine_->Now()) / pc::kSecond : 0;
    }

  private:
    static bool Fail(std::string* error, const std::string& why) {
        if (error) *error = why;
        return false;
    }

    // An output failed: keep the first reason and end the run.
    void Abort(const std::string& why) {
        // Later failures are often results of the first, so its reason is the one reported. From
        // here on FrameDone returns at once.
        if (failed_) return;
        failed_ = true;
        failure_ = why;
        if (machine_) machine_->RequestQuit();
    }

    void WriteAudio() {
        // After a stop, sound is let through up to the limit. With 352,000 bytes written and a
        // limit of 352,800, a block of 4,096 bytes is cut to 800. The comparison comes before the
        // subtraction because the counts are unsigned and would wrap.
        if (stopped_) {
            const uint64_t room =
                audioLimitBytes_ > audioBytes_ ? audioLimitBytes_ - audioBytes_ : 0;
            if (converted_.size() > room) converted_.resize(room);
        }
        // One counter serves both files, as they are sent the same bytes.
        audioBytes_ += converted_.size();
        if (converted_.empty()) return;
        if (wav_.isOpen()) wav_.Write(converted_.data(), converted_.size());
        if (videoWav_.isOpen()) videoWav_.Write(converted_.data(), converted_.size());
    }

    // Every mode at one size: whole blocks where the size is a multiple of the mode's, sharp
    // scaling otherwise.
    void EncodeFrame(const uint8_t* rgb, Size size) {
        // RunCapture ignores SIGPIPE, so an encoder that has gone away shows up here as a failed
        // write.
        if (!video_.Write(rgb, size)) Abort("ffmpeg stopped taking frames");
    }

    void VideoFrame(const pc::Frame& f) {
        // At the native rate a machine frame is a video frame, and no choice has to be made.
        if (o_.videoRate == 0) {
            EncodeFrame(f.rgb.data(), {f.width, f.height});
            return;
        }
        // At another rate, the video frames are the refreshes of a display at that rate, the
        // first at the first frame: each shows the newest frame that was whole by its time.
        const int64_t t = machine_ ? machine_->Now() : 0;
        // True until the first frame has been passed to the picker, so display time starts at that
        // frame.
        if (picker_.stats().emulated == 0) tickOrigin_ = t;
        // This must come before the picker and held_ take the new frame, since the ticks before
        // `t` belong to the old one. At 60 Hz, frames 14.27 ms apart finish at 0, 14.27, 28.54 ms
        // and so on. The tick at 83.33 ms shows frame 6 (71.34 ms) and the one at 100 ms shows
        // frame 8 (99.88 ms), so frame 7 is left out.
        VideoTicksBefore(t);
        picker_.FrameFinished(f.number, t);
        held_ = f;
        heldTime_ = t;
    }

    // The video frames due before `t`: all show the frame held, which was whole by then.
    void VideoTicksBefore(int64_t t) {
        const Rate rate{o_.videoRate, 1};
        // A tick exactly at `t` is left for the next call, when the frame finished at `t` is the
        // one held. nextTick_ keeps its place between calls, so a tick is not sent twice.
        for (int64_t tick; (tick = TickTime(rate, tickOrigin_, nextTick_)) < t; ++nextTick_) {
            const uint64_t shown = picker_.Refresh(tick);
            bool sent;
            // A frame already sent is repeated rather than handed over and scaled again.
            // encodedFrame_ starts at 0, which is no frame's number, so the first picture is sent
            // in full.
            if (shown != encodedFrame_) {
                sent = video_.Write(held_.rgb.data(), {held_.width, held_.height});
                encodedFrame_ = shown;
            } else {
                sent = video_.Repeat();
            }
            if (!sent) {
                Abort("ffmpeg stopped taking frames");
                return;
            }
        }
    }

    void FinishVideo() {
        // The last frame stays on screen for one frame of its own.
        if (o_.videoRate && picker_.stats().emulated > 0 && !failed_) {
            // Ticks are normally sent when a later frame arrives, and after the last one none
            // does. If it finished at 99.88 ms, this sends the ticks up to 114.15 ms, among them
            // the one at 100 ms.
            VideoTicksBefore(heldTime_ + TickTime(kVgaFrameRate, 0, 1));
        }
        std::string why;
        // Both files are closed before either result is judged, because the join needs them
        // complete and the removal below must follow in any case.
        const bool encoded = video_.Finish(&why);
        const bool sound = videoWav_.Close();
        const bool anySound = videoWav_.dataBytes() > 0;
        std::error_code ec;
        const auto out = UnderOut(o_, o_.video);
        if (!encoded) {
            Abort(why);
        } else if (!sound) {
            Abort("cannot write " + audioTemp_.string());
        } else if (anySound) {
            if (!VideoEncoder::Mux(videoTemp_, audioTemp_, out, o_.videoCodec, &why)) Abort(why);
        } else {
            // With no sound there is nothing to join, and the encoded picture file becomes the
            // result. It lies beside its target, so a rename is enough.
            std::filesystem::rename(videoTemp_, out, ec);
            if (ec) Abort(out.string() + ": " + ec.message());
        }
        // Reached on success and failure alike. After the rename the first file is already gone,
        // which std::filesystem::remove does not count as an error.
        std::filesystem::remove(videoTemp_, ec);
        std::filesystem::remove(audioTemp_, ec);
    }

    // A reference, so the options must outlive the host; in RunCapture they belong to the caller.
    const CaptureOptions& o_;
    std::FILE* out_;
    std::FILE* err_;
    pc::Machine* machine_ = nullptr;
    KeyFeeder keys_;
    std::FILE* framesLog_ = nullptr;
    FrameCrc frameCrc_;  // the frame log's, row by row
    WavWriter wav_;
    Resampler resampler_;
    std::vector<uint8_t> converted_;
    uint64_t audioBytes_ = 0;       // written so far
    uint64_t audioLimitBytes_ = 0;  // after a stop: where the sound ends
    LineEndings lineEndings_;

    VideoEncoder video_;
    WavWriter videoWav_;
    std::filesystem::path videoTemp_, audioTemp_;
    bool videoOn_ = false;
    Scaler scaler_;
    std::vector<uint8_t> pngScaled_;
    // --video-rate: the refreshes of a display at that rate, and the frame they show.
    FramePicker picker_;
    // A copy, because the ticks that show a frame fall due after FrameDone has returned.
    pc::Frame held_;
    int64_t heldTime_ = 0;
    int64_t tickOrigin_ = 0;
    int64_t nextTick_ = 0;
    uint64_t encodedFrame_ = 0;

    Clock::time_point start_ = Clock::now();
    Clock::time_point lastProgress_ = Clock::now();
    bool progress_ = false;
    bool progressShown_ = false;
    uint64_t frames_ = 0;
    // stopped_ is a wanted end, by limit or Ctrl+C; failed_ is an output that went wrong. Either
    // one makes FrameDone ignore further frames, but they lead to different exit codes.
    bool stopped_ = false;
    const char* stopReason_ = "";
    bool failed_ = false;
    std::string failure_;
};

}  // namespace

// Returns 1 when the setup or an output fails, the code for an interrupt or a limit when the run
// was stopped, and the program's own code otherwise. A failed output outranks a stop.
int RunCapture(const CaptureOptions& o, std::FILE* out, std::FILE* err) {
    if (!o.video.empty() && !VideoEncoder::Available()) {
        std::fprintf(err,
                     "capture: --video needs ffmpeg, which is not installed (on Debian: apt-get "
                     "install ffmpeg)\n");
        return 1;
    }
    std::error_code ec;
    std::filesystem::create_directories(o.outDir, ec);
    // The error code is tested and not the return value, which is false for a directory that
    // already exists.
    if (ec) {
        std::fprintf(err, "capture: %s: %s\n", o.outDir.c_str(), ec.message().c_str());
        return 1;
    }
    if (!o.dosDir.empty() && !std::filesystem::is_directory(o.dosDir, ec)) {
        std::fprintf(err, "capture: --dir %s: no such directory\n", o.dosDir.c_str());
        return 1;
    }
    // ffmpeg going away must show as a failed write, not end this process.
    std::signal(SIGPIPE, SIG_IGN);
    // Cleared before the handler goes in, so an earlier run's Ctrl+C does not stop this one and a
    // new one cannot be erased.
    interrupted = 0;
    auto previousInterrupt = std::signal(SIGINT, OnInterrupt);

    pc::Config config;
    if (!o.cleanEnv) config.environment = HostEnvironment();
    // Applied after the host's environment, so an --env entry replaces an inherited one of the
    // same name.
    for (const auto& [name, value] : o.env) config.environment[name] = value;
    config.windows = o.windows;
    // 0 means that --vram-mbps was not given, and the machine keeps its default.
    if (o.vramBytesPerSecond > 0) config.costs.vramBytesPerSecond = o.vramBytesPerSecond;
    // Each word gets a blank before it, the first included, as in a DOS command tail: the words a
    // and b become " a b".
    for (const auto& w : o.words) config.commandTail += " " + w;
    if (o.program == "intro") {
        std::string missing;
        config.directory = IntroDirectory(o.dosDir, ".", ExecutableDirectory(), &missing);
        // A missing directory is reported but does not end the run.
        if (!missing.empty()) std::fprintf(err, "capture: %s\n", missing.c_str());
    } else if (!o.dosDir.empty()) {
        config.directory = o.dosDir;
    }
    config.pacing = false;
    config.stdoutToScreen = true;  // the frames stay as the screen showed them
    config.stdoutToHost = true;    // and scripts read the lines
    // Scan lines become pixels only when a picture is written somewhere.
    config.pictures = !o.framesLog.empty() || !o.pngFrames.empty() || !o.video.empty();

    // Declared before the machine, so it is destroyed after it and the machine's pointer to it
    // stays valid.
    CaptureHost host(o, out, err);
    std::string error;
    if (!host.Open(&error)) {
        std::fprintf(err, "capture: %s\n", error.c_str());
        return 1;
    }
    const auto start = Clock::now();
    pc::Machine machine(config);
    machine.SetHost(&host);
    host.Attach(machine);
    // The explicit std::function gives the conditional expression its type, and reader::Main is
    // converted to match.
    const std::function<void(pc::Machine&)> program =
        o.program == "intro" ? std::function<void(pc::Machine&)>(intro::Main) : reader::Main;
    int code = 0;
    try {
        code = machine.Run(program);
    } catch (const pc::HostQuit&) {
        code = 0;  // a program that does not catch the stop itself
    }
    // Finished before the old Ctrl+C handling returns, so another Ctrl+C while the files are being
    // completed sets the flag and does not end the process.
    const bool written = host.Finish(machine);
    std::signal(SIGINT, previousInterrupt);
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
    if (host.stopped()) {
        std::fprintf(err, "capture: stopped after %llu frames (%s)\n",
                     static_cast<unsigned long long>(host.frames()), host.stopReason());
        return interrupted ? kInterruptedExitCode : kStoppedExitCode;
    }
    return code;
}

int CaptureMain(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    CaptureOptions options;
    std::string error;
    // Help goes to standard output with code 0. A bad command line gives 2, which keeps it apart
    // from the 1 of a capture that failed.
    switch (ParseCaptureArgs(args, options, &error)) {
        case ParseResult::Help:
            std::fputs(kCaptureUsage, stdout);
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
