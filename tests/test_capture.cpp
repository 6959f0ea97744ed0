// links: host_live_lib host_lib intro_lib reader_lib pc_lib
// The headless front-end and the host pieces it is built from: command line, frame log, PNG,
// WAV, resampling, code page 437, the text screen, the key map.
#include <SDL.h>
#include <iconv.h>
#include <png.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "gtest/gtest.h"
#include "host/capture/capture.h"
#include "host/capture/video_encoder.h"
#include "host/frames/frame_crc.h"
#include "host/frames/frame_log.h"
#include "host/frames/png_writer.h"
#include "host/frames/scaler.h"
#include "host/keys/keymap.h"
#include "host/session/intro_directory.h"
#include "host/sound/resampler.h"
#include "host/sound/wav_writer.h"
#include "host/text/cp437.h"
#include "host/text/line_endings.h"
#include "host/text/text_screen.h"
#include "host/web/dom_keys.h"
#include "intro/intro.h"
#include "tests/support/needs.h"
#include "tests/support/png_read.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

using testing_support::TempDir;

using testing_support::ReadAll;

// Splits on newline and drops it, so a text that ends in a newline gives no extra empty line at
// the end: "a\nb\n" gives two lines, and an empty text gives none. The counts checked below, such
// as 200 log lines for 200 frames, rest on this. A carriage return would stay in its line.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// --- command line ---

host::ParseResult Parse(const std::vector<std::string>& args, host::CaptureOptions& o) {
    // The message is dropped here, since the tests that use this helper look at the result and the
    // options. BadLinesExitWithCode2 needs the message and calls ParseCaptureArgs itself.
    std::string error;
    return host::ParseCaptureArgs(args, o, &error);
}

TEST(CaptureCommandLine, GoodLinesFillTheOptions) {
    host::CaptureOptions o;
    // Both spellings, "--name value" and "--name=value", are mixed in one line, and --png and
    // --env come twice because their values add up instead of replacing each other. The last
    // "--png x" stands after the program name. If the parser still read options there, "x" would
    // be refused as a frame number and the result would be Error.
    ASSERT_EQ(Parse({"--out",
                     "shots",
                     "--dir",
                     "dos",
                     "--png",
                     "1,5-7",
                     "--png=100",
                     "--frames-log",
                     "f.log",
                     "--wav=a.wav",
                     "--keys",
                     "10:Esc,10:g,20:Up",
                     "--text-dump",
                     "t.txt",
                     "--windows",
                     "--clean-env",
                     "--env",
                     "ULTRASND=240,1,1,7,7",
                     "--env",
                     "EMPTY=",
                     "--vram-mbps",
                     "2.5",
                     "--max-frames",
                     "500",
                     "--seconds",
                     "1.5",
                     "--quiet",
                     "reader",
                     "-BLIEP",
                     "--png",
                     "x"},
                    o),
              host::ParseResult::Run);
    EXPECT_EQ(o.outDir, "shots");
    EXPECT_EQ(o.dosDir, "dos");
    // A range stays one entry: "1,5-7" gives two and the second --png gives the third. WantsPng
    // has to look inside the entries, which the next checks do with 6, and with 4 and 8 just
    // outside the range at either end.
    ASSERT_EQ(o.pngFrames.size(), 3u);
    EXPECT_TRUE(o.WantsPng(1));
    EXPECT_FALSE(o.WantsPng(4));
    EXPECT_TRUE(o.WantsPng(6));
    EXPECT_TRUE(o.WantsPng(100));
    EXPECT_FALSE(o.WantsPng(8));
    EXPECT_EQ(o.framesLog, "f.log");
    EXPECT_EQ(o.wav, "a.wav");
    ASSERT_EQ(o.keys.size(), 3u);
    // Two keys may share a frame and keep the order they were typed in: Esc (01h) and then g
    // (22h), both at frame 10.
    EXPECT_EQ(o.keys[0].frame, 10u);
    EXPECT_EQ(o.keys[0].scanCode, 0x01);
    EXPECT_EQ(o.keys[1].scanCode, 0x22);
    EXPECT_EQ(o.keys[2].frame, 20u);
    EXPECT_EQ(o.keys[2].scanCode, 0x48);
    EXPECT_EQ(o.textDump, "t.txt");
    EXPECT_TRUE(o.windows);
    EXPECT_TRUE(o.cleanEnv);
    ASSERT_EQ(o.env.size(), 2u);
    EXPECT_EQ(o.env[0].first, "ULTRASND");
    EXPECT_EQ(o.env[0].second, "240,1,1,7,7");
    // "EMPTY=" is a good setting, a name with an empty value. It is the missing equals sign, or
    // the missing name before it, that BadLinesExitWithCode2 expects to be refused.
    EXPECT_EQ(o.env[1].second, "");
    // A megabyte is a million bytes here, not 1,048,576: 2.5 becomes 2,500,000 bytes a second.
    EXPECT_EQ(o.vramBytesPerSecond, 2'500'000);
    EXPECT_EQ(o.maxFrames, 500u);
    EXPECT_DOUBLE_EQ(o.maxSeconds, 1.5);
    EXPECT_TRUE(o.quiet);
    EXPECT_EQ(o.program, "reader");
    // Everything after the program name is the program's own command line.
    EXPECT_EQ(o.words, (std::vector<std::string>{"-BLIEP", "--png", "x"}));
}

TEST(CaptureCommandLine, PictureAndVideoShapes) {
    host::CaptureOptions o;
    // The size is given before the codec in this line, and the codec decides whether odd sides are
    // allowed, so a size can't be judged for good until the whole line has been read.
    ASSERT_EQ(Parse({"--png-size", "4:3", "--video-size", "2880x2160", "--video-codec", "ffv1",
                     "--video-rate", "60", "intro"},
                    o),
              host::ParseResult::Run);
    // "4:3" as a picture size means 1600x1200, which is five times 320 across and six times 200
    // down. A mode 13h frame fills it with whole blocks of 5 by 6, and the picture tests below
    // undo exactly that.
    EXPECT_EQ(o.pngSize, (host::Size{1600, 1200}));
    EXPECT_EQ(o.videoSize, (host::Size{2880, 2160}));
    EXPECT_EQ(o.videoCodec, host::VideoCodec::Ffv1);
    EXPECT_EQ(o.videoRate, 60);
    host::CaptureOptions p;
    // --video-size comes twice and the later one wins, so 961x721 replaces the 1600x1200 of "4:3".
    // The odd sides pass because the codec is FFV1. With the default H.264, the list of bad lines
    // has 961x720 refused.
    ASSERT_EQ(Parse({"--png-size=1280x960", "--video-size=4:3", "--video-codec=ffv1",
                     "--video-size=961x721", "--video-rate=native", "reader"},
                    p),
              host::ParseResult::Run);  // odd sides are fine losslessly
    EXPECT_EQ(p.pngSize, (host::Size{1280, 960}));
    EXPECT_EQ(p.videoSize, (host::Size{961, 721}));
    // "native" is stored as 0, the same value the option has when it is not given at all.
    EXPECT_EQ(p.videoRate, 0);
    // Window pictures take the live window's settings; a bad one stops the line.
    setenv("VORTANE_SCALING", "integer", 1);
    // ParseCaptureArgs reads VORTANE_SCALING from the environment while it parses, so the variable
    // has to be set before the call. The same line is then parsed again with a value that names no
    // scaling, and that alone turns Run into Error.
    host::CaptureOptions w;
    ASSERT_EQ(Parse({"--png-window", "1920x1080", "intro"}, w), host::ParseResult::Run);
    EXPECT_EQ(w.pngWindow, (host::Size{1920, 1080}));
    EXPECT_EQ(w.windowScaling, host::Scaling::Integer);
    setenv("VORTANE_SCALING", "blurry", 1);
    host::CaptureOptions bad;
    EXPECT_EQ(Parse({"--png-window", "1920x1080", "intro"}, bad), host::ParseResult::Error);
    // The environment belongs to the whole test process, so the variable is taken away again
    // before the next lines are parsed, or a bad value would reach later tests too.
    unsetenv("VORTANE_SCALING");
    host::CaptureOptions n;
    ASSERT_EQ(Parse({"--png-size", "4:3", "--png-size", "native", "intro"}, n),
              host::ParseResult::Run);
    // "native" after "4:3" puts the size back to the empty one, which is how the options say that
    // a picture keeps its frame's own size.
    EXPECT_EQ(n.pngSize, (host::Size{}));
    // Named video sizes, and the picture's shape in them.
    host::CaptureOptions k;
    ASSERT_EQ(Parse({"--video-size", "4k", "--video-aspect", "stretch", "intro"}, k),
              host::ParseResult::Run);
    // 3840x2160 is 16:9 and the machine's picture is 4:3, so the aspect option matters here:
    // Stretch fills the video, while the default FourByThree, checked below, keeps the picture's
    // shape.
    EXPECT_EQ(k.videoSize, (host::Size{3840, 2160}));
    EXPECT_EQ(k.videoAspect, host::VideoAspect::Stretch);
    host::CaptureOptions hd;
    ASSERT_EQ(Parse({"--video-size=1080p", "intro"}, hd), host::ParseResult::Run);
    EXPECT_EQ(hd.videoSize, (host::Size{1920, 1080}));
    EXPECT_EQ(hd.videoAspect, host::VideoAspect::FourByThree);
}

TEST(CaptureCommandLine, DefaultsAndHelp) {
    host::CaptureOptions o;
    // The program name alone is a complete line. The zeros and empty sizes below mean "not asked
    // for". They can't be mixed up with a typed limit, because --max-frames 0 is itself refused as
    // a bad line.
    ASSERT_EQ(Parse({"intro"}, o), host::ParseResult::Run);
    EXPECT_EQ(o.pngSize, (host::Size{}));
    EXPECT_EQ(o.videoSize, (host::Size{960, 720}));
    EXPECT_EQ(o.videoCodec, host::VideoCodec::H264);
    EXPECT_EQ(o.videoRate, 0);
    EXPECT_EQ(o.outDir, ".");
    EXPECT_TRUE(o.dosDir.empty());
    EXPECT_TRUE(o.pngFrames.empty());
    EXPECT_EQ(o.maxFrames, 0u);
    EXPECT_FALSE(o.windows);
    host::CaptureOptions h;
    EXPECT_EQ(Parse({"--help"}, h), host::ParseResult::Help);
    host::CaptureOptions d;
    // A bare "--" ends the options, and the next word is taken as the program.
    ASSERT_EQ(Parse({"--", "reader"}, d), host::ParseResult::Run);
    EXPECT_EQ(d.program, "reader");
}

