#include "host/capture/capture_sinks.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include "host/capture/wind_down.h"
#include "host/frames/frame_log.h"
#include "host/frames/picture_layout.h"
#include "host/frames/png_writer.h"
#include "host/frames/screenshot.h"
#include "host/session/signals.h"

namespace host {

namespace {

constexpr int kWavRate = 44100;

bool Fail(std::string* error, const std::string& why) {
    if (error) *error = why;
    return false;
}

}  // namespace

std::filesystem::path TemporaryFolder() {
    const char* tmpdir = std::getenv("TMPDIR");
    return tmpdir && *tmpdir ? std::filesystem::path(tmpdir) : std::filesystem::path("/tmp");
}

std::filesystem::path UnderOut(const CaptureOptions& o, const std::filesystem::path& p) {
    return p.is_absolute() ? p : o.outDir / p;
}

// --- frame log ---

// Lines go out in blocks of this many bytes (some 1,600 frames).
constexpr size_t kLogBlock = 64 * 1024;

FrameLogSink::~FrameLogSink() {
    if (fd_ >= 0) close(fd_);
}

bool FrameLogSink::Open(const std::filesystem::path& path, std::string* error) {
    path_ = path;
    // Without waiting: a fifo whose reader stops reading must not hold the run past a signal.
    fd_ = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NONBLOCK, 0666);
    return fd_ >= 0 || Fail(error, path.string() + ": " + std::strerror(errno));
}

bool FrameLogSink::Frame(const pc::Frame& f, std::string* error) {
    if (failed_) return false;
    pending_ += FrameLogLine(f.number, f.width, f.height, crc_.Of(f));
    pending_ += '\n';
    return pending_.size() < kLogBlock || Flush(error);
}

bool FrameLogSink::Flush(std::string* error) {
    size_t done = 0;
    while (done < pending_.size()) {
        const ssize_t n = write(fd_, pending_.data() + done, pending_.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN && !StopSignals::Requested()) {
            // A fifo that is full: wait for its reader, a signal ending the wait.
            pollfd p{fd_, POLLOUT, 0};
            poll(&p, 1, 100);
            continue;
        }
        if (n <= 0) {
            const int why = n < 0 ? errno : ENOSPC;
            // What went out of this block up to its last whole line stays; the rest goes.
            const size_t whole = pending_.rfind('\n', done == 0 ? 0 : done - 1);
            const size_t keep = done == 0 || whole == std::string::npos ? 0 : whole + 1;
            const off_t end = lseek(fd_, 0, SEEK_CUR);
            if (end >= 0 && keep < done) {
                if (ftruncate(fd_, end - static_cast<off_t>(done - keep)) != 0) {
                    // A file that cannot be cut keeps the part line; the reason below stands.
                }
            }
            failed_ = true;
            pending_.clear();
            return Fail(error,
                        "cannot write the frame log " + path_.string() + ": " + std::strerror(why));
        }
        done += static_cast<size_t>(n);
    }
    pending_.clear();
    return true;
}

bool FrameLogSink::Close(std::string* error) {
    std::string why;
    bool ok = failed_ ? false : Flush(&why);
    if (close(fd_) != 0 && ok) {
        ok = false;
        why = "cannot write the frame log " + path_.string() + ": " + std::strerror(errno);
    }
    fd_ = -1;
    return ok || (failed_ && why.empty()) || Fail(error, why);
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
    std::string pattern = (TemporaryFolder() / "capture-XXXXXX").string();
    if (!mkdtemp(pattern.data())) {
        return Fail(error, "cannot make a temporary folder in " + TemporaryFolder().string() +
                               ": " + std::strerror(errno));
    }
    tempDir_ = pattern;
    // A second signal ends the process during the wind-down: the folder goes with it.
    wind_down::SetFolder(tempDir_.c_str());
    wind_down::Arm();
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
        video_.SetExactPixels(true);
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
    wind_down::Disarm();
    wind_down::SetFolder(nullptr);
    std::error_code ec;
    std::filesystem::remove_all(tempDir_, ec);
    tempDir_.clear();
}

}  // namespace host
