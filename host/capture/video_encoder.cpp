// The video's encoding: ffmpeg processes spawned and waited for, and the frames queued to the
// segments' encoders, each fed by a writer thread of its own.
#include "host/capture/video_encoder.h"

#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "host/capture/wind_down.h"

extern char** environ;

namespace host {

namespace {

// The cores this process may run on: ffmpeg's threads, one for each.
int UsableCores() {
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
    return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

}  // namespace

std::vector<std::string> ColourTags(VideoCodec codec) {
    // The frames are the VGA's colours as a PC monitor shows them: sRGB, whose primaries are
    // BT.709's and whose transfer is the sRGB curve. FFV1 keeps them as full-range RGB; H.264
    // carries them as BT.709 YUV in the video range (16 to 235), as HD video is.
    if (codec == VideoCodec::Ffv1) {
        return {"-colorspace", "rgb",          "-color_primaries", "bt709",
                "-color_trc",  "iec61966-2-1", "-color_range",     "pc"};
    }
    return {"-colorspace", "bt709",        "-color_primaries", "bt709",
            "-color_trc",  "iec61966-2-1", "-color_range",     "tv"};
}

pid_t SpawnQuiet(const std::vector<std::string>& args, int stdinFd) {
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (stdinFd >= 0) {
        posix_spawn_file_actions_adddup2(&actions, stdinFd, STDIN_FILENO);
    } else {
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    }
    // Our own standard output carries the program's output; the child's would mix into it.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    // A process group of its own: Ctrl+C at the terminal is ours to handle (we finish the files
    // and close the pipe), not a signal that cuts the encoder off mid-stream.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return -1;
    wind_down::AddChild(pid);
    return pid;
}

int WaitChild(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            wind_down::RemoveChild(pid);
            return -1;
        }
    }
    wind_down::RemoveChild(pid);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool VideoEncoder::Available() {
    const char* path = std::getenv("PATH");
    if (!path) return false;
    std::string dirs = path;
    size_t start = 0;
    while (start <= dirs.size()) {
        size_t end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        const std::string dir = end > start ? dirs.substr(start, end - start) : ".";
        if (access((dir + "/ffmpeg").c_str(), X_OK) == 0) return true;
        start = end + 1;
    }
    return false;
}

VideoEncoder::~VideoEncoder() {
    if (started_) Finish(nullptr);
}

bool VideoEncoder::Start(const std::filesystem::path& workDir, Size video, Rect place,
                         VideoCodec codec, const std::string& frameRate, std::string* error,
                         const Plan* plan) {
    if (started_) {
        if (error) *error = "the video encoder is already running";
        return false;
    }
    workDir_ = workDir;
    video_ = video;
    place_ = place;
    codec_ = codec;
    frameRate_ = frameRate;
    plan_ = plan ? *plan : PlanFor(codec, video, UsableCores());
    plan_.encoders = std::max(1, plan_.encoders);
    plan_.threads = std::max(1, plan_.threads);
    // Frames wait at their own size (192 KB for mode 13h): enough of them for the segments
    // encoded at once to be all but whole while the newest is filled, and a few for one encoder.
    constexpr size_t kOwnFrame = 320 * 200 * 3;
    budget_ = std::max<size_t>(32u << 20, static_cast<size_t>(plan_.encoders - 1) *
                                              std::max(plan_.segmentFrames, 0) * kOwnFrame);
    failed_ = false;
    problem_.clear();
    done_.clear();
    last_.reset();
    queuedBytes_ = 0;
    started_ = true;
    return true;
}

bool VideoEncoder::Open(Size frame) {
    // The oldest segments are closed: wait for them until there is room for one more encoder.
    while (static_cast<int>(running_.size()) >= plan_.encoders) {
        const bool ok = Reap(*running_.front());
        done_.push_back({running_.front()->file, running_.front()->frames});
        running_.pop_front();
        if (!ok) return false;
    }
    const Size picture{place_.w, place_.h};
    auto s = std::make_unique<Segment>();
    s->frame = frame;
    s->sent = SentSize(frame, picture);
    char name[32];
    std::snprintf(name, sizeof name, "segment-%05zu.%s", done_.size() + running_.size(),
                  codec_ == VideoCodec::Ffv1 ? "mkv" : "mp4");
    s->file = workDir_ / name;
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        problem_ = std::string("pipe: ") + std::strerror(errno);
        return false;
    }
    // A pipe of 1 MB rather than 64 KB: a frame goes across in one or two writes.
    fcntl(fds[1], F_SETPIPE_SZ, 1 << 20);
    const std::string threads = std::to_string(plan_.threads);
    // The scale filter brings the frame to the picture's size, repeating pixels (the ratios it
    // meets are whole), and the pad filter centres the picture on black. FFV1 takes planar RGB,
    // which the scale filter repeats in a third of the time it takes for packed pixels; for
    // H.264 the scale filter makes the encoder's format itself, named after it (left to ffmpeg,
    // the conversion goes a path four times slower).
    const std::string w = std::to_string(picture.width), h = std::to_string(picture.height);
    const std::string pixelFormat = codec_ == VideoCodec::Ffv1 ? "gbrp" : "yuv420p";
    std::string filter = codec_ == VideoCodec::Ffv1 ? "format=gbrp," : "";
    filter += "scale=" + w + ":" + h + ":flags=neighbor:threads=" + threads;
    // The conversion to YUV is the one the file is tagged with (ColourTags): left to itself the
    // scale filter would use BT.601's matrix, which a player showing untagged HD video as BT.709
    // decodes with the greens dulled and the reds shifted.
    if (codec_ == VideoCodec::H264) filter += ":out_color_matrix=bt709:out_range=tv";
    filter += ",format=" + pixelFormat;
    if (picture != video_) {
        filter += ",pad=" + std::to_string(video_.width) + ":" + std::to_string(video_.height) +
                  ":" + std::to_string(place_.x) + ":" + std::to_string(place_.y) + ":black";
    }
    // Matroska keeps the shape as the picture's display size, which players honour.
    if (pixelShape_.width > 0 && pixelShape_.height > 0) {
        // setsar rounds a ratio to terms of at most `max` (100 unless told): a shape of 140:27
        // would come out 83:16, no longer 4:3.
        filter += ",setsar=" + std::to_string(pixelShape_.width) + "/" +
                  std::to_string(pixelShape_.height) +
                  ":max=" + std::to_string(std::max(pixelShape_.width, pixelShape_.height));
    }
    // Raw frames of the segment's one size: nothing for ffmpeg to parse, no header to find.
    std::vector<std::string> args = {
        "ffmpeg",      "-hide_banner",
        "-loglevel",   "error",
        "-nostdin",    "-y",
        "-f",          "rawvideo",
        "-pix_fmt",    "rgb24",
        "-video_size", std::to_string(s->sent.width) + "x" + std::to_string(s->sent.height),
        "-framerate",  frameRate_,
        "-i",          "pipe:0",
        "-vf",         filter};
    if (codec_ == VideoCodec::Ffv1) {
        // RGB kept as RGB (no colour-space conversion), every frame a key frame: lossless, and
        // an archive can be cut anywhere. Slices let the frame be coded on several cores at
        // once (an encoder on one thread takes the fewest, 4, which also code smallest); the
        // Golomb-Rice coder, with its runs of equal pixels, codes a picture of repeated blocks
        // in two thirds of the range coder's time. The exact archive takes the range coder:
        // the intro at 720x400 is 139 MB rather than 217, for 1.3 times the processor time.
        const char* coder = exact_ ? "1" : "0";
        const char* slices = plan_.threads > 1 ? "24" : "4";
        args.insert(args.end(), {"-c:v", "ffv1", "-level", "3", "-g", "1", "-coder", coder,
                                 "-slices", slices, "-threads", threads, "-pix_fmt", pixelFormat});
    } else {
        // superfast without B-frames: at the same bit rate within 0.2 dB of PSNR of veryfast,
        // in under half its time, and a 4K picture holds a third less memory in the encoder.
        // At crf 21 it is as good as veryfast at crf 18 (45.6 against 45.3 dB on the intro)
        // for a quarter more bytes.
        args.insert(args.end(), {"-c:v", "libx264", "-preset", "superfast", "-bf", "0", "-crf",
                                 "21", "-threads", threads, "-pix_fmt", pixelFormat});
    }
    const std::vector<std::string> tags = ColourTags(codec_);
    args.insert(args.end(), tags.begin(), tags.end());
    args.insert(args.end(), {"-f", codec_ == VideoCodec::Ffv1 ? "matroska" : "mp4"});
    args.push_back(s->file.string());
    s->pid = SpawnQuiet(args, fds[0]);
    close(fds[0]);
    if (s->pid < 0) {
        close(fds[1]);
        problem_ = "cannot start ffmpeg";
        return false;
    }
    s->pipe = fds[1];
    Segment* raw = s.get();
    s->writer = std::thread([this, raw] { Feed(raw); });
    running_.push_back(std::move(s));
    return true;
}