TEST(CaptureCommandLine, BadLinesExitWithCode2) {
    const std::vector<std::vector<std::string>> bad = {
        {},                                 // no program
        {"--out"},                          // missing value
        {"--bogus", "intro"},               // unknown option
        {"-x", "intro"},                    // unknown short option
        {"basic"},                          // unknown program
        {"intro", "extra"},                 // the intro takes no arguments
        {"--png", "0", "intro"},            // frames count from 1
        {"--png", "5-3", "intro"},          // backwards range
        {"--png", "1,,2", "intro"},         // empty item
        {"--png", "7x", "intro"},           // not a number
        {"--png", "-4", "intro"},           // open range
        {"--keys", "10", "intro"},          // no key
        {"--keys", "10:F1", "intro"},       // key not in the list
        {"--keys", "0:Esc", "intro"},       // frame 0
        {"--keys", "x:Esc", "intro"},       // frame not a number
        {"--keys", "10:Esc,", "intro"},     // trailing comma
        {"--env", "NOEQUALS", "intro"},     // not NAME=VALUE
        {"--env", "=value", "intro"},       // no name
        {"--vram-mbps", "0", "intro"},      // no speed
        {"--vram-mbps", "-3", "intro"},     // negative
        {"--vram-mbps", "fast", "intro"},   // not a number
        {"--max-frames", "0", "intro"},     // no frames
        {"--max-frames", "12.5", "intro"},  // not a count
        {"--seconds", "nan", "intro"},      // not a number
        {"--windows=yes", "intro"},         // flag with a value

        // picture and video shapes
        {"--png-size", "4:4", "intro"},                             // not a size
        {"--png-size", "0x200", "intro"},                           // empty
        {"--png-size", "1600x", "intro"},                           // half a size
        {"--png-size", "99999x2", "intro"},                         // too large
        {"--video-size", "native", "intro"},                        // one size for the whole video
        {"--video-size", "8x8", "intro"},                           // too small to encode
        {"--video-size", "961x720", "intro"},                       // odd, for h264
        {"--video-size", "4K", "intro"},                            // names are lower case
        {"--video-aspect", "16:9", "intro"},                        // the picture is 4:3
        {"--video-codec", "vp9", "intro"},                          // not offered
        {"--video-rate", "50", "intro"},                            // not offered
        {"--video-rate", "", "intro"},                              // empty
        {"--png-window", "4:3", "intro"},                           // a window has a size
        {"--png-window", "800x600", "--png-size", "4:3", "intro"},  // two sizes
    };
    // Each line is tried at two levels: the parser must return Error and leave a message, and the
    // whole front-end must turn that into exit code 2. Code 1 is kept for runs that were asked for
    // properly and then failed, as the tests of --dir and of ffmpeg show.
    for (const auto& args : bad) {
        std::string joined;
        for (const auto& a : args) joined += a + " ";
        host::CaptureOptions o;
        std::string error;
        EXPECT_EQ(host::ParseCaptureArgs(args, o, &error), host::ParseResult::Error) << joined;
        EXPECT_FALSE(error.empty()) << joined;

        // CaptureMain wants char pointers as a real main gets them, with the program's own name
        // first. All the strings must be in storage before the first pointer is taken, because a
        // vector that grows moves its strings and would leave the pointers dangling. For the empty
        // line the count passed is 1, not 0.
        std::vector<std::string> storage = {"capture"};
        storage.insert(storage.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (auto& s : storage) argv.push_back(s.data());
        EXPECT_EQ(host::CaptureMain(static_cast<int>(argv.size()), argv.data()), 2) << joined;
    }
}

// --- the intro's directory ---

void Touch(const fs::path& p) {
    // The stream is a temporary, so the file is written out and closed by the end of the
    // statement. The directory must already exist, as an ofstream does not make one. The look-up
    // under test goes by name and kind of file, so these few bytes will do for a module.
    std::ofstream(p) << "M.K.";
}

TEST(IntroDirectory, CurrentThenBesideTheExecutableElseSaysWhereItLooked) {
    TempDir root;
    const fs::path here = root.path() / "here", exe = root.path() / "bin",
                   chosen = root.path() / "chosen";
    for (const auto& d : {here, exe, chosen}) fs::create_directories(d);
    const std::string tail = ": the intro runs without music";
    // An empty chosen path stands for no --dir, and an empty executable path for one that could
    // not be found out. Where nothing is found there is still a directory to expect, the chosen or
    // the current one, together with a message. Where a module is found, the expected message is
    // empty.
    struct Case {
        const char* what;
        std::vector<fs::path> modules;  // files made before the look-up
        fs::path chosen, current, executable;
        fs::path expected;
        std::string missing;
    };
    // The cases fix the order of the search: a chosen directory is searched alone, otherwise the
    // current one comes first and the one beside the executable second. When those two are the
    // same directory, the message names it once. The file's name is matched in any case of
    // letters, and a directory called VORTANE.MOD does not count.
    const Case cases[] = {
        {"in the current directory", {here / "VORTANE.MOD"}, {}, here, exe, here, ""},
        {"current wins over beside",
         {here / "VORTANE.MOD", exe / "VORTANE.MOD"},
         {},
         here,
         exe,
         here,
         ""},
        {"only beside, any case", {exe / "vortane.mod"}, {}, here, exe, exe, ""},
        {"neither",
         {},
         {},
         here,
         exe,
         here,
         "no VORTANE.MOD in " + here.string() + " or " + exe.string() + tail},
        {"neither, shown without dots",
         {},
         {},
         here / "." / ".." / "here",
         exe,
         here / "." / ".." / "here",
         "no VORTANE.MOD in " + here.string() + " or " + exe.string() + tail},
        {"current is beside", {}, {}, exe, exe, exe, "no VORTANE.MOD in " + exe.string() + tail},
        {"executable unknown", {}, {}, here, {}, here, "no VORTANE.MOD in " + here.string() + tail},
        {"a folder of that name is no module",
         {here / "VORTANE.MOD" / ""},
         {},
         here,
         {},
         here,
         "no VORTANE.MOD in " + here.string() + tail},
        {"chosen holds it",
         {chosen / "VORTANE.MOD", here / "VORTANE.MOD"},
         chosen,
         here,
         exe,
         chosen,
         ""},
        {"chosen is searched alone",
         {here / "VORTANE.MOD", exe / "VORTANE.MOD"},
         chosen,
         here,
         exe,
         chosen,
         "no VORTANE.MOD in " + chosen.string() + tail},
    };
    for (const auto& c : cases) {
        // All three directories are emptied before each case. Without this a module made for an
        // earlier case would still be found in a later one that expects none.
        for (const auto& d : {here, exe, chosen}) {
            fs::remove_all(d);
            fs::create_directories(d);
        }
        for (const auto& m : c.modules) {
            // A path built with a trailing slash, as here / "VORTANE.MOD" / "" is, has no file
            // name part. The table uses that to mark an entry that is to be made as a directory
            // and not as a file.
            if (m.has_filename()) {
                Touch(m);
            } else {
                fs::create_directories(m);
            }
        }
        // The text put in beforehand shows that a successful look-up clears the message: the cases
        // that find a module expect an empty string, not "stale".
        std::string missing = "stale";
        // Paths compare part by part, without resolving dots. In the case with "." and ".." the
        // directory must therefore come back just as it was given, while the message shows it
        // tidied up.
        EXPECT_EQ(host::IntroDirectory(c.chosen, c.current, c.executable, &missing), c.expected)
            << c.what;
        EXPECT_EQ(missing, c.missing) << c.what;
    }
}

// The capture executable itself, started from another directory: standard output and standard
// error apart.
struct Process {
    // Stays -1 when the command did not end by exiting, for example when a signal stopped it, so a
    // crash can't pass for one of the expected exit codes.
    int code = -1;
    std::string out, err;
};

// The shell changes directory first and runs the command only if that worked. The output files
// have absolute paths, so the redirections still reach them after the cd. They lie in a temporary
// directory that lives until the return, which is why both are read into strings before then.
Process RunIn(const fs::path& dir, const std::string& command) {
    TempDir files;
    const fs::path out = files.path() / "out", err = files.path() / "err";
    const std::string full = "cd '" + dir.string() + "' && ASAN_OPTIONS=detect_leaks=0 " + command +
                             " >'" + out.string() + "' 2>'" + err.string() + "'";
    Process p;
    const int status = std::system(full.c_str());
    // system() returns a wait status and not the exit code itself: on Linux a command that exits
    // with 1 gives 256. The macros take the code out after checking that the process really
    // exited.
    p.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    p.out = ReadAll(out);
    p.err = ReadAll(err);
    return p;
}

// Skips the 44 bytes of header. A file with nothing after them, or no file at all, gives false:
// all_of is true for an empty range, so without the size check a run that wrote no sound would
// count as a silent one.
bool AllZero(const std::string& wav) {
    return wav.size() > 44 &&
           std::all_of(wav.begin() + 44, wav.end(), [](char c) { return c == 0; });
}

// VORTANE_BINARY_DIR has to be a string literal, since it is joined to "/capture" by the compiler.
// The tests below need the built executable at this path and VORTANE.MOD beside it.
const std::string kCapture = VORTANE_BINARY_DIR "/capture";
// Long enough for the tune to start after the intro's pause.
const std::string kShortRun = " --quiet --clean-env --max-frames 200";

TEST(CaptureIntroModule, FromAnotherDirectoryTheTuneIsTheOneBesideCapture) {
    TempDir elsewhere;
    const fs::path wav = elsewhere.path() / "elsewhere.wav";
    const fs::path reference = elsewhere.path() / "build.wav";
    // The two runs differ in where they start. The first starts in a directory without a module
    // and must find the one beside the executable; the second starts in the build directory
    // itself, where the current directory already holds it. Equal sound files therefore mean that
    // both played the same tune.
    const Process away =
        RunIn(elsewhere.path(), kCapture + kShortRun + " --wav '" + wav.string() + "' intro");
    const Process home = RunIn(VORTANE_BINARY_DIR,
                               kCapture + kShortRun + " --wav '" + reference.string() + "' intro");
    // The run is cut off by --max-frames 200 and doesn't end by itself, so the expected code is
    // the one for a stopped run and not 0.
    EXPECT_EQ(away.code, host::kStoppedExitCode) << away.err;
    EXPECT_EQ(away.err.find("VORTANE.MOD"), std::string::npos) << away.err;
    const std::string sound = ReadAll(wav);
    EXPECT_FALSE(AllZero(sound)) << "the intro ran without its tune";
    EXPECT_EQ(sound, ReadAll(reference));
    EXPECT_EQ(away.out, home.out);
}

// With no module in the current directory nor beside the executable, one line says where it was
// looked for and the run goes on silent, frame for frame as a silent run chosen with --dir.
TEST(CaptureIntroModule, NoneAnywhereSaysSoInOneLineAndRunsSilent) {
    TempDir root;
    const fs::path bin = root.path() / "bin", empty = root.path() / "empty";
    fs::create_directories(bin);
    fs::create_directories(empty);
    // The executable is copied because the one in the build directory has the module beside it.
    // The copy in bin has nothing next to it, so both places searched are empty. The owner's
    // execute bit is then added to whatever bits the copy has, as the shell could not start it
    // otherwise.
    fs::copy_file(kCapture, bin / "capture");
    fs::permissions(bin / "capture", fs::perms::owner_exec, fs::perm_options::add);
    const std::string outputs = " --out '" + root.path().string() + "' ";
    const Process lost = RunIn(empty, (bin / "capture").string() + kShortRun + outputs +
                                          "--wav lost.wav --frames-log lost.log intro");
    // This run starts in the build directory, where a module does exist, and is pointed at the
    // empty directory with --dir. Its silence shows that the chosen directory is searched alone.
    const Process chosen =
        RunIn(VORTANE_BINARY_DIR, kCapture + kShortRun + outputs + "--dir '" + empty.string() +
                                      "' --wav chosen.wav --frames-log chosen.log intro");
    const std::string tail = ": the intro runs without music\n";
    // --quiet: the one line is all that is said.
    EXPECT_EQ(lost.err,
              "capture: no VORTANE.MOD in " + empty.string() + " or " + bin.string() + tail);
    EXPECT_EQ(chosen.err, "capture: no VORTANE.MOD in " + empty.string() + tail);
    EXPECT_EQ(lost.code, host::kStoppedExitCode);
    EXPECT_TRUE(AllZero(ReadAll(root.path() / "lost.wav")));
    const std::string log = ReadAll(root.path() / "lost.log");
    // One line for each of the 200 frames: the lack of a module must not shorten the run. The log
    // must also be the same as that of the run with --dir, so how the silence came about makes no
    // difference to the pictures.
    EXPECT_EQ(Lines(log).size(), 200u);
    EXPECT_EQ(log, ReadAll(root.path() / "chosen.log"));
    EXPECT_EQ(lost.out, chosen.out);

    // A --dir that does not exist is an error, unlike one that merely holds no module. The line is
    // well formed, so the code is 1 and not the 2 of a bad command line.
    const Process missingDir = RunIn(empty, kCapture + " --dir nowhere intro");
    EXPECT_EQ(missingDir.code, 1);
    EXPECT_EQ(missingDir.err, "capture: --dir nowhere: no such directory\n");
}

// --- the frame log ---

TEST(FrameLog, LineIsNumberSizeAndZlibCrc) {
    // A 3x1 frame has exactly nine bytes of RGB, so the nine-character check string fills it. The
    // CRC comes out as the published value only if it covers the pixel bytes alone, with no number
    // or size mixed in.
    pc::Frame f;
    f.number = 7;
    f.width = 3;
    f.height = 1;
    const std::string check = "123456789";  // CRC-32's published check input
    f.rgb.assign(check.begin(), check.end());
    EXPECT_EQ(host::FrameLogLine(f), "7 3x1 cbf43926");
    f.number = 123456;
    f.width = 320;
    f.height = 200;
    // 192,000 zero bytes, the size of a real mode 13h frame. The text before the CRC is 6 digits,
    // a space, "320x200" and a space, 15 characters in all, which is where the checks below cut
    // the line.
    f.rgb.assign(320 * 200 * 3, 0);
    const std::string line = host::FrameLogLine(f);
    EXPECT_EQ(line.substr(0, 15), "123456 320x200 ");
    EXPECT_EQ(line.size(), 15u + 8u);  // eight lower-case hex digits, leading zeros kept
    EXPECT_EQ(line.find_first_not_of("0123456789abcdef", 15), std::string::npos);
}

// The frame log's CRC made row by row, reusing the CRC of each row the VGA did not draw anew,
// equals the CRC of the whole frame for every frame of the intro's first effects (title cards,
// the rainbow's palette rolls, square plasma's partial updates, text mode before them), and
// through frames of other sizes and frames that say nothing of their rows.
TEST(FrameLog, RowByRowCrcEqualsTheWholeFramesCrc) {
    // The machine calls FrameDone for each finished frame, and the class compares the row-by-row
    // CRC with that of the whole frame there. It counts mismatches instead of reporting each one,
    // so a broken reuse shows up as one number and not as hundreds of failures.
    class Checker : public pc::Host {
      public:
        void FrameDone(const pc::Frame& f) override {
            ++frames;
            if (f.graphics) {
                // A mark of 0 says that the row was not drawn anew, so its stored CRC may be used
                // again. The sum is a check on the test itself: if no row were ever reused, the
                // two CRCs would agree without showing anything.
                for (uint8_t c : f.changedRows) reused += c == 0;
            }
            // The FrameCrc object keeps the row CRCs of the frame before, so it has to see the
            // frames in order and none may be left out. A frame it missed could have changed rows
            // that the next frame marks as unchanged.
            if (crc.Of(f) != host::WholeFrameCrc(f)) ++wrong;
            if (f.number == 1600) machine->RequestQuit();
        }
        // Not owned. It must be set before the run starts, because FrameDone uses it to ask for
        // the end at frame 1600.
        pc::Machine* machine = nullptr;
        host::FrameCrc crc;
        int frames = 0, wrong = 0;
        uint64_t reused = 0;
    };
    pc::Machine m;
    Checker checker;
    checker.machine = &m;
    m.SetHost(&checker);
    try {
        // The run leaves by the HostQuit exception that follows RequestQuit, so catching it is the
        // normal way out here. The count of exactly 1600 afterwards shows that no further frame
        // was handed over once the quit was asked for.
        m.Run(intro::Main);
    } catch (const pc::HostQuit&) {
    }
    EXPECT_EQ(checker.frames, 1600);
    EXPECT_EQ(checker.wrong, 0);
    EXPECT_GT(checker.reused, 10'000u);  // the reuse really happens

    // Sizes that change, and a frame without row marks in between.
    host::FrameCrc crc;
    pc::Frame f;
    for (const auto& [w, h, marks] : {std::tuple{320, 200, true},
                                      {720, 400, true},
                                      {4, 3, false},
                                      {320, 200, true},
                                      {320, 200, true}}) {
        // The same frame object and the same FrameCrc go through all five rounds, so row CRCs kept
        // from one size are there when the next size arrives. The 4x3 frame has an empty list of
        // marks, which must be read as "nothing known" and not as "nothing changed".
        f.width = w;
        f.height = h;
        f.rgb.resize(static_cast<size_t>(w) * h * 3);
        // The width is part of the pattern, so frames of different widths differ from their first
        // byte on, and a row CRC wrongly carried over from another size would not match.
        for (size_t i = 0; i < f.rgb.size(); ++i) f.rgb[i] = static_cast<uint8_t>(i * 7 + w);
        f.changedRows.assign(marks ? static_cast<size_t>(h) : 0, 1);
        EXPECT_EQ(crc.Of(f), host::WholeFrameCrc(f)) << w << "x" << h;
    }
    // A row is 320 * 3 = 960 bytes, so this is byte 17 of row 5, the blue of pixel 5. The other
    // 199 rows are marked unchanged and keep the CRCs of the last round above, which had the same
    // size and content. The result is right only if old and new rows are joined properly.
    f.rgb[5 * 960 + 17] ^= 0x40;  // one row changes, and says so
    f.changedRows.assign(200, 0);
    f.changedRows[5] = 1;
    EXPECT_EQ(crc.Of(f), host::WholeFrameCrc(f));
}

// The web build has no zlib; its table CRC must give zlib's values, whole and in pieces, for
// the frame logs to compare.
TEST(FrameLog, TableCrcMatchesZlib) {
    // 864,000 bytes, as many as a 720x400 text frame has. They come from a simple generator with a
    // fixed start, so every run tests the same data. Bits 16 to 23 are used because the lowest
    // bits of such a generator repeat after a few steps.
    std::vector<uint8_t> bytes(720 * 400 * 3);
    uint32_t x = 12345;
    for (auto& b : bytes) b = static_cast<uint8_t>((x = x * 1103515245 + 12345) >> 16);
    for (const size_t n : {size_t{0}, size_t{1}, size_t{9}, size_t{320 * 200 * 3}, bytes.size()}) {
        // The inner call is zlib's way of asking for the starting value. For n = 0 that value is
        // also the answer, so the table version has to give it for no bytes at all.
        const uLong expected = crc32(crc32(0L, Z_NULL, 0), bytes.data(), static_cast<uInt>(n));
        EXPECT_EQ(host::TableCrc32(bytes.data(), n), expected) << n << " bytes";
        // The CRC of the first part is handed in as the start for the second. For 9 bytes the
        // parts are 4 and 5, and for 1 byte the first part is empty, so carrying on from nothing
        // is tried too.
        const size_t half = n / 2;
        EXPECT_EQ(
            host::TableCrc32(bytes.data() + half, n - half, host::TableCrc32(bytes.data(), half)),
            expected)
            << n << " bytes in two pieces";
    }
    const std::string check = "123456789";
    EXPECT_EQ(host::TableCrc32(reinterpret_cast<const uint8_t*>(check.data()), check.size()),
              0xcbf43926u);
}

// --- PNG ---

TEST(PngWriter, RoundTripsThroughLibpng) {
    TempDir dir;
    // A row is 7 * 3 = 21 bytes, not a multiple of four, so a writer that took its rows to be
    // padded would shift the picture from the second row on.
    const int w = 7, h = 5;
    std::vector<uint8_t> rgb(w * h * 3);
    for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<uint8_t>(i * 37 + 11);
    const fs::path path = dir.path() / "t.png";
    std::string error;
    ASSERT_TRUE(host::WritePng(path, w, h, rgb.data(), &error)) << error;

    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_file(&image, path.c_str()));
    EXPECT_EQ(image.width, 7u);
    EXPECT_EQ(image.height, 5u);
    EXPECT_EQ(image.format & PNG_FORMAT_FLAG_COLOR, PNG_FORMAT_FLAG_COLOR);
    EXPECT_EQ(image.format & PNG_FORMAT_FLAG_ALPHA, 0u);
    // Asks libpng for plain 8-bit RGB however the file stores its colours, which expands a palette
    // if there is one. It must be set before the buffer is made, because PNG_IMAGE_SIZE is worked
    // out from the format.
    image.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> back(PNG_IMAGE_SIZE(image));
    ASSERT_TRUE(png_image_finish_read(&image, nullptr, back.data(), 0, nullptr));
    EXPECT_EQ(back, rgb);
}

// What a PNG's header chunks say: its colour type and depth, the palette's size, pHYs.
struct PngHeader {
    // The -1 values can't come from a file, so a PNG that could not be opened or read gives a
    // header that fails the comparisons instead of one that looks plausible.
    int colourType = -1;
    int depth = 0;
    int paletteEntries = 0;
    png_uint_32 xPerUnit = 0, yPerUnit = 0;  // 0 without a pHYs chunk
    int unit = -1;
};

PngHeader ReadPngHeader(const fs::path& path) {
    PngHeader h;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return h;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports errors by jumping back to this point. The branch frees what was made so far
    // and returns a fresh header and not h, because a local variable changed after setjmp has no
    // dependable value once the jump has happened.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        std::fclose(file);
        return PngHeader{};
    }
    png_init_io(png, file);
    png_read_info(png, info);
    // Read after png_read_info and before any conversion is asked for, so type and depth are those
    // stored in the file. The pixels are never read here.
    h.colourType = png_get_color_type(png, info);
    h.depth = png_get_bit_depth(png, info);
    png_colorp palette = nullptr;
    // A file without a palette makes the call return 0, and the count is then set to 0, as the RGB
    // case expects. In the same way the pHYs fields below keep their first values when the file
    // has no such chunk.
    if (png_get_PLTE(png, info, &palette, &h.paletteEntries) == 0) h.paletteEntries = 0;
    png_get_pHYs(png, info, &h.xPerUnit, &h.yPerUnit, &h.unit);
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(file);
    return h;
}

