// capture's command line: what to run and what to write, from one table of options.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/capture/video_encoder.h"
#include "host/frames/picture_layout.h"
#include "host/frames/scaler.h"
#include "host/keys/key_script.h"
#include "host/session/position.h"

namespace host {

// Frames first..last, both included.
struct FrameRange {
    uint64_t first;
    uint64_t last;
};

struct CaptureOptions {
    std::string program;             // "intro" or "reader"
    std::vector<std::string> words;  // the reader's command line
    std::filesystem::path outDir = ".";
    // The DOS current directory; empty: the current directory, or for the intro the executable's
    // folder when only that holds the module.
    std::filesystem::path dosDir;
    std::vector<FrameRange> pngFrames;
    Size pngSize{};  // 0x0: the mode's own size
    // 0x0: none; else the PNGs as a live window of this size shows the frame, by the window's
    // VORTANE_SCALING and VORTANE_ASPECT
    Size pngWindow{};
    Scaling windowScaling = Scaling::Sharp;
    Aspect windowAspect = Aspect::FourByThree;
    std::filesystem::path framesLog, wav, video, textDump;
    std::filesystem::path stems;  // a folder: one WAV for each card voice that sounds
    Size videoSize{960, 720};     // one size for the whole video, whatever the mode
    // --video-size native: the smallest size every mode of the run fills by whole blocks, its
    // pixels shaped for 4:3 (videoSize is then found before the run, from the run's modes)
    bool videoNative = false;
    VideoAspect videoAspect = VideoAspect::FourByThree;  // the picture's shape in it
    VideoCodec videoCodec = VideoCodec::H264;
    int videoRate = 0;  // video frames a second; 0: the VGA's own 70.086
    std::vector<ScriptedKey> keys;
    std::filesystem::path keysFile;  // --keys @FILE: an input no output may overwrite
    bool windows = false;
    bool cleanEnv = false;
    std::vector<std::pair<std::string, std::string>> env;
    int64_t vramBytesPerSecond = 0;  // 0: the machine's own
    uint64_t maxFrames = 0;          // 0: no limit
    double maxSeconds = 0;           // emulated seconds; 0: no limit
    bool quiet = false;              // no progress line and no summary
    // A segment of the run: from its first frame, up to its end (see position.h). The run still
    // starts at the beginning, headless until the segment; its frames keep their numbers.
    bool hasFrom = false, hasTo = false;
    RunPosition from, to;
    bool listChapters = false;  // print the run's chapter table and run nothing else
    // print the chapters as "M:SS name" lines, as a video's description lists them, and run
    // nothing else
    bool chapterList = false;

    bool WantsPng(uint64_t frame) const;
};

// "N", "N-M", comma-separated; frames count from 1.
bool ParseFrameList(std::string_view text, std::vector<FrameRange>& out, std::string* error);
// "4:3" (1600x1200) or "WxH", each from 1 to 16384.
bool ParsePictureSize(std::string_view text, Size& out);

enum class ParseResult { Run, Help, Version, Error };
// The command line after the program name of capture itself.
ParseResult ParseCaptureArgs(const std::vector<std::string>& args, CaptureOptions& options,
                             std::string* error);

extern const char* const kCaptureUsage;

}  // namespace host
