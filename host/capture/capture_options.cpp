/*
 * Turns capture's command line into a CaptureOptions, or stops at the first problem and reports it
 * in one message. ParseCaptureArgs walks the arguments from left to right, looks each option up in
 * the kOptions table and passes its value to that entry's setter, which checks it and writes
 * straight into the options. Rules that involve more than one option wait for CheckTogether, after
 * the walk, so the order in which options are typed does not matter to them. TakeProgram then
 * reads the program and its words from where the walk stopped. The options are complete only when
 * the result is ParseResult::Run, since an error leaves them partly filled.
 */
#include "host/capture/capture_options.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <optional>

#include "host/capture/output_paths.h"
#include "host/session/programs.h"
#include "host/session/vram_speed.h"

namespace host {

// Written by hand, not built from kOptions: an option added, dropped or given other limits there
// has to be changed here as well.
const char* const kCaptureUsage =
    "usage: capture [options] intro\n"
    "       capture [options] reader [words...]\n"
    "Runs the program headless, as fast as possible, the same way every time.\n"
    "  --out DIR            where files go (default: the current directory)\n"
    "  --dir DIR            the DOS current directory, where the intro finds VORTANE.MOD\n"
    "                       (default: the current directory, else capture's own folder, else\n"
    "                       ../share/vortane beside it, where the package installs it)\n"
    "  --png LIST           write frames LIST (N, N-M, comma-separated) as DIR/frame-NNNNNN.png\n"
    "  --png-size SIZE      native (the mode's own size), 4:3 (1600x1200 for every mode) or WxH\n"
    "  --png-window WxH     the PNGs as a live window of WxH shows the frame, with the window's\n"
    "                       VORTANE_SCALING and VORTANE_ASPECT\n"
    "  --frames-log FILE    one line per frame: N WIDTHxHEIGHT CRC-32\n"
    "  --wav FILE           the sound card's output, 16-bit stereo at 44,100 Hz\n"
    "  --stems DIR          one WAV for each card voice that sounds, DIR/voice-NN.wav (NN the\n"
    "                       voice from 00), as --wav is: together they make its sound\n"
    "  --video FILE         frames and sound through ffmpeg, one size for the whole video\n"
    "  --video-size SIZE    4:3 (1600x1200), 1080p (1920x1080), 4k (3840x2160) or WxH, even\n"
    "                       numbers for h264; default 960x720; native (ffv1 only): every\n"
    "                       frame exact, every mode of the run in one size that holds\n"
    "                       its pixels, shaped for 4:3 (720x400 for the whole intro)\n"
    "  --video-aspect A     4:3 (the picture as large as fits, centred on black; default) or\n"
    "                       stretch (the whole frame)\n"
    "  --video-codec CODEC  h264 (MP4 with AAC) or ffv1 (lossless, Matroska with FLAC)\n"
    "  --video-rate RATE    native (the VGA's 70.086 frames a second) or 60 (the frames a\n"
    "                       60 Hz display shows)\n"
    "  --keys SCRIPT        FRAME:KEY[,FRAME:KEY...]; KEY a letter, a digit, Up, Down, Left,\n"
    "                       Right, Esc, Enter, Space or 0xSSCC (scan code, character),\n"
    "                       pressed as frame FRAME begins (FRAMEr: at its retrace);\n"
    "                       @FILE reads them from a file\n"
    "  --text-dump FILE     the final text screen as 25 UTF-8 lines and 'cursor ROW COL'\n"
    "  --windows            answer the Windows check as Windows enhanced mode does\n"
    "  --env NAME=VALUE     set a DOS environment entry (repeatable)\n"
    "  --clean-env          start from an empty environment instead of this process's (which\n"
    "                       has ULTRASND=220,1,1,5,5 when this process has no ULTRASND)\n"
    "  --vram-mbps N        video memory write speed in MB/s (10^6 bytes); default 8\n"
    "  --max-frames N       stop after N frames (exit code 124)\n"
    "  --seconds S          stop after S emulated seconds (exit code 124)\n"
    "  --quiet              no progress line and no summary on standard error\n"
    "  --from PLACE         start the outputs at PLACE: a frame (3165), a time (45.2s, 1:05.3)\n"
    "                       or a chapter (tunnel); frames keep their numbers\n"
    "  --to PLACE           end them at PLACE: that frame included, or before the time or\n"
    "                       the chapter\n"
    "  --chapters           print the run's chapters (first frame, time, name) and stop\n"
    "  --chapter-list       print them as '0:00 name' lines, from --from on, as a video's\n"
    "                       description lists them, and stop\n"
    "  --version            print the version and stop\n"
    "Relative FILE names are taken under --out. Ctrl+C, SIGTERM or SIGHUP end the run at the\n"
    "next frame with the files finished (exit code 130, 143 or 129).\n";

namespace {

// The error texts for --png-size and --png-window spell this limit out as 16384, so the two change
// together.
constexpr int kMaxPictureSide = 16384;
// Tighter than the picture limit: 10000x5000 is accepted as a PNG size but refused as a video
// size. The --video-size message repeats the number.
constexpr int kMaxVideoSide = 8192;

// Returns false in each case, so that a check can end in "|| Fail(...)" and a setter can return
// the whole expression. A null `error` drops the message but not the failure.
bool Fail(std::string* error, const std::string& why) {
    if (error) *error = why;
    return false;
}

// What an option sets from its value (empty for an option that takes none); false with the
// message for a bad value.
using Setter = bool (*)(CaptureOptions& o, const std::string& value, std::string* error);

// One row of the option table. With `takesValue` false, ParseCaptureArgs refuses "--name=value"
// and calls `set` with an empty string; with it true, `set` gets a value that is not empty, except
// for --env. The setters are plain function pointers, so the lambdas in the table cannot capture
// anything.
struct Option {
    const char* name;
    bool takesValue;
    Setter set;
};

bool SetPngSize(CaptureOptions& o, const std::string& value, std::string* error) {
    if (value == "native") {
        // Back to the default-made size, which undoes an earlier --png-size. CheckTogether takes a
        // width of 0 to mean that no size was given.
        o.pngSize = Size{};
        return true;
    }
    return ParsePictureSize(value, o.pngSize) ||
           Fail(error, "bad --png-size \"" + value +
                           "\": expected native, 4:3 or WIDTHxHEIGHT (1 to 16384 each)");
}

bool SetPngWindow(CaptureOptions& o, const std::string& value, std::string* error) {
    // ParsePictureSize would accept "4:3" as a fixed size, but a window has to be given by its two
    // sides, so the name is turned away first.
    if (value == "4:3" || !ParsePictureSize(value, o.pngWindow)) {
        return Fail(error,
                    "bad --png-window \"" + value + "\": expected WIDTHxHEIGHT (1 to 16384 each)");
    }
    // The environment is read here, while the option is parsed, so a bad scaling or aspect setting
    // is an error only for a run that uses --png-window.
    if (!PictureSettingsFromEnvironment(o.windowScaling, o.windowAspect, error)) return false;
    // Auto is settled at once, so after this setter succeeds windowScaling holds a definite
    // choice.
    if (o.windowScaling == Scaling::Auto) o.windowScaling = Scaling::Sharp;
    return true;
}

bool SetVideoSize(CaptureOptions& o, const std::string& value, std::string* error) {
    // Assigned for each value rather than only set to true, so a later "--video-size 1080p"
    // cancels an earlier "native".
    o.videoNative = value == "native";
    if (o.videoNative) return true;
    const auto named = NamedVideoSize(value);
    if (named) o.videoSize = *named;
    // The limits apply to named and typed sizes alike. ParsePictureSize alone would let 16384x8
    // through; here the width fails the upper bound and the height the lower one. Even sides are
    // not checked yet, because the codec may come later on the command line.
    const bool ok = (named || ParsePictureSize(value, o.videoSize)) &&
                    o.videoSize.width <= kMaxVideoSide && o.videoSize.height <= kMaxVideoSide &&
                    o.videoSize.width >= 16 && o.videoSize.height >= 16;
    return ok || Fail(error, "bad --video-size \"" + value +
                                 "\": expected native, 4:3, 1080p, 4k or WIDTHxHEIGHT (16 to 8192 "
                                 "each)");
}

bool SetVideoAspect(CaptureOptions& o, const std::string& value, std::string* error) {
    if (value == "4:3") {
        o.videoAspect = VideoAspect::FourByThree;
    } else if (value == "stretch") {
        o.videoAspect = VideoAspect::Stretch;
    } else {
        return Fail(error, "bad --video-aspect \"" + value + "\": expected 4:3 or stretch");
    }
    return true;
}

bool SetVideoCodec(CaptureOptions& o, const std::string& value, std::string* error) {
    if (value == "h264") {
        o.videoCodec = VideoCodec::H264;
    } else if (value == "ffv1") {
        o.videoCodec = VideoCodec::Ffv1;
    } else {
        return Fail(error, "bad --video-codec \"" + value + "\": expected h264 or ffv1");
    }
    return true;
}

bool SetVideoRate(CaptureOptions& o, const std::string& value, std::string* error) {
    if (value == "native") {
        // 0 stands for the machine's own frame rate; it is not a rate to divide by.
        o.videoRate = 0;
    } else if (value == "60") {
        o.videoRate = 60;
    } else {
        return Fail(error, "bad --video-rate \"" + value + "\": expected native or 60");
    }
    return true;
}

bool SetEnv(CaptureOptions& o, const std::string& value, std::string* error) {
    const size_t eq = value.find('=');
    // Only the first '=' divides, so "A=B=C" sets A to "B=C", and "A=" gives A an empty value.
    // "=B" is refused because it has no name. An empty argument also ends up here, as it has no
    // '='.
    if (eq == std::string::npos || eq == 0) {
        return Fail(error, "bad --env \"" + value + "\": expected NAME=VALUE");
    }
    // Entries are appended in the order given, and a name given twice is kept twice here.
    o.env.emplace_back(value.substr(0, eq), value.substr(eq + 1));
    return true;
}

bool SetVramMbps(CaptureOptions& o, const std::string& value, std::string* error) {
    double mbps = 0;
    if (!ParseDecimal(value, mbps) || mbps < kMinVramMbps || mbps > kMaxVramMbps) {
        return Fail(error, "bad --vram-mbps \"" + value +
                               "\": expected a speed in MB/s from 0.01 to 1000000");
    }
    // The option is in megabytes a second, but the speed is stored in bytes a second.
    o.vramBytesPerSecond = VramBytesPerSecond(mbps);
    return true;
}

bool SetMaxFrames(CaptureOptions& o, const std::string& value, std::string* error) {
    // 0 is refused because CaptureHost::CheckLimits reads a maxFrames of 0 as no limit, so
    // "--max-frames 0" would run on to the end instead of stopping.
    return (ParseUnsigned(value, o.maxFrames) && o.maxFrames != 0 && o.maxFrames <= kMaxRunFrame) ||
           Fail(error, "bad --max-frames \"" + value + "\": expected a frame count from 1 to " +
                           std::to_string(kMaxRunFrame));
}

bool SetSeconds(CaptureOptions& o, const std::string& value, std::string* error) {
    // As with --max-frames, 0 means no limit to CheckLimits, so the value has to be above it.
    return (ParseDecimal(value, o.maxSeconds) && o.maxSeconds > 0 &&
            o.maxSeconds <= kMaxRunSeconds) ||
           Fail(error, "bad --seconds \"" + value +
                           "\": expected emulated seconds above 0, up to 1000000");
}

// Shared by --from and --to; `option` is there only to name the right one in the message. `has` is
// set after the place has parsed, so a true flag means `place` holds a usable position.
bool SetPlace(const char* option, bool& has, RunPosition& place, const std::string& value,
              std::string* error) {
    std::string why;
    if (!ParsePosition(value, place, &why)) {
        return Fail(error, std::string("bad ") + option + " \"" + value + "\": " + why);
    }
    has = true;
    return true;
}

// Every option but --help.
const Option kOptions[] = {
    {"--out", true,
     [](CaptureOptions& o, const std::string& v, std::string*) {
         o.outDir = v;
         return true;
     }},
    {"--dir", true,
     [](CaptureOptions& o, const std::string& v, std::string*) {
         o.dosDir = v;
         return true;
     }},
    {"--png", true,
     [](CaptureOptions& o, const std::string& v, std::string* error) {
         // ParseFrameList appends, so several --png options add up: "--png 5 --png 10-12" asks for
         // four frames.
         return ParseFrameList(v, o.pngFrames, error);
     }},
    {"--png-size", true, SetPngSize},
    {"--png-window", true, SetPngWindow},
    {"--frames-log", true,
     [](CaptureOptions& o, const std::string& v, std::string*) {
         o.framesLog = v;
         return true;
     }},
    {"--wav", true,
     [](CaptureOptions& o, const std::string& v, std::string*) {
         o.wav = v;
         return true;
     }},
    {"--stems", true,
     [](CaptureOptions& o, const std::string& v, std::string*) {
         o.stems = v;
         return true;
     }},
    {"--video", true,
     [](CaptureOptions& o, const std::string& v, std::string*) {
         o.video = v;
         return true;
     }},
    {"--video-size", true, SetVideoSize},
    {"--video-aspect", true, SetVideoAspect},
    {"--video-codec", true, SetVideoCodec},
    {"--video-rate", true, SetVideoRate},
    {"--keys", true,
     [](CaptureOptions& o, const std::string& v, std::string* error) {
         // Looking at v[0] relies on ParseCaptureArgs having refused an empty value. The path is
         // noted without its '@', while ParseKeysOption gets the text whole and can tell a file
         // from a script. With several files, keysFile keeps the last one.
         if (v[0] == '@') o.keysFile = v.substr(1);
         return ParseKeysOption(v, o.keys, error);
     }},
    {"--text-dump", true,
     [](CaptureOptions& o, const std::string& v, std::string*) {
         o.textDump = v;
         return true;
     }},
    {"--windows", false,
     [](CaptureOptions& o, const std::string&, std::string*) {
         o.windows = true;
         return true;
     }},
    {"--env", true, SetEnv},
    {"--clean-env", false,
     [](CaptureOptions& o, const std::string&, std::string*) {
         o.cleanEnv = true;
         return true;
     }},
    {"--vram-mbps", true, SetVramMbps},
    {"--max-frames", true, SetMaxFrames},
    {"--seconds", true, SetSeconds},
    {"--quiet", false,
     [](CaptureOptions& o, const std::string&, std::string*) {
         o.quiet = true;
         return true;
     }},
    {"--from", true,
     [](CaptureOptions& o, const std::string& v, std::string* error) {
         return SetPlace("--from", o.hasFrom, o.from, v, error);
     }},
    {"--to", true,
     [](CaptureOptions& o, const std::string& v, std::string* error) {
         return SetPlace("--to", o.hasTo, o.to, v, error);
     }},
    {"--chapters", false,
     [](CaptureOptions& o, const std::string&, std::string*) {
         o.listChapters = true;
         return true;
     }},
    {"--chapter-list", false,
     [](CaptureOptions& o, const std::string&, std::string*) {
         o.chapterList = true;
         return true;
     }},
};

// Matches whole names only, so "--vid" does not find "--video". The pointer is into the static
// table and stays good for the whole run; null means there is no such option.
const Option* FindOption(std::string_view name) {
    for (const Option& option : kOptions) {
        if (name == option.name) return &option;
    }
    return nullptr;
}

// What the options say together, and the program named after them.
bool CheckTogether(CaptureOptions& o, std::string* error) {
    if (!CheckOutputPaths(o, error)) return false;
    // Each voice's sound is taken from the card as it plays, from the run's start.
    if (o.hasFrom && !o.stems.empty()) {
        return Fail(error, "--stems begin at the run's start: not with --from");
    }
    // Two frame numbers can be compared before the run; with a time or a chapter on either side,
    // this check is passed over. Equal frames are allowed: --to includes its frame, so "--from 100
    // --to 100" is a segment of one frame.
    if (o.hasFrom && o.hasTo && o.from.kind == RunPosition::Kind::Frame &&
        o.to.kind == RunPosition::Kind::Frame && o.to.frame < o.from.frame) {
        return Fail(error, "--to " + o.to.text + " comes before --from " + o.from.text);
    }
    if (o.pngWindow.width != 0 && o.pngSize.width != 0) {
        return Fail(error, "--png-size and --png-window each give the PNGs a size: one of them");
    }
    // Only a lossless codec keeps the mode's pixels as they are.
    if (o.videoNative && o.videoCodec != VideoCodec::Ffv1) {
        return Fail(error, "--video-size native keeps every pixel exact: with --video-codec ffv1");
    }
    // H.264 in 4:2:0 halves the colour planes, so its picture needs even sides.
    if (o.videoCodec == VideoCodec::H264 &&
        (o.videoSize.width % 2 != 0 || o.videoSize.height % 2 != 0)) {
        return Fail(error, "bad --video-size " + std::to_string(o.videoSize.width) + "x" +
                               std::to_string(o.videoSize.height) + ": h264 needs even sides");
    }
    return true;
}

// `i` is where the option walk stopped, and may be one past the last argument. Words after the
// program's name are taken as they are, even those that start with "--", so capture's own options
// have to come before it.
bool TakeProgram(const std::vector<std::string>& args, size_t i, CaptureOptions& o,
                 std::string* error) {
    if (i >= args.size()) return Fail(error, "no program named: intro or reader");
    o.program = args[i];
    o.words.assign(args.begin() + static_cast<std::ptrdiff_t>(i) + 1, args.end());
    if (!FindProgram(o.program)) {
        return Fail(error, "unknown program \"" + o.program + "\": intro or reader");
    }
    // Refused rather than ignored, so an option typed after "intro" gives an error instead of
    // silently having no effect.
    if (o.program == "intro" && !o.words.empty()) {
        return Fail(error, "the intro takes no command line (\"" + o.words.front() + "\")");
    }
    return true;
}

}  // namespace

// Both ends of a range count. Ranges may overlap or repeat, because the answer is only yes or no
// and a frame is therefore written once; an empty list wants no frame.
bool CaptureOptions::WantsPng(uint64_t frame) const {
    return std::any_of(pngFrames.begin(), pngFrames.end(),
                       [&](const FrameRange& r) { return frame >= r.first && frame <= r.last; });
}

// Adds to `out` without clearing it: "5,10-12" appends {5,5} and {10,12}. Items before a bad one
// have already been added when it returns false.
bool ParseFrameList(std::string_view text, std::vector<FrameRange>& out, std::string* error) {
    for (std::string_view item : Split(text, ',')) {
        const size_t dash = item.find('-');
        FrameRange r{};
        bool ok;
        if (dash == std::string_view::npos) {
            ok = ParseUnsigned(item, r.first);
            r.last = r.first;
        } else {
            ok = ParseUnsigned(item.substr(0, dash), r.first) &&
                 ParseUnsigned(item.substr(dash + 1), r.last);
        }
        // Testing only r.last against the maximum is enough, since r.first is not above it by
        // then.
        if (!ok || r.first == 0 || r.last < r.first || r.last > kMaxRunFrame) {
            if (error) {
                *error =
                    "bad frame list \"" + std::string(text) + "\" at \"" + std::string(item) +
                    "\": expected N or N-M with 1 <= N <= M <= " + std::to_string(kMaxRunFrame);
            }
            return false;
        }
        out.push_back(r);
    }
    return true;
}

// Takes "4:3" or two sides from 1 to kMaxPictureSide: "640x480" splits at index 3 into 640 and
// 480. `out` is written only on success, so a caller's earlier size survives a bad text.
bool ParsePictureSize(std::string_view text, Size& out) {
    if (text == "4:3") {
        out = kFourByThree;
        return true;
    }
    const size_t x = text.find('x');
    // Parsed as 64-bit and checked against the limit before the casts below, so a huge number is
    // refused rather than wrapped into a small int.
    uint64_t w = 0, h = 0;
    if (x == std::string_view::npos || !ParseUnsigned(text.substr(0, x), w) ||
        !ParseUnsigned(text.substr(x + 1), h) || w == 0 || h == 0 || w > kMaxPictureSide ||
        h > kMaxPictureSide) {
        return false;
    }
    out = Size{static_cast<int>(w), static_cast<int>(h)};
    return true;
}

ParseResult ParseCaptureArgs(const std::vector<std::string>& args, CaptureOptions& o,
                             std::string* error) {
    auto fail = [&](const std::string& why) {
        if (error) *error = why;
        return ParseResult::Error;
    };
    size_t i = 0;
    for (; i < args.size(); ++i) {
        std::string name = args[i];
        // "--" ends the options, and the argument after it is read as the program's name.
        if (name == "--") {
            ++i;
            break;
        }
        if (name.rfind("--", 0) != 0) {
            // A lone "-" is not called an unknown option; it goes on to TakeProgram as a program
            // name and is refused there.
            if (name.size() > 1 && name[0] == '-') return fail("unknown option " + name);
            break;  // the program name: everything after it is the program's
        }
        std::optional<std::string> inlineValue;
        // Splits at the first '=' only, so "--env=NAME=VALUE" gives the name "--env" and the value
        // "NAME=VALUE".
        if (const size_t eq = name.find('='); eq != std::string::npos) {
            inlineValue = name.substr(eq + 1);
            name.resize(eq);
        }
        // Help and version answer at once: later arguments are not looked at and no program is
        // needed. A mistake earlier on the line is still reported first.
        if (name == "--help") return ParseResult::Help;
        if (name == "--version") return ParseResult::Version;
        const Option* option = FindOption(name);
        if (!option) return fail("unknown option " + name);
        std::string value;
        if (!option->takesValue) {
            // An optional rather than an empty string, so "--quiet=" is refused too, although
            // nothing follows its '='.
            if (inlineValue) return fail(name + " takes no value");
        } else if (inlineValue) {
            value = *inlineValue;
        } else if (i + 1 < args.size()) {
            // Moves the walk past the value, so it is not read again as an option or the program.
            // The next argument is taken whatever it looks like: "--out --quiet" names a directory
            // "--quiet".
            value = args[++i];
        } else {
            return fail(name + " needs a value");
        }
        // --env is left out so that SetEnv can answer an empty value with its own message, which
        // shows the NAME=VALUE form.
        if (option->takesValue && value.empty() && name != "--env") {
            return fail(name + " needs a value");
        }
        if (!option->set(o, value, error)) return ParseResult::Error;
    }
    // Conflicts between options are reported before a missing or unknown program, because the
    // second call runs only if the first succeeds.
    if (!CheckTogether(o, error) || !TakeProgram(args, i, o, error)) return ParseResult::Error;
    // Scripts given by more than one --keys are each in order of their own; they play together,
    // each key at its frame (a frame's start before its retrace), keys at one moment in the order
    // the scripts gave them.
    std::stable_sort(o.keys.begin(), o.keys.end(), [](const ScriptedKey& a, const ScriptedKey& b) {
        // Given "10r:A,10:B", B plays first, since a key at the frame's start goes before one at
        // its retrace. Two keys equal in both respects compare as neither before the other, and
        // the stable sort keeps them in the order typed.
        return a.frame < b.frame || (a.frame == b.frame && !a.atRetrace && b.atRetrace);
    });
    return ParseResult::Run;
}

}  // namespace host