// Colours that fit a palette are written indexed at the smallest depth that holds them, the
// frame's own palette kept whole when it gives the picture exactly; the RGB read back is what
// was written in every case.
TEST(PngWriter, IndexesWhatAPaletteHoldsAndReadsBackTheSameRgb) {
    TempDir dir;
    const int w = 40, h = 10;
    std::array<uint32_t, 256> dac{};
    for (int i = 0; i < 256; ++i) {
        // Each entry is packed as red, green and blue in 24 bits. The step is odd, so all 256
        // entries differ even where the sum wraps at 24 bits, and a palette of 256 really means
        // 256 colours.
        dac[i] = static_cast<uint32_t>(i * 0x010203 + 0x400000) & 0xFFFFFF;
    }
    std::vector<uint8_t> indices(w * h);
    // Uses 64 of the 256 entries: 7 and 64 have no common factor, so the remainders run through
    // all of 0 to 63. The first case still expects 256 entries in the file, since a frame's
    // palette that gives the picture exactly is kept whole.
    for (size_t i = 0; i < indices.size(); ++i) indices[i] = static_cast<uint8_t>(i * 7 % 64);
    auto rgbOf = [&](const std::vector<uint8_t>& idx) {
        std::vector<uint8_t> rgb;
        for (const uint8_t i : idx) {
            rgb.insert(rgb.end(),
                       {static_cast<uint8_t>(dac[i] >> 16), static_cast<uint8_t>(dac[i] >> 8),
                        static_cast<uint8_t>(dac[i])});
        }
        return rgb;
    };
    const std::vector<uint8_t> fromDac = rgbOf(indices);
    // The top row drawn before the DAC changed: 64 colours and the 40 of that row.
    std::vector<uint8_t> stale = fromDac;
    // Entries 0 to 63 of the DAC have a red of at least 64, so giving the top row reds of 0 to 39
    // makes 40 colours that the palette lacks. With the 64 below that is 104. Looking up the
    // indices would now give a wrong top row, so the writer has to build its palette from the RGB.
    for (int x = 0; x < w; ++x) stale[x * 3] = static_cast<uint8_t>(x);
    std::vector<uint8_t> sixteen(w * h), three(w * h);
    for (size_t i = 0; i < sixteen.size(); ++i) sixteen[i] = static_cast<uint8_t>(i % 16);
    for (size_t i = 0; i < three.size(); ++i) three[i] = static_cast<uint8_t>(i % 3);
    std::vector<uint8_t> many;  // 400 colours
    for (int i = 0; i < w * h; ++i) {
        // The pair of low and high byte is different for each of the 400 pixels, so no palette can
        // hold the colours and the file must fall back to RGB, with no palette entries.
        many.insert(many.end(), {static_cast<uint8_t>(i), static_cast<uint8_t>(i >> 8), 7});
    }
    // Holds pointers into indices and dac, so both must stay alive and unchanged until the last
    // WritePng below.
    const host::PngExtras withDac{.indices = indices.data(), .palette = dac.data(), .pixel = {}};
    // The depth follows from the number of colours: 3 need 2 bits, 16 need 4, and 104 already need
    // 8. Cases with empty extras give the writer nothing but the RGB, so it has to find the
    // colours by itself.
    const struct {
        const char* name;
        std::vector<uint8_t> rgb;
        host::PngExtras extras;
        int colourType, depth, entries;
    } cases[] = {
        {"the frame's palette", fromDac, withDac, PNG_COLOR_TYPE_PALETTE, 8, 256},
        {"palette changed mid-frame", stale, withDac, PNG_COLOR_TYPE_PALETTE, 8, 104},
        {"16 colours", rgbOf(sixteen), {}, PNG_COLOR_TYPE_PALETTE, 4, 16},
        {"3 colours", rgbOf(three), {}, PNG_COLOR_TYPE_PALETTE, 2, 3},
        {"more than 256 colours", many, {}, PNG_COLOR_TYPE_RGB, 8, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path path = dir.path() / "t.png";
        std::string error;
        ASSERT_TRUE(host::WritePng(path, w, h, c.rgb.data(), &error, c.extras)) << error;
        const PngHeader header = ReadPngHeader(path);
        EXPECT_EQ(header.colourType, c.colourType);
        EXPECT_EQ(header.depth, c.depth);
        EXPECT_EQ(header.paletteEntries, c.entries);
        EXPECT_EQ(header.xPerUnit, 0u);  // no pixel shape asked for, no pHYs
        int rw = 0, rh = 0;
        // Compared inside EXPECT_TRUE so that a failure does not print both pictures byte by byte.
        // This is the check that matters most: whichever way the colours were stored, the same RGB
        // must come back.
        EXPECT_TRUE(testing_support::ReadPngRgb(path, rw, rh) == c.rgb);
    }
}

// The pixel of a picture filling a 4:3 monitor, and the pHYs chunk that records it.
TEST(PngWriter, RecordsThePixelShapeOfA4x3Monitor) {
    // The pixel's width to its height is 4 * height to 3 * width, reduced. For 320x200 that is 800
    // to 960, or 5 to 6; for 720x400 it is 1600 to 2160, or 20 to 27; for 1920x1080 it is 4320 to
    // 5760, or 3 to 4.
    const struct {
        int width, height;
        host::PixelShape pixel;
    } cases[] = {
        {320, 200, {5, 6}},   {640, 400, {5, 6}}, {720, 400, {20, 27}},
        {1600, 1200, {1, 1}}, {640, 480, {1, 1}}, {1920, 1080, {3, 4}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(host::FourByThreePixel(c.width, c.height), c.pixel) << c.width << "x" << c.height;
    }
    TempDir dir;
    std::vector<uint8_t> rgb(320 * 200 * 3, 0x55);
    std::string error;
    ASSERT_TRUE(host::WritePng(dir.path() / "p.png", 320, 200, rgb.data(), &error,
                               {.pixel = host::FourByThreePixel(320, 200)}))
        << error;
    const PngHeader header = ReadPngHeader(dir.path() / "p.png");
    // 5 wide by 6 tall: 6 pixels to a unit across, 5 down.
    EXPECT_EQ(header.xPerUnit, 6u);
    EXPECT_EQ(header.yPerUnit, 5u);
    // The unit is marked unknown because the chunk gives a shape and no real size: 6 to 5 is a
    // ratio here, not a count of pixels per metre.
    EXPECT_EQ(header.unit, PNG_RESOLUTION_UNKNOWN);
}

TEST(PngWriter, ReportsAnUnwritablePath) {
    std::vector<uint8_t> rgb(3, 0);
    std::string error;
    // The writer does not make missing directories. It reports failure and puts the path in the
    // message, so whoever reads it can tell which file was meant.
    EXPECT_FALSE(host::WritePng("/nonexistent-dir/x.png", 1, 1, rgb.data(), &error));
    EXPECT_NE(error.find("/nonexistent-dir/x.png"), std::string::npos);
}

// --- WAV ---

uint32_t Le32(const std::string& s, size_t at) {
    // Each char is made unsigned first, since a byte such as 80h would otherwise be extended with
    // ones and spoil the bytes above it. The top byte is widened to 32 bits unsigned before the
    // shift, so that it does not land in the sign bit of an int. The caller must leave four bytes
    // from at on.
    return static_cast<uint8_t>(s[at]) | static_cast<uint8_t>(s[at + 1]) << 8 |
           static_cast<uint8_t>(s[at + 2]) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(s[at + 3])) << 24;
}
uint16_t Le16(const std::string& s, size_t at) {
    return static_cast<uint16_t>(static_cast<uint8_t>(s[at]) | static_cast<uint8_t>(s[at + 1])
                                                                   << 8);
}

TEST(WavWriter, HeaderDescribesSixteenBitStereoAndItsLength) {
    TempDir dir;
    const fs::path path = dir.path() / "a.wav";
    host::WavWriter w;
    std::string error;
    ASSERT_TRUE(w.Open(path, 2, 44100, &error)) << error;
    const int16_t samples[] = {1, -1, 1000, -1000, 32767, -32768};  // three stereo frames
    // The length is in bytes: six 16-bit samples are 12, and the second call adds the first stereo
    // frame again with 4. The 16 bytes of sound make a file of 60, so the two length fields must
    // read 52 and 16.
    ASSERT_TRUE(w.Write(samples, sizeof samples));
    ASSERT_TRUE(w.Write(samples, 4));
    ASSERT_TRUE(w.Close());

    // Read only after Close, when the header has to hold the final lengths of everything that was
    // written.
    const std::string s = ReadAll(path);
    ASSERT_EQ(s.size(), 44u + 16u);
    EXPECT_EQ(s.substr(0, 4), "RIFF");
    EXPECT_EQ(Le32(s, 4), s.size() - 8);
    EXPECT_EQ(s.substr(8, 8), "WAVEfmt ");
    EXPECT_EQ(Le32(s, 16), 16u);     // PCM fmt chunk
    EXPECT_EQ(Le16(s, 20), 1);       // PCM
    EXPECT_EQ(Le16(s, 22), 2);       // channels
    EXPECT_EQ(Le32(s, 24), 44100u);  // rate
    EXPECT_EQ(Le32(s, 28), 44100u * 4);
    EXPECT_EQ(Le16(s, 32), 4);   // bytes per frame
    EXPECT_EQ(Le16(s, 34), 16);  // bits per sample
    EXPECT_EQ(s.substr(36, 4), "data");
    EXPECT_EQ(Le32(s, 40), 16u);
    // Bytes 8 and 10 of the sound are the fifth and sixth samples. The two ends of the 16-bit
    // range show that nothing is clipped and that the byte order is right.
    EXPECT_EQ(static_cast<int16_t>(Le16(s, 44 + 8)), 32767);
    EXPECT_EQ(static_cast<int16_t>(Le16(s, 44 + 10)), -32768);
}

// --- resampling ---

// Zero crossings per second of the left channel of 16-bit stereo.
double CrossingsPerSecond(const std::vector<uint8_t>& bytes, int rate) {
    // The samples are left and right in turn, so the left one of frame i is at 2 * i, and a frame
    // is 4 bytes. A sine crosses zero twice a period, which is why 441 Hz is expected as 882.
    // There must be at least one frame, since the count is divided by their number.
    const auto* s = reinterpret_cast<const int16_t*>(bytes.data());
    const size_t frames = bytes.size() / 4;
    int crossings = 0;
    for (size_t i = 1; i < frames; ++i) {
        if ((s[2 * (i - 1)] < 0) != (s[2 * i] < 0)) ++crossings;
    }
    return crossings * static_cast<double>(rate) / static_cast<double>(frames);
}

std::vector<float> Sine(double hz, int rate, double seconds, float level = 0.5f) {
    // The number of frames is cut to a whole number before it is doubled, so the vector always
    // holds complete pairs. Both channels get the same value, and a level of 0.5 is half of full
    // scale.
    std::vector<float> v(static_cast<size_t>(rate * seconds) * 2);
    for (size_t i = 0; i < v.size() / 2; ++i) {
        v[2 * i] = v[2 * i + 1] = level * static_cast<float>(std::sin(2 * M_PI * hz * i / rate));
    }
    return v;
}

TEST(Resampler, KeepsLengthAndPitchAcrossRateChanges) {
    host::Resampler r(host::SampleFormat::S16, 44100);
    std::vector<uint8_t> out;
    // One second at 20 voices' rate, then one at 14 voices' rate, fed in frame-sized pieces.
    for (uint32_t rate : {30870u, 44100u}) {
        const auto sine = Sine(441, static_cast<int>(rate), 1.0);
        // A seventieth of a second, about what one machine frame brings: 441 frames at 30,870 Hz
        // and 630 at 44,100. Both rates divide evenly, so each second is fed in 70 equal pieces.
        const size_t piece = rate / 70;
        for (size_t at = 0; at < sine.size() / 2; at += piece) {
            const size_t n = std::min(piece, sine.size() / 2 - at);
            // The input rate is given with each piece and the output is added to the end of out.
            // The rate therefore changes in the middle of one stream, and the same resampler has
            // to carry on across the change.
            ASSERT_TRUE(r.Convert(&sine[2 * at], n, rate, out));
        }
    }
    // Brings out the frames the resampler still holds back. Without it the output would end early
    // and the length check below could miss its margin of two frames.
    r.Finish(out);
    // Exactly as long as the input: a resampler that runs its ratio a little off stretches the
    // time and shifts the pitch by as much.
    const size_t frames = out.size() / 4;
    EXPECT_NEAR(static_cast<double>(frames), 2 * 44100.0, 2.0);
    // 44,000 frames from the start and 44,000 from the end, out of about 88,200. This leaves out
    // some 100 frames on either side of the rate change, so each half is measured at one input
    // rate alone.
    std::vector<uint8_t> first(out.begin(), out.begin() + 44000 * 4);
    std::vector<uint8_t> second(out.end() - 44000 * 4, out.end());
    EXPECT_NEAR(CrossingsPerSecond(first, 44100), 882, 5);
    EXPECT_NEAR(CrossingsPerSecond(second, 44100), 882, 5);
    // Half scale in, half scale out.
    int16_t peak = 0;
    const auto* s = reinterpret_cast<const int16_t*>(out.data());
    // Looks at both channels and at the positive side only. Half of 32,768 is 16,384, and the
    // margin of 400 leaves room for the small overshoot a filter can add.
    for (size_t i = 0; i < out.size() / 2; ++i) peak = std::max<int16_t>(peak, s[i]);
    EXPECT_NEAR(peak, 16384, 400);
}

// --- code page 437 ---

std::string Utf8(uint8_t ch) {
    std::string s;
    host::AppendCp437(s, ch);
    return s;
}

TEST(Cp437, KnownGlyphs) {
    // The table gives the picture the VGA draws for a byte, so 01h and 7Fh, which are control
    // codes elsewhere, have signs of their own here. Letters map to themselves.
    EXPECT_EQ(host::kCp437ToUnicode[0xC4], U'\u2500');  // single horizontal line
    EXPECT_EQ(host::kCp437ToUnicode[0xFE], U'\u25A0');  // small square
    EXPECT_EQ(host::kCp437ToUnicode[0xB0], U'\u2591');  // light shade
    EXPECT_EQ(host::kCp437ToUnicode[0x01], U'\u263A');  // smiley
    EXPECT_EQ(host::kCp437ToUnicode[0x7F], U'\u2302');  // house
    EXPECT_EQ(host::kCp437ToUnicode['A'], U'A');
    EXPECT_EQ(Utf8(0xC4), "\xE2\x94\x80");
    EXPECT_EQ(Utf8(0x82), "\xC3\xA9");  // e acute
    EXPECT_EQ(Utf8('z'), "z");
}

// The printable half of the table against the C library's own IBM437 converter, which knows
// the characters but not the VGA's pictures for the control bytes.
TEST(Cp437, AgreesWithIconvOnPrintableBytes) {
    iconv_t cd = iconv_open("UTF-8", "IBM437");
    VORTANE_NEEDS(cd != reinterpret_cast<iconv_t>(-1), "the C library's IBM437 converter");
    for (int b = 0x20; b < 0x100; ++b) {
        // Byte 7Fh is a control code to iconv but a house in the table, as KnownGlyphs checks, so
        // the two would rightly differ. The loop starts at 20h for the same reason.
        if (b == 0x7F) continue;
        char in[1] = {static_cast<char>(b)};
        char out[8] = {};
        char* inp = in;
        char* outp = out;
        // iconv moves both pointers and lowers both counts as it works, so they are set up again
        // for each byte. Afterwards outp points just past the last byte written, and that gives
        // the length of the expected string.
        size_t inLeft = 1, outLeft = sizeof out;
        ASSERT_NE(iconv(cd, &inp, &inLeft, &outp, &outLeft), static_cast<size_t>(-1)) << b;
        EXPECT_EQ(Utf8(static_cast<uint8_t>(b)), std::string(out, outp)) << "byte " << b;
    }
    iconv_close(cd);
}

// --- the text screen ---

void Put(host::TextScreen& s, int row, int column, std::string_view text, uint8_t attribute) {
    // A cell is two bytes, the character and then its attribute, with 80 cells to a row: row 2,
    // column 3 begins at (2 * 80 + 3) * 2 = 326. The cells simply follow one another, so text past
    // column 79 would go on in the next row, and the caller has to keep it on the screen.
    for (size_t i = 0; i < text.size(); ++i) {
        const size_t cell = (static_cast<size_t>(row) * 80 + column + i) * 2;
        s.cells[cell] = static_cast<uint8_t>(text[i]);
        s.cells[cell + 1] = attribute;
    }
}

host::TextScreen BlankScreen() {
    host::TextScreen s;
    // Spaces in the normal attribute 07h, light grey on black. The tests of the text dump and of
    // the ANSI text expect such cells to be dropped at the end of a row, so whatever a test puts
    // on this screen is all that shows.
    for (size_t i = 0; i < s.cells.size(); i += 2) {
        s.cells[i] = ' ';
        s.cells[i + 1] = 0x07;
    }
    return s;
}

TEST(TextDump, TwentyFiveLinesTrimmedThenTheCursor) {
    host::TextScreen s = BlankScreen();
    Put(s, 0, 0, "Hello \xC4\xC4 ", 0x07);
    Put(s, 2, 3, "\x01 x", 0x1F);
    // The last cell of the screen, at byte 3998. The 79 blanks before it must stay, since trimming
    // works from the right end only.
    Put(s, 24, 79, "\xFE", 0x07);
    s.cells[(3 * 80 + 5) * 2] = 0x00;  // a zero byte is a blank cell too
    // FFh is a blank in this code page as well, so row 4 has to come out empty just like row 3
    // with its zero byte.
    s.cells[(4 * 80 + 6) * 2] = 0xFF;
    s.cursorRow = 3;
    s.cursorColumn = 12;
    const std::vector<std::string> lines = Lines(host::TextDump(s));
    ASSERT_EQ(lines.size(), 26u);
    EXPECT_EQ(lines[0], "Hello \u2500\u2500");
    EXPECT_EQ(lines[1], "");
    EXPECT_EQ(lines[2], "   \u263A x");
    EXPECT_EQ(lines[3], "");
    EXPECT_EQ(lines[4], "");
    EXPECT_EQ(lines[24], std::string(79, ' ') + "\u25A0");
    EXPECT_EQ(lines[25], "cursor 3 12");
}

TEST(AnsiText, ColoursFromAttributesDownToTheCursorRow) {
    host::TextScreen s = BlankScreen();
    Put(s, 0, 0, "plain", 0x07);
    // The low four bits are the text colour, the next three the background, and the top bit is
    // blinking. The PC counts blue as 1 and red as 4 where ANSI has them the other way round, so
    // background 1 becomes 44 and background 4 becomes 41. 8Ch gives 91 for light red, 40 for
    // black and 5 for blinking.
    Put(s, 1, 0, "AB", 0x1F);  // bright white on blue
    Put(s, 1, 2, "C", 0x4E);   // yellow on red
    Put(s, 1, 3, "D", 0x8C);   // blinking light red on black
    Put(s, 5, 0, "below the cursor", 0x07);
    // The output ends with the cursor's row. Row 2 is blank and gives a bare newline, and the text
    // in row 5 must not appear at all.
    s.cursorRow = 2;
    const std::string text = host::AnsiText(s);
    EXPECT_EQ(text,
              "\x1b[0mplain\n"
              "\x1b[0;97;44mAB\x1b[0;93;41mC\x1b[0;91;40;5mD\x1b[0m\n"
              "\n");
    // A blue background at the end of a row still shows.
    host::TextScreen t = BlankScreen();
    Put(t, 0, 78, "  ", 0x10);
    t.cursorRow = 0;
    // The blanks with a blue background count as something to show, so they are kept, and so are
    // the 78 plain ones before them. The colour is reset before the newline, or it could run on
    // into whatever the terminal prints next.
    EXPECT_EQ(host::AnsiText(t), "\x1b[0m" + std::string(78, ' ') + "\x1b[0;30;44m  \x1b[0m\n");
}

TEST(LineEndings, DosPairsBecomeNewlinesEvenWhenSplit) {
    host::LineEndings e;
    // A carriage return at the end of a piece can't be judged until the next piece arrives, so it
    // is held back. The second call starts with a newline, and the pair becomes that one newline.
    // A return followed by anything else, as in "c\rd", stays. Finish gives back one that is still
    // held when the text ends.
    EXPECT_EQ(e.Convert("a\r\nb\r"), "a\nb");
    EXPECT_EQ(e.Convert("\nc\rd"), "\nc\rd");
    EXPECT_EQ(e.Convert("\r"), "");
    EXPECT_EQ(e.Finish(), "\r");
}

// --- keys ---

TEST(KeyMap, SdlKeysBecomePcScanCodesAndBiosCharacters) {
    struct Case {
        SDL_Scancode key;
        Uint16 mod;
        uint8_t scan;
        uint8_t character;
    };
    // The scan code stays the same under the modifiers and the character changes. Shift undoes
    // Caps Lock and also Num Lock, Ctrl with C gives 3, and Alt gives no character. Keys without a
    // character, such as the arrows and F1, have 0.
    const Case cases[] = {
        {SDL_SCANCODE_UP, KMOD_NONE, 0x48, 0},
        {SDL_SCANCODE_DOWN, KMOD_NONE, 0x50, 0},
        {SDL_SCANCODE_KP_8, KMOD_NONE, 0x48, 0},  // keypad as cursor keys
        {SDL_SCANCODE_KP_2, KMOD_NONE, 0x50, 0},
        {SDL_SCANCODE_KP_8, KMOD_NUM, 0x48, '8'},  // Num Lock: the digit, same scan code
        {SDL_SCANCODE_KP_2, KMOD_NUM, 0x50, '2'},
        {SDL_SCANCODE_KP_2, KMOD_NUM | KMOD_LSHIFT, 0x50, 0},
        {SDL_SCANCODE_ESCAPE, KMOD_NONE, 0x01, 0x1B},
        {SDL_SCANCODE_RETURN, KMOD_NONE, 0x1C, '\r'},
        {SDL_SCANCODE_SPACE, KMOD_NONE, 0x39, ' '},
        {SDL_SCANCODE_G, KMOD_NONE, 0x22, 'g'},
        {SDL_SCANCODE_B, KMOD_LSHIFT, 0x30, 'B'},
        {SDL_SCANCODE_N, KMOD_CAPS, 0x31, 'N'},
        {SDL_SCANCODE_N, KMOD_CAPS | KMOD_RSHIFT, 0x31, 'n'},
        {SDL_SCANCODE_C, KMOD_LCTRL, 0x2E, 3},
        {SDL_SCANCODE_X, KMOD_LALT, 0x2D, 0},
        {SDL_SCANCODE_1, KMOD_LSHIFT, 0x02, '!'},
        {SDL_SCANCODE_0, KMOD_NONE, 0x0B, '0'},
        {SDL_SCANCODE_F1, KMOD_NONE, 0x3B, 0},
    };
    for (const auto& c : cases) {
        const auto k = host::PcKeyFor(c.key, c.mod);
        ASSERT_TRUE(k.has_value()) << SDL_GetScancodeName(c.key);
        EXPECT_EQ(k->scanCode, c.scan) << SDL_GetScancodeName(c.key) << " mod " << c.mod;
        EXPECT_EQ(k->character, c.character) << SDL_GetScancodeName(c.key) << " mod " << c.mod;
    }
    // A key the PC keyboard does not have gives no value at all, which is different from a key
    // whose character is 0.
    EXPECT_FALSE(host::PcKeyFor(SDL_SCANCODE_AUDIOPLAY, KMOD_NONE).has_value());
}

// The web page names keys by KeyboardEvent.code; each name must reach the PC as the same key the
// live window's SDL scan code does, under every modifier.
TEST(KeyMap, BrowserKeyCodesAreTheSameKeysAsSdlScanCodes) {
    struct Pair {
        const char* code;
        SDL_Scancode key;
    };
    const Pair pairs[] = {
        {"KeyA", SDL_SCANCODE_A},
        {"KeyZ", SDL_SCANCODE_Z},
        {"KeyN", SDL_SCANCODE_N},
        {"Digit1", SDL_SCANCODE_1},
        {"Digit9", SDL_SCANCODE_9},
        {"Digit0", SDL_SCANCODE_0},
        {"Enter", SDL_SCANCODE_RETURN},
        {"Escape", SDL_SCANCODE_ESCAPE},
        {"Backspace", SDL_SCANCODE_BACKSPACE},
        {"Tab", SDL_SCANCODE_TAB},
        {"Space", SDL_SCANCODE_SPACE},
        {"Minus", SDL_SCANCODE_MINUS},
        {"Equal", SDL_SCANCODE_EQUALS},
        {"BracketLeft", SDL_SCANCODE_LEFTBRACKET},
        {"BracketRight", SDL_SCANCODE_RIGHTBRACKET},
        {"Backslash", SDL_SCANCODE_BACKSLASH},
        {"Semicolon", SDL_SCANCODE_SEMICOLON},
        {"Quote", SDL_SCANCODE_APOSTROPHE},
        {"Backquote", SDL_SCANCODE_GRAVE},
        {"Comma", SDL_SCANCODE_COMMA},
        {"Period", SDL_SCANCODE_PERIOD},
        {"Slash", SDL_SCANCODE_SLASH},
        {"IntlBackslash", SDL_SCANCODE_NONUSBACKSLASH},
        {"F1", SDL_SCANCODE_F1},
        {"F10", SDL_SCANCODE_F10},
        {"F12", SDL_SCANCODE_F12},
        {"Insert", SDL_SCANCODE_INSERT},
        {"Delete", SDL_SCANCODE_DELETE},
        {"Home", SDL_SCANCODE_HOME},
        {"End", SDL_SCANCODE_END},
        {"PageUp", SDL_SCANCODE_PAGEUP},
        {"PageDown", SDL_SCANCODE_PAGEDOWN},
        {"ArrowUp", SDL_SCANCODE_UP},
        {"ArrowDown", SDL_SCANCODE_DOWN},
        {"ArrowLeft", SDL_SCANCODE_LEFT},
        {"ArrowRight", SDL_SCANCODE_RIGHT},
        {"Numpad0", SDL_SCANCODE_KP_0},
        {"Numpad2", SDL_SCANCODE_KP_2},
        {"Numpad8", SDL_SCANCODE_KP_8},
        {"Numpad9", SDL_SCANCODE_KP_9},
        {"NumpadDecimal", SDL_SCANCODE_KP_PERIOD},
        {"NumpadEnter", SDL_SCANCODE_KP_ENTER},
        {"NumpadAdd", SDL_SCANCODE_KP_PLUS},
        {"NumpadSubtract", SDL_SCANCODE_KP_MINUS},
        {"NumpadMultiply", SDL_SCANCODE_KP_MULTIPLY},
        {"NumpadDivide", SDL_SCANCODE_KP_DIVIDE},
    };
    // One state of the modifier keys in two notations: the flags the web page passes and the SDL
    // ones. SDL tells left from right and the page's flags do not, so the rows mix both sides.
    struct Modifiers {
        unsigned page;
        Uint16 sdl;
    };
    const Modifiers modifiers[] = {
        {0, KMOD_NONE},
        {host::mod::kShift, KMOD_LSHIFT},
        {host::mod::kCtrl, KMOD_RCTRL},
        {host::mod::kAlt, KMOD_LALT},
        {host::mod::kCapsLock, KMOD_CAPS},
        {host::mod::kNumLock, KMOD_NUM},
        {host::mod::kNumLock | host::mod::kShift, KMOD_NUM | KMOD_RSHIFT},
    };
    for (const auto& p : pairs) {
        // The web side works in two steps, from the name to a usage number and from there to the
        // PC key, while the window's side goes straight from the SDL scan code. A usage of 0 means
        // that the name is unknown.
        const int usage = host::web::UsageForDomCode(p.code);
        ASSERT_NE(usage, 0) << p.code;
        for (const auto& m : modifiers) {
            const auto page = host::PcKeyForUsage(usage, m.page);
            const auto live = host::PcKeyFor(p.key, m.sdl);
            // Checked with ASSERT because both values are used in the next lines, and an empty one
            // must not be.
            ASSERT_TRUE(page && live) << p.code;
            EXPECT_EQ(page->scanCode, live->scanCode) << p.code << " modifiers " << m.page;
            EXPECT_EQ(page->character, live->character) << p.code << " modifiers " << m.page;
        }
    }
    // Keys a PC keyboard of the time lacks, and names that only look like key names.
    for (const char* code : {"MetaLeft", "ContextMenu", "F13", "F0", "Key", "KeyAB", "Keya",
                             "Digit", "Digit10", "Numpad", "NumpadEqual", "", "ShiftLeft"}) {
        const int usage = host::web::UsageForDomCode(code);
        // A name may be turned down at either step: it has no usage number, or it has one that no
        // PC key answers to. Both count as "no key".
        EXPECT_FALSE(usage && host::PcKeyForUsage(usage, 0)) << '"' << code << '"';
    }
}

// --- whole runs ---

struct CaptureRun {
    // The code is what RunCapture returned, out is what the program under test printed, and err is
    // what the capture itself has to say, such as its summary.
    int code;
    std::string out;
    std::string err;
};

CaptureRun Capture(const std::vector<std::string>& args) {
    host::CaptureOptions o;
    std::string error;
    // EXPECT and not ASSERT, because ASSERT returns without a value and can't be used in a
    // function that has to return one.
    EXPECT_EQ(host::ParseCaptureArgs(args, o, &error), host::ParseResult::Run) << error;
    char* outBuf = nullptr;
    char* errBuf = nullptr;
    size_t outSize = 0, errSize = 0;
    // The streams collect their text in memory that the C library allocates. The pointers and
    // sizes are sure to be up to date only after a flush or close, so both streams are closed
    // before the strings are taken. Freeing the buffers is then the caller's task.
    std::FILE* out = open_memstream(&outBuf, &outSize);
    std::FILE* err = open_memstream(&errBuf, &errSize);
    CaptureRun r;
    r.code = host::RunCapture(o, out, err);
    std::fclose(out);
    std::fclose(err);
    r.out.assign(outBuf, outSize);
    r.err.assign(errBuf, errSize);
    std::free(outBuf);
    std::free(errBuf);
    return r;
}

TEST(CaptureRun, SameRunGivesTheSameFramesAndStopsAtTheLimit) {
    TempDir dir;
    const std::string out = dir.path().string();
    // The first run also writes PNGs and the second does not. Equal logs and equal sound therefore
    // show two things: that a run repeats exactly, and that taking pictures does not disturb it.
    const CaptureRun a = Capture({"--out", out, "--frames-log", "a.log", "--wav", "a.wav", "--png",
                                  "1,150-151", "--clean-env", "--max-frames", "200", "intro"});
    const CaptureRun b = Capture({"--out", out, "--frames-log", "b.log", "--wav", "b.wav",
                                  "--clean-env", "--max-frames", "200", "intro"});
    EXPECT_EQ(a.code, host::kStoppedExitCode);
    EXPECT_EQ(b.code, host::kStoppedExitCode);
    EXPECT_NE(a.err.find("stopped after 200 frames"), std::string::npos) << a.err;
    EXPECT_NE(a.err.find("200 frames,"), std::string::npos) << a.err;  // the summary

    const std::string logA = ReadAll(dir.path() / "a.log");
    EXPECT_EQ(logA, ReadAll(dir.path() / "b.log"));
    EXPECT_EQ(ReadAll(dir.path() / "a.wav"), ReadAll(dir.path() / "b.wav"));
    const auto lines = Lines(logA);
    ASSERT_EQ(lines.size(), 200u);
    for (size_t i = 0; i < lines.size(); ++i) {
        // Frames count from 1, so line i holds frame i + 1. The space is part of the prefix, or
        // "1" would also match the start of "10".
        const std::string prefix = std::to_string(i + 1) + " ";
        EXPECT_EQ(lines[i].substr(0, prefix.size()), prefix);
    }
    // The PNGs are the logged frames.
    EXPECT_TRUE(fs::exists(dir.path() / "frame-000001.png"));
    EXPECT_TRUE(fs::exists(dir.path() / "frame-000150.png"));
    EXPECT_TRUE(fs::exists(dir.path() / "frame-000151.png"));
    EXPECT_FALSE(fs::exists(dir.path() / "frame-000002.png"));
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_file(&image, (dir.path() / "frame-000150.png").c_str()));
    image.format = PNG_FORMAT_RGB;
    pc::Frame f;
    f.number = 150;
    f.width = static_cast<int>(image.width);
    f.height = static_cast<int>(image.height);
    f.rgb.resize(PNG_IMAGE_SIZE(image));
    ASSERT_TRUE(png_image_finish_read(&image, nullptr, f.rgb.data(), 0, nullptr));
    EXPECT_EQ(host::FrameLogLine(f), lines[149]);
    // The sound covers the run: 44,100 stereo 16-bit frames a second.
    const double seconds = 200 * 359200.0 / 25175000.0;
    EXPECT_NEAR(static_cast<double>(fs::file_size(dir.path() / "a.wav") - 44) / 4 / 44100, seconds,
                0.1);
    // Standard output arrives with host line endings.
    EXPECT_EQ(a.out.find('\r'), std::string::npos);
}

