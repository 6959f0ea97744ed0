// A video decoded back to its pictures through ffmpeg, for tests that compare them with the
// frames they came from, and what ffprobe reads from its streams.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "host/frames/scaler.h"
#include "tests/support/temp_dir.h"

namespace testing_support {

inline bool HaveFfmpeg() {
    return std::system("command -v ffmpeg >/dev/null 2>&1 && command -v ffprobe >/dev/null 2>&1") ==
           0;
}

// What `ffprobe -v error OPTIONS VIDEO` prints (the entries and the form are in `options`), by way
// of the file `scratch`; empty when ffprobe fails.
inline std::string Probe(const std::filesystem::path& video, const std::string& options,
                         const std::filesystem::path& scratch) {
    const std::string command =
        "ffprobe -v error " + options + " '" + video.string() + "' > '" + scratch.string() + "'";
    if (std::system(command.c_str()) != 0) return "";
    return ReadAll(scratch);
}

// Decodes a video back to RGB24 through ffmpeg and hands each frame on; the frame count.
inline size_t DecodeVideo(const std::filesystem::path& video, host::Size size,
                          const std::function<void(size_t, const std::vector<uint8_t>&)>& each) {
    const std::string command =
        "ffmpeg -v error -nostdin -i '" + video.string() + "' -f rawvideo -pix_fmt rgb24 -";
    std::FILE* p = popen(command.c_str(), "r");
    if (!p) return 0;
    std::vector<uint8_t> frame(static_cast<size_t>(size.width) * size.height * 3);
    size_t count = 0;
    while (std::fread(frame.data(), 1, frame.size(), p) == frame.size()) each(count++, frame);
    pclose(p);
    return count;
}

}  // namespace testing_support
