// links: host_live_lib host_lib intro_lib reader_lib pc_lib
// capture's command line: the options it fills, their defaults, and the lines it refuses.
#include <cstdlib>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "host/capture/capture.h"
#include "host/keys/key_script.h"

namespace {

host::ParseResult Parse(const std::vector<std::string>& args, host::CaptureOptions& o) {
    std::string error;
    return host::ParseCaptureArgs(args, o, &error);
}

TEST(CaptureCommandLine, GoodLinesFillTheOptions) {
    host::CaptureOptions o;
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
    ASSERT_EQ(o.pngFrames.size(), 3u);
    EXPECT_TRUE(o.WantsPng(1));
    EXPECT_FALSE(o.WantsPng(4));
    EXPECT_TRUE(o.WantsPng(6));
    EXPECT_TRUE(o.WantsPng(100));
    EXPECT_FALSE(o.WantsPng(8));
    EXPECT_EQ(o.framesLog, "f.log");
    EXPECT_EQ(o.wav, "a.wav");
    ASSERT_EQ(o.keys.size(), 3u);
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
    EXPECT_EQ(o.env[1].second, "");
    EXPECT_EQ(o.vramBytesPerSecond, 2'500'000);
    EXPECT_EQ(o.maxFrames, 500u);
    EXPECT_DOUBLE_EQ(o.maxSeconds, 1.5);
    EXPECT_TRUE(o.quiet);
    EXPECT_EQ(o.program, "reader");
    // Everything after the program name is the program's own command line.
    EXPECT_EQ(o.words, (std::vector<std::string>{"-BLIEP", "--png", "x"}));
}

TEST(CaptureCommandLine, ScriptsOfSeveralKeysOptionsPlayTogetherInFrameOrder) {
    // Each --keys is a script in order of its own; the second may go back before the first's
    // keys. Together they play each key at its frame, a frame's start before its retrace, keys
    // at one moment in the order the scripts gave them.
    host::CaptureOptions o;
    ASSERT_EQ(Parse({"--keys", "40:Down,40:B,60:Esc", "--keys", "10:Up,40:Left,40r:Enter", "--keys",
                     "60:Space", "reader"},
                    o),
              host::ParseResult::Run);
    std::vector<std::string> order;
    for (const host::ScriptedKey& k : o.keys) {
        order.push_back(std::to_string(k.frame) + (k.atRetrace ? "r:" : ":") +
                        host::KeyName(k.scanCode, k.character));
    }
    EXPECT_EQ(order, (std::vector<std::string>{"10:Up", "40:Down", "40:B", "40:Left", "40r:Enter",
                                               "60:Esc", "60:Space"}));
}

TEST(CaptureCommandLine, PictureAndVideoShapes) {
    host::CaptureOptions o;
    ASSERT_EQ(Parse({"--png-size", "4:3", "--video-size", "2880x2160", "--video-codec", "ffv1",
                     "--video-rate", "60", "intro"},
                    o),
              host::ParseResult::Run);
    EXPECT_EQ(o.pngSize, (host::Size{1600, 1200}));
    EXPECT_EQ(o.videoSize, (host::Size{2880, 2160}));
    EXPECT_EQ(o.videoCodec, host::VideoCodec::Ffv1);
    EXPECT_EQ(o.videoRate, 60);
    host::CaptureOptions p;
    ASSERT_EQ(Parse({"--png-size=1280x960", "--video-size=4:3", "--video-codec=ffv1",
                     "--video-size=961x721", "--video-rate=native", "reader"},
                    p),
              host::ParseResult::Run);  // odd sides are fine losslessly
    EXPECT_EQ(p.pngSize, (host::Size{1280, 960}));
    EXPECT_EQ(p.videoSize, (host::Size{961, 721}));
    EXPECT_EQ(p.videoRate, 0);
    // Window pictures take the live window's settings; a bad one stops the line.
    setenv("VORTANE_SCALING", "integer", 1);
    host::CaptureOptions w;
    ASSERT_EQ(Parse({"--png-window", "1920x1080", "intro"}, w), host::ParseResult::Run);
    EXPECT_EQ(w.pngWindow, (host::Size{1920, 1080}));
    EXPECT_EQ(w.windowScaling, host::Scaling::Integer);
    setenv("VORTANE_SCALING", "blurry", 1);
    host::CaptureOptions bad;
    EXPECT_EQ(Parse({"--png-window", "1920x1080", "intro"}, bad), host::ParseResult::Error);
    unsetenv("VORTANE_SCALING");
    host::CaptureOptions n;
    ASSERT_EQ(Parse({"--png-size", "4:3", "--png-size", "native", "intro"}, n),
              host::ParseResult::Run);
    EXPECT_EQ(n.pngSize, (host::Size{}));
    // Named video sizes, and the picture's shape in them.
    host::CaptureOptions k;
    ASSERT_EQ(Parse({"--video-size", "4k", "--video-aspect", "stretch", "intro"}, k),
              host::ParseResult::Run);
    EXPECT_EQ(k.videoSize, (host::Size{3840, 2160}));
    EXPECT_EQ(k.videoAspect, host::VideoAspect::Stretch);
    host::CaptureOptions hd;
    ASSERT_EQ(Parse({"--video-size=1080p", "intro"}, hd), host::ParseResult::Run);
    EXPECT_EQ(hd.videoSize, (host::Size{1920, 1080}));
    EXPECT_EQ(hd.videoAspect, host::VideoAspect::FourByThree);
}

TEST(CaptureCommandLine, DefaultsAndHelp) {
    host::CaptureOptions o;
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
    for (const auto& args : bad) {
        std::string joined;
        for (const auto& a : args) joined += a + " ";
        host::CaptureOptions o;
        std::string error;
        EXPECT_EQ(host::ParseCaptureArgs(args, o, &error), host::ParseResult::Error) << joined;
        EXPECT_FALSE(error.empty()) << joined;

        std::vector<std::string> storage = {"capture"};
        storage.insert(storage.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (auto& s : storage) argv.push_back(s.data());
        EXPECT_EQ(host::CaptureMain(static_cast<int>(argv.size()), argv.data()), 2) << joined;
    }
}

}  // namespace