// What the command line sets reaches the machine: the environment, the Windows answer, the video
// memory speed.
TEST(CaptureRun, SettingsReachTheMachine) {
    TempDir dir;
    // Set in the test's own process, where a run without --clean-env must pick it up. The second
    // run must not see it, and the third must see the value given with --env even though the rest
    // of the environment is shut out.
    setenv("ULTRASND", "240,1,1,7,7", 1);
    const CaptureRun inherited = Capture({"--quiet", "--max-frames", "5", "intro"});
    const CaptureRun clean = Capture({"--quiet", "--max-frames", "5", "--clean-env", "intro"});
    const CaptureRun set = Capture(
        {"--quiet", "--max-frames", "5", "--clean-env", "--env", "ULTRASND=260,1,1,7,7", "intro"});
    // Taken away as soon as the three runs are over, before the checks, so that the runs further
    // down don't inherit a sound card.
    unsetenv("ULTRASND");
    EXPECT_NE(inherited.out.find("240h"), std::string::npos) << inherited.out;
    EXPECT_EQ(clean.out.find("Ultrasound at"), std::string::npos) << clean.out;
    EXPECT_NE(set.out.find("260h"), std::string::npos) << set.out;

    const CaptureRun windows = Capture({"--quiet", "--windows", "--max-frames", "500", "intro"});
    EXPECT_NE(windows.out.find("Only DOS, NURT!"), std::string::npos) << windows.out;

    // At 1 MB/s a picture copy takes longer than a frame, so the frames come out otherwise.
    const std::string out = dir.path().string();
    // Only the two logs matter here, so what Capture returns is not kept. A mode 13h picture is
    // 64,000 bytes, and at a million bytes a second copying one takes 64 ms, more than four frames
    // of 14.27 ms.
    Capture({"--quiet", "--out", out, "--frames-log", "fast.log", "--max-frames", "200", "intro"});
    Capture({"--quiet", "--out", out, "--frames-log", "slow.log", "--vram-mbps", "1",
             "--max-frames", "200", "intro"});
    EXPECT_NE(ReadAll(dir.path() / "fast.log"), ReadAll(dir.path() / "slow.log"));
}