void VideoEncoder::Feed(Segment* s) {
    Scaler scaler;
    std::vector<uint8_t> scaled;
    bool ok = true;
    for (;;) {
        Picture picture;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            changed_.wait(lock, [&] { return !s->queue.empty() || s->closed; });
            if (s->queue.empty()) break;
            picture = s->queue.front();
            ok = ok && !failed_;
        }
        if (ok) {
            const uint8_t* rgb = picture->data();
            if (s->sent != s->frame) {
                if (exact_) {
                    Scaler::Nearest(rgb, s->frame, s->sent, scaled);
                } else {
                    scaler.Scale(rgb, s->frame, s->sent, scaled);
                }
                rgb = scaled.data();
            }
            const size_t bytes = static_cast<size_t>(s->sent.width) * s->sent.height * 3;
            for (size_t done = 0; ok && done < bytes;) {
                const ssize_t n = write(s->pipe, rgb + done, bytes - done);
                if (n < 0 && errno == EINTR) continue;
                if (n <= 0) {
                    ok = false;
                } else {
                    done += static_cast<size_t>(n);
                }
            }
        }
        {
            std::lock_guard<std::mutex> lock(mutex_);
            s->queue.pop_front();
            queuedBytes_ -= picture->size();
            if (!ok) failed_ = true;
        }
        changed_.notify_all();
    }
    // The end of the stream: ffmpeg finishes the segment's file and exits.
    close(s->pipe);
    s->pipe = -1;
}

