#include "host/capture/capture_sinks.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include "host/frames/frame_log.h"
#include "host/frames/picture_layout.h"
#include "host/frames/png_writer.h"
#include "host/frames/screenshot.h"

namespace host {

namespace {

constexpr int kWavRate = 44100;

bool Fail(std::string* error, const std::string& why) {
    if (error) *error = why;
    return false;
}

}  // namespace

std::filesystem::path UnderOut(const CaptureOptions& o, const std::filesystem::path& p) {
    return p.is_absolute() ? p : o.outDir / p;
}

// --- frame log ---

FrameLogSink::~FrameLogSink() {
    if (file_) std::fclose(file_);
}

bool FrameLogSink::Open(const std::filesystem::path& path, std::string* error) {
    file_ = std::fopen(path.c_str(), "w");
    return file_ || Fail(error, path.string() + ": " + std::strerror(errno));
}

void FrameLogSink::Frame(const pc::Frame& f) {
    std::fprintf(file_, "%s\n", FrameLogLine(f.number, f.width, f.height, crc_.Of(f)).c_str());
}

bool FrameLogSink::Close(std::string* error) {
    const bool closed = std::fclose(file_) == 0;
    file_ = nullptr;
    return closed || Fail(error, "cannot write the frame log");
}

// --- PNGs ---

bool PngSink::Frame(const pc::Frame& f, std::string* error) {
    char name[32];
    std::snprintf(name, sizeof name, "frame-%06llu.png", static_cast<unsigned long long>(f.number));
    const std::filesystem::path path = o_.outDir / name;
    if (o_.pngWindow.width != 0) {
        DrawWindow(f.rgb.data(), {f.width, f.height}, o_.pngWindow, o_.windowScaling,
                   o_.windowAspect, scaler_, scaled_);
        return WritePng(path, o_.pngWindow.width, o_.pngWindow.height, scaled_.data(), error);
    }
    if (o_.pngSize.width == 0) {
        return WritePng(path, f.width, f.height, f.rgb.data(), error, OwnSizePng(f));
    }
    scaler_.Scale(f.rgb.data(), {f.width, f.height}, o_.pngSize, scaled_);
    // The whole 4:3 screen in the picture: its pixels are as wide as 4:3 makes them.
    return WritePng(path, o_.pngSize.width, o_.pngSize.height, scaled_.data(), error,
                    {.pixel = FourByThreePixel(o_.pngSize.width, o_.pngSize.height)});
}

// --- video ---

VideoSink::~VideoSink() {
    RemoveTemporaries();
}

// The streams wait in a folder of this process's own under the temporary folder, made for the
// run: nothing beside the video is touched, whatever is there.
bool VideoSink::Open(std::string* error) {
    std::string pattern = (std::filesystem::temp_directory_path() / "capture-XXXXXX").string();
    if (!mkdtemp(pattern.data())) {
        return Fail(error, "cannot make a temporary folder in " +
                               std::filesystem::temp_directory_path().string() + ": " +
                               std::strerror(errno));
    }
    tempDir_ = pattern;
    audioTemp_ = tempDir_ / "audio.wav";
    if (!wav_.Open(audioTemp_, 2, kWavRate, error)) return false;
    const std::string rate = o_.videoRate ? std::to_string(o_.videoRate) : VideoEncoder::kFrameRate;
    const Rect picture = o_.videoNative ? Rect{0, 0, o_.videoSize.width, o_.videoSize.height}
                                        : VideoPictureRect(o_.videoSize, o_.videoAspect,
                                                           o_.videoCodec == VideoCodec::H264);
    if (o_.videoNative) {
        // Every mode as whole blocks of the one size, its pixels as wide as 4:3 makes them.
        const PixelShape pixel = FourByThreePixel(o_.videoSize.width, o_.videoSize.height);
        video_.SetPixelShape(pixel.width, pixel.height);
    }
    return video_.Start(tempDir_, o_.videoSize, picture, o_.videoCodec, rate, error);
}

// Every mode at one size: whole blocks where the size is a multiple of the mode's, sharp scaling
// otherwise (the encoder decides which part of that it leaves to ffmpeg).
bool VideoSink::Encode(const uint8_t* rgb, int width, int height, std::string* error) {
    return video_.Write(rgb, {width, height}) || Fail(error, "ffmpeg stopped taking frames");
}

bool VideoSink::Frame(const pc::Frame& f, int64_t t, std::string* error) {
    if (o_.videoRate == 0) return Encode(f.rgb.data(), f.width, f.height, error);
    // At another rate, the video frames are the refreshes of a display at that rate, the first
    // at the first frame: each shows the newest frame that was whole by its time.
    if (picker_.stats().emulated == 0) tickOrigin_ = t;
    const bool ok = TicksBefore(t, error);
    picker_.FrameFinished(f.number, t);
    held_ = f;
    heldTime_ = t;
    return ok;
}

bool VideoSink::TicksBefore(int64_t t, std::string* error) {
    const Rate rate{o_.videoRate, 1};
    for (int64_t tick; (tick = TickTime(rate, tickOrigin_, nextTick_)) < t; ++nextTick_) {
        const uint64_t shown = picker_.Refresh(tick);
        bool sent;
        if (shown != encodedFrame_) {
            sent = video_.Write(held_.rgb.data(), {held_.width, held_.height});
            encodedFrame_ = shown;
        } else {
            sent = video_.Repeat();
        }
        if (!sent) return Fail(error, "ffmpeg stopped taking frames");
    }
    return true;
}

bool VideoSink::Finish(bool failed, std::string* error) {
    std::string why, first;
    auto note = [&](const std::string& reason) {
        if (first.empty()) first = reason;
    };
    // The last frame stays on screen for one frame of its own.
    if (o_.videoRate && picker_.stats().emulated > 0 && !failed &&
        !TicksBefore(heldTime_ + TickTime(kVgaFrameRate, 0, 1), &why)) {
        note(why);
    }
    const bool encoded = video_.Finish(&why);
    const bool sound = wav_.Close();
    const bool anySound = wav_.dataBytes() > 0;
    const auto out = UnderOut(o_, o_.video);
    if (!encoded) {
        note(why);
    } else if (!sound) {
        note(wav_.problem());
    } else if (!video_.Save(anySound ? audioTemp_ : std::filesystem::path(), out, &why)) {
        note(why);
    }
    RemoveTemporaries();
    return first.empty() || Fail(error, first);
}

void VideoSink::RemoveTemporaries() {
    if (tempDir_.empty()) return;
    std::error_code ec;
    std::filesystem::remove_all(tempDir_, ec);
    tempDir_.clear();
}

}  // namespace host