TEST(CaptureRun, KeysReachTheProgramAndTheTextScreenIsDumped) {
    TempDir dir;
    // The reader gets its Escape at frame 60 and should end by itself with code 0. The limit of
    // 3000 frames is there so that the test still ends, with another code, if the key never
    // arrives.
    const CaptureRun r = Capture({"--out", dir.path().string(), "--keys", "60:Esc", "--text-dump",
                                  "screen.txt", "--quiet", "--max-frames", "3000", "reader"});
    EXPECT_EQ(r.code, 0) << "the reader should leave on its Escape: " << r.err;
    EXPECT_TRUE(r.err.empty()) << r.err;  // --quiet
    const auto lines = Lines(ReadAll(dir.path() / "screen.txt"));
    ASSERT_EQ(lines.size(), 26u);
    EXPECT_EQ(lines[25].substr(0, 7), "cursor ");
}

TEST(CaptureRun, VideoWithoutFfmpegFailsBeforeTheRun) {
    TempDir dir;
    // The value is copied into a string at once, because a later setenv may change or free what
    // getenv pointed to.
    const char* path = std::getenv("PATH");
    const std::string saved = path ? path : "";
    // The temporary directory is empty, so a search of this PATH finds no ffmpeg, whatever is
    // installed on the machine. PATH is put back right after the run and before any check, since
    // the tests below need it to find their tools.
    setenv("PATH", dir.path().c_str(), 1);
    const CaptureRun r = Capture(
        {"--out", dir.path().string(), "--video", "v.mp4", "--frames-log", "f.log", "intro"});
    setenv("PATH", saved.c_str(), 1);
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("ffmpeg"), std::string::npos) << r.err;
    // The lack of ffmpeg has to be noticed before the machine starts: even the frame log, which
    // does not need ffmpeg, must not have been made.
    EXPECT_FALSE(fs::exists(dir.path() / "f.log"));  // nothing ran
}