void VideoEncoder::Close(Segment& s) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        s.closed = true;
    }
    changed_.notify_all();
}

bool VideoEncoder::Reap(Segment& s) {
    Close(s);
    if (s.writer.joinable()) s.writer.join();
    const int code = WaitChild(s.pid);
    s.pid = -1;
    if (code != 0 && problem_.empty()) {
        problem_ = "ffmpeg failed encoding the video (exit code " + std::to_string(code) + ")";
    }
    return code == 0;
}

bool VideoEncoder::Write(const uint8_t* rgb, Size frame) {
    const size_t bytes = static_cast<size_t>(frame.width) * frame.height * 3;
    last_ = std::make_shared<const std::vector<uint8_t>>(rgb, rgb + bytes);
    lastSize_ = frame;
    return Push(last_, frame);
}

bool VideoEncoder::Repeat() {
    return last_ && Push(last_, lastSize_);
}

bool VideoEncoder::Push(Picture picture, Size frame) {
    if (!started_) return false;
    Segment* current =
        running_.empty() || running_.back()->closed ? nullptr : running_.back().get();
    if (!current || current->frame != frame ||
        (plan_.segmentFrames > 0 && current->frames >= plan_.segmentFrames)) {
        if (current) Close(*current);
        if (!Open(frame)) {
            std::lock_guard<std::mutex> lock(mutex_);
            failed_ = true;
            return false;
        }
        current = running_.back().get();
    }
    {
        std::unique_lock<std::mutex> lock(mutex_);
        // The machine waits while the encoders hold as much as they may; one frame always goes.
        changed_.wait(lock, [&] {
            return failed_ || queuedBytes_ == 0 || queuedBytes_ + picture->size() <= budget_;
        });
        if (failed_) return false;
        queuedBytes_ += picture->size();
        current->queue.push_back(std::move(picture));
        ++current->frames;
    }
    changed_.notify_all();
    return true;
}

bool VideoEncoder::Finish(std::string* error) {
    if (!started_) return false;
    bool ok = true;
    while (!running_.empty()) {
        if (!Reap(*running_.front())) ok = false;
        done_.push_back({running_.front()->file, running_.front()->frames});
        running_.pop_front();
    }
    started_ = false;
    last_.reset();
    if (ok && failed_) problem_ = "ffmpeg stopped taking frames";
    if (ok && !failed_ && done_.empty()) problem_ = "no frames to encode";
    if (!problem_.empty()) {
        if (error) *error = problem_;
        return false;
    }
    return true;
}

}  // namespace host
