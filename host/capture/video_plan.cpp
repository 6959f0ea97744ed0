// The video's sizes and the sharing of its work: the size every mode fits in exactly, what leaves
// for ffmpeg for a frame, whether H.264 goes past level 5.2, and how many encoders of how many
// threads on segments of how many frames a video of a size gets.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "host/capture/video_encoder.h"

namespace host {

bool VideoEncoder::PastLevel52(Size video, double framesPerSecond) {
    const int64_t blocks =
        static_cast<int64_t>((video.width + 15) / 16) * ((video.height + 15) / 16);
    return blocks > 36'864 || static_cast<double>(blocks) * framesPerSecond > 2'073'600;
}

Size VideoEncoder::CommonSize(const std::vector<Size>& modes) {
    // Along each axis: the smallest multiple of the largest mode's size in which every mode's
    // pixels are either whole blocks or at least two wide, so that no pixel of the pattern is
    // more than half as wide again as another. The least common multiple would keep the blocks
    // even, at a cost: the intro's 2880x400 coded four times the pixels of 720x400 (456 against
    // 139 MB, 2 to 3 times real time against 9 to 10).
    auto axis = [&](int Size::*side) {
        int largest = 1;
        for (const Size& m : modes) largest = std::max(largest, m.*side);
        for (int common = largest;; common += largest) {
            bool fits = true;
            for (const Size& m : modes) {
                fits = fits && (common % (m.*side) == 0 || common >= 2 * (m.*side));
            }
            if (fits) return common;
        }
    };
    return {axis(&Size::width), axis(&Size::height)};
}

Size VideoEncoder::SentSize(Size frame, Size picture) {
    return {picture.width % frame.width == 0 ? frame.width : picture.width,
            picture.height % frame.height == 0 ? frame.height : picture.height};
}

VideoEncoder::Plan VideoEncoder::PlanFor(VideoCodec codec, Size video, int cores) {
    cores = std::max(1, cores);
    const int64_t pixels = static_cast<int64_t>(video.width) * video.height;
    if (codec == VideoCodec::H264 && pixels > 3'000'000) {
        // A 4K picture is coded no faster on 8 frame threads than on 4 (0.89 and 0.90 times
        // real time on the intro), but each thread holds frames of 9 MB: one encoder of at most
        // 4 threads keeps the memory near 400 MB on any machine.
        return {.encoders = 1, .segmentFrames = 0, .threads = std::min(cores, 4)};
    }
    if (codec == VideoCodec::H264) {
        // x264's frame threads leave most cores idle at this size (the intro's 960x720 at 6.5
        // times real time on 15 threads, 4 cores' worth of work); three encoders of a third of
        // the threads each fill them (9.4 to 11 times; two make 8.6). A segment starts with a
        // key frame: at 250 frames, x264's own longest distance between key frames, that costs
        // next to nothing (0.1 % more bytes on the intro).
        const int encoders = std::clamp(cores / 5, 1, 3);
        return {.encoders = encoders,
                .segmentFrames = encoders > 1 ? 250 : 0,
                .threads = (cores + encoders - 1) / encoders};
    }
    // FFV1 codes a frame's slices at once but one frame at a time, and one encoder keeps about
    // eight cores busy. A second encoder on segments of 512 frames gained 1 to 6 % (2.94 and 2.72
    // times real time against 2.90 and 2.56 at 1600x1200 on 15 cores) for twice the memory: each
    // holds 370 MB at that size, most of it a buffer ffmpeg fills when it starts, which is also
    // why short segments cost more than they share. So one encoder, split only where the size
    // changes, for pictures that large. A smaller one (2880x400, the intro's text screens and
    // mode 13h as even blocks) leaves most threads idle between frames: two encoders on segments of
    // 1000 frames took 0.63 of one encoder's time (median of pairs on a loaded 15-core machine,
    // 0.45 at best) and a third gave nothing more; the frames wait at their own size, so memory
    // stays as it was (243 against 248 MB).
    //
    // A picture the size of the intro's archive (720x400) codes in about 11 ms a frame on one
    // thread, and an encoder on several threads leaves them idle between frames: an encoder a
    // core, each on one thread, made the archive in 7.5 to 9.5 s where two encoders of 8 threads
    // on segments of 1000 frames took 11 to 13, and five of 3 threads 9.4 to 14 (a loaded
    // 15-core machine). Segments of 100 frames were as fast as 200 and halve the frames that
    // wait for the encoders (270 against 540 MB); each encoder holds about 50 MB of its own.
    if (codec == VideoCodec::Ffv1 && pixels <= 400'000 && cores >= 4) {
        return {.encoders = cores, .segmentFrames = 100, .threads = 1};
    }
    if (pixels <= 1'500'000 && cores >= 8) {
        return {.encoders = 2, .segmentFrames = 1000, .threads = (cores + 1) / 2};
    }
    return {.encoders = 1, .segmentFrames = 0, .threads = cores};
}

}  // namespace host