TEST(CaptureRun, VideoIsH264AtTheVgaFrameRateWithSound) {
    VORTANE_NEEDS(
        std::system("command -v ffmpeg >/dev/null 2>&1 && command -v ffprobe >/dev/null 2>&1") == 0,
        "ffmpeg");
    TempDir dir;
    const CaptureRun r = Capture({"--out", dir.path().string(), "--video", "v.mp4", "--quiet",
                                  "--max-frames", "70", "intro"});
    ASSERT_EQ(r.code, host::kStoppedExitCode) << r.err;
    const fs::path video = dir.path() / "v.mp4";
    ASSERT_TRUE(fs::exists(video));
    // While the run goes on, picture and sound are kept in files of their own, named after the
    // video. Once they have been joined, neither may be left behind.
    EXPECT_FALSE(fs::exists(dir.path() / "v.mp4.video.mp4"));  // temporary files removed
    EXPECT_FALSE(fs::exists(dir.path() / "v.mp4.audio.wav"));
    const std::string probe =
        "ffprobe -v error -show_entries stream=codec_name,width,height,"
        "r_frame_rate,nb_frames -of compact=p=0 " +
        video.string() + " > " + (dir.path() / "probe.txt").string();
    ASSERT_EQ(std::system(probe.c_str()), 0);
    const std::string info = ReadAll(dir.path() / "probe.txt");
    // The exact rate is 25,175,000 / 359,200 frames a second. Divided by 200 on both sides that is
    // 125875/1796, about 70.086. The fraction is checked rather than a rounded rate, with which
    // sound and picture would drift apart. 960x720 is the default size, as no --video-size is
    // given.
    EXPECT_NE(info.find("codec_name=h264|width=960|height=720|r_frame_rate=125875/1796"),
              std::string::npos)
        << info;
    EXPECT_NE(info.find("nb_frames=70"), std::string::npos) << info;
    EXPECT_NE(info.find("codec_name=aac"), std::string::npos) << info;
}

}  // namespace

namespace {

// Both programs are asked for, since the tests decode with one and read times and stream data with
// the other.
bool HaveFfmpeg() {
    return std::system("command -v ffmpeg >/dev/null 2>&1 && command -v ffprobe >/dev/null 2>&1") ==
           0;
}

// Decodes a video back to RGB24 through ffmpeg and hands each frame on; the frame count.
size_t DecodeVideo(const fs::path& video, host::Size size,
                   const std::function<void(size_t, const std::vector<uint8_t>&)>& each) {
    // The output is bare pixels with nothing between the frames, so size must be the video's exact
    // size, or the reads would cut across frames. With -nostdin, ffmpeg leaves the test's own
    // standard input alone.
    const std::string command =
        "ffmpeg -v error -nostdin -i '" + video.string() + "' -f rawvideo -pix_fmt rgb24 -";
    std::FILE* p = popen(command.c_str(), "r");
    if (!p) return 0;
    // One buffer serves for all frames, so a callback that wants to keep a picture has to copy it.
    // A read that comes up short ends the loop, and a piece of a frame at the end is neither
    // handed on nor counted.
    std::vector<uint8_t> frame(static_cast<size_t>(size.width) * size.height * 3);
    size_t count = 0;
    while (std::fread(frame.data(), 1, frame.size(), p) == frame.size()) each(count++, frame);
    pclose(p);
    return count;
}

// The frame under a picture of kx by ky blocks, one pixel a block; false unless every block is
// one colour.
bool FromBlocks(const std::vector<uint8_t>& picture, host::Size size, int kx, int ky,
                pc::Frame& f) {
    // 1600x1200 in blocks of 5 by 6 gives back 320x200. The size has to be a whole multiple of the
    // block, since the loop divides each position by it to find the pixel in the small frame.
    f.width = size.width / kx;
    f.height = size.height / ky;
    f.rgb.resize(static_cast<size_t>(f.width) * f.height * 3);
    for (int y = 0; y < size.height; ++y) {
        for (int x = 0; x < size.width; ++x) {
            const uint8_t* p = &picture[(static_cast<size_t>(y) * size.width + x) * 3];
            uint8_t* s = &f.rgb[(static_cast<size_t>(y / ky) * f.width + x / kx) * 3];
            // The scan runs row by row from the top left, so the first pixel met in a block is its
            // corner, which sets the colour that the others are compared with. For 5 by 6 blocks,
            // pixel (7, 8) is held against the one set at (5, 6). On a mismatch f is left partly
            // filled.
            if (x % kx == 0 && y % ky == 0) {
                std::memcpy(s, p, 3);
            } else if (std::memcmp(s, p, 3) != 0) {
                return false;
            }
        }
    }
    return true;
}

std::vector<uint8_t> ReadPngRgb(const fs::path& path, host::Size& size) {
    return testing_support::ReadPngRgb(path, size.width, size.height);
}

// The frame log's CRC of a frame rebuilt from blocks, for comparison with the log's line.
std::string LogLine(uint64_t number, pc::Frame f) {
    // The frame is taken by value, so setting the number does not touch the caller's copy.
    f.number = number;
    return host::FrameLogLine(f);
}

}  // namespace

TEST(CaptureRun, PicturesAt4x3AreExactBlockReplicasOfTheFrame) {
    TempDir dir;
    const CaptureRun r =
        Capture({"--out", dir.path().string(), "--quiet", "--clean-env", "--frames-log", "f.log",
                 "--png", "20,150", "--png-size", "4:3", "--max-frames", "150", "intro"});
    ASSERT_EQ(r.code, host::kStoppedExitCode) << r.err;
    const auto log = Lines(ReadAll(dir.path() / "f.log"));
    ASSERT_EQ(log.size(), 150u);
    // Frame 150 has to be in mode 13h, or the blocks of 5 by 6 below would not apply. Checking it
    // first tells a change in the intro's timing from a fault in the scaling.
    ASSERT_NE(log[149].find(" 320x200 "), std::string::npos);
    host::Size size;
    const auto picture = ReadPngRgb(dir.path() / "frame-000150.png", size);
    ASSERT_EQ(size, host::kFourByThree);
    pc::Frame f;
    ASSERT_TRUE(FromBlocks(picture, size, 5, 6, f));
    EXPECT_EQ(LogLine(150, f), log[149]);
    // The text mode is 1600x1200 too, by sharp scaling.
    ASSERT_NE(log[19].find(" 720x400 "), std::string::npos);
    // 720 does not go into 1600 a whole number of times, so this picture has no equal blocks to
    // undo. The test asks only that it can be read and has the right size.
    EXPECT_FALSE(ReadPngRgb(dir.path() / "frame-000020.png", size).empty());
    EXPECT_EQ(size, host::kFourByThree);
}

TEST(CaptureRun, LosslessVideoAt4x3DecodesBackToTheFrameLog) {
    VORTANE_NEEDS(HaveFfmpeg(), "ffmpeg");
    TempDir dir;
    const CaptureRun r = Capture({"--out", dir.path().string(), "--quiet", "--clean-env",
                                  "--frames-log", "f.log", "--video", "v.mkv", "--video-codec",
                                  "ffv1", "--video-size", "4:3", "--max-frames", "160", "intro"});
    ASSERT_EQ(r.code, host::kStoppedExitCode) << r.err;
    EXPECT_FALSE(fs::exists(dir.path() / "v.mkv.video.mkv"));
    const auto log = Lines(ReadAll(dir.path() / "f.log"));
    ASSERT_EQ(log.size(), 160u);
    size_t graphics = 0;
    const size_t frames =
        DecodeVideo(dir.path() / "v.mkv", host::kFourByThree,
                    [&](size_t i, const std::vector<uint8_t>& picture) {
                        // The callback counts from 0 and so do the log's lines, so line i belongs
                        // to video frame i. Text frames are passed over, as they can't be taken
                        // back from blocks.
                        if (i >= log.size() || log[i].find(" 320x200 ") == std::string::npos) {
                            return;
                        }
                        pc::Frame f;
                        // A failing ASSERT leaves only this callback, so the decoding goes on and
                        // the later frames are still compared.
                        ASSERT_TRUE(FromBlocks(picture, host::kFourByThree, 5, 6, f)) << i + 1;
                        EXPECT_EQ(LogLine(i + 1, f), log[i]);
                        ++graphics;
                    });
    EXPECT_EQ(frames, 160u);
    // Makes sure that enough frames were really compared. If the log never showed mode 13h, the
    // callback would return early each time and nothing would fail.
    EXPECT_GT(graphics, 90u);
    // Matroska, with the sound as FLAC, at the VGA's rate.
    const std::string probe =
        "ffprobe -v error -show_entries stream=codec_name,r_frame_rate "
        "-show_entries format=format_name -of compact=p=0 '" +
        (dir.path() / "v.mkv").string() + "' > '" + (dir.path() / "probe.txt").string() + "'";
    ASSERT_EQ(std::system(probe.c_str()), 0);
    const std::string info = ReadAll(dir.path() / "probe.txt");
    EXPECT_NE(info.find("codec_name=ffv1"), std::string::npos) << info;
    EXPECT_NE(info.find("codec_name=flac"), std::string::npos) << info;
    EXPECT_NE(info.find("matroska"), std::string::npos) << info;
}

// The mode's own PNGs: mode 13h indexed by the DAC with all its 256 colours, the text mode with
// the few it shows, each with its pixel's shape on a 4:3 monitor and each decoding to the frame
// the log has.
TEST(CaptureRun, OwnSizePngsArePalettedWithThePixelShape) {
    TempDir dir;
    const CaptureRun r =
        Capture({"--out", dir.path().string(), "--quiet", "--clean-env", "--frames-log", "f.log",
                 "--png", "20,150", "--max-frames", "150", "intro"});
    ASSERT_EQ(r.code, host::kStoppedExitCode) << r.err;
    const auto log = Lines(ReadAll(dir.path() / "f.log"));
    ASSERT_EQ(log.size(), 150u);
    // The pHYs numbers are the pixel's shape turned round: 5 wide by 6 tall gives 6 and 5, and 20
    // by 27 gives 27 and 20. The depth is an upper limit, and -1 leaves the palette's size open,
    // because a text frame may show fewer than the 16 colours that 4 bits can hold.
    const struct {
        uint64_t frame;
        const char* mode;
        int depth, entries;
        png_uint_32 xPerUnit, yPerUnit;
    } cases[] = {
        {150, " 320x200 ", 8, 256, 6, 5},
        {20, " 720x400 ", 4, -1, 27, 20},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.frame);
        ASSERT_NE(log[c.frame - 1].find(c.mode), std::string::npos);
        char name[32];
        std::snprintf(name, sizeof name, "frame-%06llu.png",
                      static_cast<unsigned long long>(c.frame));
        const PngHeader header = ReadPngHeader(dir.path() / name);
        EXPECT_EQ(header.colourType, PNG_COLOR_TYPE_PALETTE);
        EXPECT_LE(header.depth, c.depth);
        if (c.entries > 0) {
            EXPECT_EQ(header.paletteEntries, c.entries);
        }
        EXPECT_EQ(header.xPerUnit, c.xPerUnit);
        EXPECT_EQ(header.yPerUnit, c.yPerUnit);
        pc::Frame f;
        // Reading the PNG fills in the frame's width and height as well, so together with the
        // number the frame has all that its log line is made from.
        f.rgb = testing_support::ReadPngRgb(dir.path() / name, f.width, f.height);
        EXPECT_EQ(LogLine(c.frame, f), log[c.frame - 1]);
    }
}

// Where the picture's size is not a whole multiple of the mode along an axis, it is our
// scaler's, byte for byte, whichever part of the work ffmpeg's filters do: a text frame and a
// mode 13h frame at sizes whole along one axis, the other, or neither; in a frame of another
// shape, the 4:3 picture centred on black unless stretched.
TEST(CaptureRun, LosslessVideoFramesAreTheScalersPictures) {
    if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    // The picture is the largest 4:3 area that fits, placed in the middle. In 960x600 the height
    // allows 800 across, which leaves (960 - 800) / 2 = 80 on each side. In 640x600 the width
    // allows 480 down, which leaves 60 above and below. With "stretch" it fills the video.
    const struct {
        host::Size video;
        const char* aspect;
        host::Rect picture;
    } cases[] = {
        {{960, 720}, "4:3", {0, 0, 960, 720}},
        {host::kFourByThree, "4:3", {0, 0, 1600, 1200}},
        {{800, 600}, "4:3", {0, 0, 800, 600}},
        {{960, 600}, "4:3", {80, 0, 800, 600}},  // wider: black left and right
        {{640, 600}, "4:3", {0, 60, 640, 480}},  // taller: black above and below
        {{960, 600}, "stretch", {0, 0, 960, 600}},
    };
    for (const auto& c : cases) {
        const std::string size =
            std::to_string(c.video.width) + "x" + std::to_string(c.video.height);
        SCOPED_TRACE(size + " " + c.aspect);
        TempDir dir;
        const CaptureRun r =
            Capture({"--out", dir.path().string(), "--quiet", "--clean-env", "--png", "20,150",
                     "--video", "v.mkv", "--video-codec", "ffv1", "--video-size", size,
                     "--video-aspect", c.aspect, "--max-frames", "150", "intro"});
        ASSERT_EQ(r.code, host::kStoppedExitCode) << r.err;
        // The first entry is for the text frame 20, the second for the mode 13h frame 150.
        std::vector<uint8_t> expected[2];
        for (int i = 0; i < 2; ++i) {
            host::Size own;
            // The PNGs are written at the frame's own size, so they serve as the exact source: the
            // test scales them itself and needs no picture from the video side.
            const auto rgb =
                ReadPngRgb(dir.path() / (i == 0 ? "frame-000020.png" : "frame-000150.png"), own);
            ASSERT_EQ(own, i == 0 ? (host::Size{720, 400}) : (host::Size{320, 200}));
            std::vector<uint8_t> picture;
            host::Scaler().Scale(rgb.data(), own, {c.picture.w, c.picture.h}, picture);
            // Filled with zeros, which is black, so whatever the rows copied below don't cover is
            // the border the video must show.
            expected[i].assign(static_cast<size_t>(c.video.width) * c.video.height * 3, 0);
            for (int y = 0; y < c.picture.h; ++y) {
                // The place of the row's first pixel in the video, counted in pixels and
                // multiplied by 3 when used. With the picture at x = 80 in a 960-pixel video, row
                // 2 starts at 2 * 960 + 80 = 2000.
                const size_t at =
                    static_cast<size_t>(c.picture.y + y) * c.video.width + c.picture.x;
                const size_t row = static_cast<size_t>(c.picture.w) * 3;
                std::memcpy(&expected[i][at * 3], &picture[y * row], row);
            }
        }
        size_t checked = 0;
        const size_t frames = DecodeVideo(
            dir.path() / "v.mkv", c.video, [&](size_t i, const std::vector<uint8_t>& p) {
                if (i != 19 && i != 149) return;
                EXPECT_TRUE(p == expected[i == 19 ? 0 : 1]) << "frame " << i + 1;
                ++checked;
            });
        EXPECT_EQ(frames, 150u);
        // The comparison sits in a callback that returns at once for other frames, so this shows
        // that both frames were really reached.
        EXPECT_EQ(checked, 2u);
    }
}

TEST(CaptureRun, SixtyFramesASecondAreWhatA60HzDisplayShows) {
    VORTANE_NEEDS(HaveFfmpeg(), "ffmpeg");
    TempDir dir;
    const CaptureRun r = Capture({"--out",          dir.path().string(),
                                  "--quiet",        "--clean-env",
                                  "--env",          "ULTRASND=220,1,1,5,5",
                                  "--frames-log",   "f.log",
                                  "--wav",          "a.wav",
                                  "--video",        "v.mkv",
                                  "--video-codec",  "ffv1",
                                  "--video-size",   "640x400",
                                  "--video-aspect", "stretch",  // mode 13h by 2x2 blocks
                                  "--video-rate",   "60",
                                  "--max-frames",   "200",
                                  "intro"});
    ASSERT_EQ(r.code, host::kStoppedExitCode) << r.err;
    const auto log = Lines(ReadAll(dir.path() / "f.log"));
    ASSERT_EQ(log.size(), 200u);
    size_t checked = 0;
    const size_t frames = DecodeVideo(
        dir.path() / "v.mkv", {640, 400}, [&](size_t j, const std::vector<uint8_t>& picture) {
            // Video frame j, at j / 60 s after the first frame, shows the newest frame whole by
            // then: one in seven of the machine's frames is left out.
            const uint64_t n = j * 25'175'000 / (359'200 * 60) + 1;
            // The division cuts down to whole frames and 1 is added because frames count from 1.
            // Video frame 5 shows machine frame 6 and video frame 6 shows frame 8, so frame 7 is
            // left out. The last, j = 171, shows frame 200; j = 172 would ask for frame 201, which
            // does not exist, so the video must have 172 frames. The product needs 64 bits by
            // then.
            ASSERT_LE(n, log.size());
            if (log[n - 1].find(" 320x200 ") == std::string::npos) return;
            pc::Frame f;
            ASSERT_TRUE(FromBlocks(picture, {640, 400}, 2, 2, f)) << j;
            EXPECT_EQ(LogLine(n, f), log[n - 1]) << "video frame " << j;
            ++checked;
        });
    // 200 frames of 1/70.086 s make 2.85 s: 172 video frames at 60 a second.
    EXPECT_EQ(frames, 172u);
    EXPECT_GT(checked, 100u);
    // The sound is the run's own, sample for sample (FLAC is lossless).
    const std::string decode =
        "ffmpeg -v error -nostdin -y -i '" + (dir.path() / "v.mkv").string() +
        "' -map 0:a -f s16le -ac 2 -ar 44100 '" + (dir.path() / "b.raw").string() + "'";
    // Decoded to raw 16-bit stereo at 44,100 Hz, the layout of the WAV's data, so the two can be
    // compared byte for byte once the header is skipped.
    ASSERT_EQ(std::system(decode.c_str()), 0);
    const std::string wav = ReadAll(dir.path() / "a.wav");
    // At least a quarter of a second of sound, and the next check wants some of it not to be zero.
    // Otherwise two silent tracks would compare equal and say nothing about the tune.
    ASSERT_GT(wav.size(), 44u + 44100u);
    ASSERT_NE(wav.find_first_not_of('\0', 44), std::string::npos);  // the tune has begun
    EXPECT_TRUE(wav.substr(44) == ReadAll(dir.path() / "b.raw"));
}

namespace {

// A frame whose every pixel says which frame it is: no two frames of a run alike.
std::vector<uint8_t> NumberedFrame(int n, host::Size size) {
    std::vector<uint8_t> rgb(static_cast<size_t>(size.width) * size.height * 3);
    for (int y = 0; y < size.height; ++y) {
        for (int x = 0; x < size.width; ++x) {
            uint8_t* p = &rgb[(static_cast<size_t>(y) * size.width + x) * 3];
            // From one frame to the next red moves by 37, green by 11, and the blue of each 16x16
            // tile steps through 0, 100 and 200. The differences are large enough to survive
            // H.264, which lets the test below tell neighbouring frames apart. Pixel (20, 0) of
            // frame 1 has a blue of (1 + 0 + 1) % 3 * 100 = 200.
            p[0] = static_cast<uint8_t>(n * 37 + x);
            p[1] = static_cast<uint8_t>(n * 11 + y);
            p[2] = static_cast<uint8_t>(((x / 16 + y / 16 + n) % 3) * 100);
        }
    }
    return rgb;
}

// The presentation times of a video's frames, in seconds.
std::vector<double> FrameTimes(const fs::path& video, const fs::path& scratch) {
    const std::string probe =
        "ffprobe -v error -select_streams v:0 -show_entries packet=pts_time "
        "-of csv=p=0 '" +
        video.string() + "' > '" + scratch.string() + "'";
    std::vector<double> times;
    if (std::system(probe.c_str()) != 0) return times;
    for (const auto& line : Lines(ReadAll(scratch))) times.push_back(std::atof(line.c_str()));
    // Packets come in the order they are decoded, and H.264 may store a frame ahead of one that is
    // shown earlier. Sorting gives the order of showing. If the probe fails the list is empty, and
    // the caller's check of its length catches that.
    std::sort(times.begin(), times.end());
    return times;
}

}  // namespace

// The video is encoded in segments, several at once, split where the frame's size changes and
// where a segment is full, then joined: every frame comes back in its place, exact for FFV1,
// at the VGA's rate with no gap or overlap at the joins, and the sound beside it.
TEST(VideoSegments, JoinedFramesAreEveryFrameInOrderAtTheFrameRate) {
    VORTANE_NEEDS(HaveFfmpeg(), "ffmpeg");
    const host::Size text{720, 400}, graphics{320, 200};
    // Segments of 4 frames, three encoded at once: 23 frames make seven segments, of 4, 4, 2
    // (the size changes), 3, 4, 4 and 2. Repeats count as frames of their own.
    struct Step {
        host::Size size;
        int count;
        bool repeat;
    };
    // The repeats follow a written frame of the same size, so they lengthen the segment that is
    // open: the text part is 2 + 1 = 3 frames. The last ten graphics frames, 8 and 2 repeats,
    // split into 4, 4 and 2.
    const Step steps[] = {{graphics, 10, false},
                          {text, 2, false},
                          {text, 1, true},
                          {graphics, 8, false},
                          {graphics, 2, true}};
    const struct {
        host::VideoCodec codec;
        host::Size video;
        host::Rect picture;
        const char* file;
    } cases[] = {
        {host::VideoCodec::Ffv1, host::kFourByThree, {0, 0, 1600, 1200}, "v.mkv"},
        {host::VideoCodec::Ffv1, {960, 600}, {80, 0, 800, 600}, "v.mkv"},  // pillarboxed
        {host::VideoCodec::H264, {960, 720}, {0, 0, 960, 720}, "v.mp4"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " " + std::to_string(c.video.width));
        TempDir dir;
        host::VideoEncoder encoder;
        // Very small segments, so that 23 frames already give six joins, some from a full segment
        // and some from a change of size, with more segments than encoders to work on them.
        const host::VideoEncoder::Plan plan{.encoders = 3, .segmentFrames = 4, .threads = 2};
        std::string error;
        ASSERT_TRUE(encoder.Start(dir.path(), c.video, c.picture, c.codec,
                                  host::VideoEncoder::kFrameRate, &error, &plan))
            << error;
        // What each video frame must show: the frame scaled by our scaler, placed on black.
        std::vector<std::vector<uint8_t>> expected;
        int n = 0;
        for (const Step& step : steps) {
            for (int i = 0; i < step.count; ++i) {
                if (step.repeat) {
                    // Repeat sends the last frame again without its pixels, so what is expected is
                    // a copy of the entry before. The steps must not begin with a repeat, as there
                    // would be nothing to copy.
                    ASSERT_TRUE(encoder.Repeat());
                    expected.push_back(expected.back());
                    continue;
                }
                // The number goes up only for new frames, so each written frame has a picture of
                // its own, and one that is lost or out of place can't be mistaken for another.
                const auto rgb = NumberedFrame(n++, step.size);
                ASSERT_TRUE(encoder.Write(rgb.data(), step.size));
                std::vector<uint8_t> picture;
                host::Scaler().Scale(rgb.data(), step.size, {c.picture.w, c.picture.h}, picture);
                // Starts out as zeros, so the part beside the picture is black, which the
                // pillarboxed case needs.
                std::vector<uint8_t> frame(static_cast<size_t>(c.video.width) * c.video.height * 3);
                const size_t row = static_cast<size_t>(c.picture.w) * 3;
                for (int y = 0; y < c.picture.h; ++y) {
                    std::memcpy(&frame[((static_cast<size_t>(c.picture.y) + y) * c.video.width +
                                        c.picture.x) *
                                       3],
                                &picture[y * row], row);
                }
                expected.push_back(std::move(frame));
            }
        }
        // Closes the stream of frames and reports any encoder that failed. It comes before the
        // segments are counted and before Save, because the last segments are short and nothing
        // but the end of the stream completes them.
        ASSERT_TRUE(encoder.Finish(&error)) << error;
        EXPECT_EQ(encoder.segments(), 7u);
        // A second of silence beside the video.
        host::WavWriter wav;
        ASSERT_TRUE(wav.Open(dir.path() / "a.wav", 2, 44100, &error)) << error;
        // 44,100 frames of 4 zero bytes. The 23 video frames last only about 0.33 s, so the sound
        // is longer than the picture, and the count of frames below shows that this adds none. The
        // writer is closed before Save reads the file.
        const std::vector<uint8_t> silence(44100 * 4);
        ASSERT_TRUE(wav.Write(silence.data(), silence.size()));
        ASSERT_TRUE(wav.Close());
        const fs::path out = dir.path() / c.file;
        ASSERT_TRUE(encoder.Save(dir.path() / "a.wav", out, &error)) << error;

        const size_t frames =
            DecodeVideo(out, c.video, [&](size_t i, const std::vector<uint8_t>& p) {
                // Keeps a video with too many frames from reading past the list. The count after
                // the decoding reports such a video.
                if (i >= expected.size()) return;
                if (c.codec == host::VideoCodec::Ffv1) {
                    EXPECT_TRUE(p == expected[i]) << "frame " << i;
                    return;
                }
                // H.264 is lossy: each frame is far nearer its own picture than the next one's.
                auto distance = [&](const std::vector<uint8_t>& e) {
                    // The mean difference per byte, from 0 for equal pictures to 255. A frame must
                    // be within 6 of its own picture and at least four times as far from the next
                    // one, so a shift by one frame fails even though the codec is lossy.
                    double sum = 0;
                    for (size_t k = 0; k < p.size(); ++k) sum += std::abs(int(p[k]) - int(e[k]));
                    return sum / static_cast<double>(p.size());
                };
                const double own = distance(expected[i]);
                EXPECT_LT(own, 6.0) << "frame " << i;
                // The next picture is skipped when it is the same, as with repeats, because then
                // the distance to both is equal and the comparison could not hold.
                if (i + 1 < expected.size() && expected[i + 1] != expected[i]) {
                    EXPECT_LT(own * 4, distance(expected[i + 1])) << "frame " << i;
                }
            });
        EXPECT_EQ(frames, expected.size());
        const auto times = FrameTimes(out, dir.path() / "times.txt");
        ASSERT_EQ(times.size(), expected.size());
        for (size_t i = 0; i < times.size(); ++i) {
            // Frame i is due i * 14.27 ms after the first. The margin of 1.1 ms allows for
            // Matroska, which by default stores times in whole milliseconds. A frame lost or
            // doubled at a join would be off by a whole 14 ms.
            EXPECT_NEAR(times[i] - times[0], static_cast<double>(i) * 359200 / 25175000, 0.0011)
                << "frame " << i;
        }
        const std::string probe = "ffprobe -v error -show_entries stream=codec_type -of csv=p=0 '" +
                                  out.string() + "' > '" + (dir.path() / "s.txt").string() + "'";
        ASSERT_EQ(std::system(probe.c_str()), 0);
        // Exactly two streams, the video first. The files made for the single segments must not
        // show up as further streams.
        EXPECT_EQ(ReadAll(dir.path() / "s.txt"), "video\naudio\n");
    }
}

// An encoder that cannot write its file fails, and says so, at the end of the stream or before.
TEST(VideoSegments, AnEncoderThatCannotWriteFailsTheVideo) {
    VORTANE_NEEDS(HaveFfmpeg(), "ffmpeg");
    TempDir dir;
    host::VideoEncoder encoder;
    const host::VideoEncoder::Plan plan{.encoders = 2, .segmentFrames = 3, .threads = 1};
    std::string error;
    // The directory does not exist, yet Start is expected to succeed: the trouble comes up when an
    // encoder tries to open its file there.
    ASSERT_TRUE(encoder.Start(dir.path() / "missing", {640, 400}, {0, 0, 640, 400},
                              host::VideoCodec::Ffv1, host::VideoEncoder::kFrameRate, &error,
                              &plan));
    const auto rgb = NumberedFrame(0, {320, 200});
    bool taken = true;
    // How soon a Write is refused depends on when the failed encoder is noticed, so taken is not
    // checked, and the loop just stops at the first refusal. Whether that came early or not at
    // all, Finish has to return false with a message that names ffmpeg.
    for (int i = 0; i < 20 && taken; ++i) taken = encoder.Write(rgb.data(), {320, 200});
    EXPECT_FALSE(encoder.Finish(&error));
    EXPECT_NE(error.find("ffmpeg"), std::string::npos) << error;
}
