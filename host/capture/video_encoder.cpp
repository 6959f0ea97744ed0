#include "host/capture/video_encoder.h"

#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>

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
    return rc == 0 ? pid : -1;
}

int WaitChild(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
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
    if (pid_ >= 0) Finish(nullptr);
}

Size VideoEncoder::SentSize(Size frame, Size picture) {
    return {picture.width % frame.width == 0 ? frame.width : picture.width,
            picture.height % frame.height == 0 ? frame.height : picture.height};
}

bool VideoEncoder::Start(const std::filesystem::path& path, Size video, Rect place,
                         VideoCodec codec, const std::string& frameRate, std::string* error) {
    const Size picture{place.w, place.h};
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        if (error) *error = std::string("pipe: ") + std::strerror(errno);
        return false;
    }
    // A pipe of 1 MB rather than 64 KB: a frame goes across in one or two writes.
    fcntl(fds[1], F_SETPIPE_SZ, 1 << 20);
    const std::string threads = std::to_string(UsableCores());
    // Each frame is a PPM image with its own size, so a change of mode mid-video is a change of
    // size ffmpeg follows; the scale filter brings every size to the picture's, repeating pixels
    // (the ratios it meets are whole), and the pad filter centres the picture on black.
    const std::string w = std::to_string(picture.width), h = std::to_string(picture.height);
    // The scale filter makes the encoder's pixel format itself, named after it: left to
    // ffmpeg, the graph it builds again after a change of size converts on a path four times
    // slower.
    const std::string pixelFormat = codec == VideoCodec::Ffv1 ? "bgr0" : "yuv420p";
    std::string filter =
        "scale=" + w + ":" + h + ":flags=neighbor:threads=" + threads + ",format=" + pixelFormat;
    if (picture != video) {
        filter += ",pad=" + std::to_string(video.width) + ":" + std::to_string(video.height) + ":" +
                  std::to_string(place.x) + ":" + std::to_string(place.y) + ":black";
    }
    std::vector<std::string> args = {"ffmpeg",     "-hide_banner", "-loglevel", "error",
                                     "-nostdin",   "-y",           "-f",        "image2pipe",
                                     "-framerate", frameRate,      "-c:v",      "ppm",
                                     "-i",         "pipe:0",       "-vf",       filter};
    if (codec == VideoCodec::Ffv1) {
        // RGB kept as RGB (no colour-space conversion), every frame a key frame: lossless, and
        // an archive can be cut anywhere. Slices let the frame be coded on all cores at once;
        // the Golomb-Rice coder, with its runs of equal pixels, codes a picture of repeated
        // blocks in two thirds of the range coder's time.
        args.insert(args.end(),
                    {"-c:v", "ffv1", "-level", "3", "-g", "1", "-coder", "0", "-slices", "24",
                     "-threads", threads, "-pix_fmt", pixelFormat, "-f", "matroska"});
    } else {
        // A 4K picture is coded no faster on 8 frame threads than on 4 (0.89 and 0.90 times
        // real time on the intro), but each thread holds frames of 9 MB: at most 4 for pictures
        // over 3 million pixels keeps the encoder's memory near 400 MB on any machine.
        const int64_t pixels = static_cast<int64_t>(video.width) * video.height;
        const std::string x264Threads =
            std::to_string(pixels > 3'000'000 ? std::min(UsableCores(), 4) : UsableCores());
        // superfast without B-frames: at the same bit rate within 0.2 dB of PSNR of veryfast,
        // in under half its time, and a 4K picture holds a third less memory in the encoder.
        // At crf 21 it is as good as veryfast at crf 18 (45.6 against 45.3 dB on the intro)
        // for a quarter more bytes.
        args.insert(args.end(), {"-c:v", "libx264", "-preset", "superfast", "-bf", "0", "-crf",
                                 "21", "-threads", x264Threads, "-pix_fmt", pixelFormat, "-f", "mp4"});
    }
    args.push_back(path.string());
    pid_ = SpawnQuiet(args, fds[0]);
    close(fds[0]);
    if (pid_ < 0) {
        close(fds[1]);
        if (error) *error = "cannot start ffmpeg";
        return false;
    }
    pipe_ = fds[1];
    picture_ = picture;
    return true;
}

bool VideoEncoder::Write(const uint8_t* rgb, Size frame) {
    const Size sent = SentSize(frame, picture_);
    if (sent != frame) {
        scaler_.Scale(rgb, frame, sent, scaled_);
        rgb = scaled_.data();
    }
    const size_t pixels = static_cast<size_t>(sent.width) * sent.height * 3;
    // ffmpeg reads the pipe in blocks of 4096 bytes and looks for each image's header at the
    // start of a block's data; a header split across two blocks is read as a bad one (and
    // said on the terminal) before the next block mends it. A comment in the header brings
    // every image to a whole number of blocks, so each header lies at the start of a block.
    const std::string size =
        std::to_string(sent.width) + " " + std::to_string(sent.height) + "\n255\n";
    constexpr size_t kBlock = 4096;
    const size_t bare = 3 + 2 + size.size() + pixels;  // "P6\n", "#\n", the rest
    const size_t padding = (kBlock - bare % kBlock) % kBlock;
    const std::string header = "P6\n#" + std::string(padding, ' ') + "\n" + size;
    packet_.resize(header.size() + pixels);
    std::memcpy(packet_.data(), header.data(), header.size());
    std::memcpy(packet_.data() + header.size(), rgb, pixels);
    return Send(packet_.data(), packet_.size());
}

bool VideoEncoder::Repeat() {
    return !packet_.empty() && Send(packet_.data(), packet_.size());
}

bool VideoEncoder::Send(const uint8_t* data, size_t bytes) {
    if (pipe_ < 0) return false;
    size_t done = 0;
    while (done < bytes) {
        const ssize_t n = write(pipe_, data + done, bytes - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            close(pipe_);
            pipe_ = -1;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

bool VideoEncoder::Finish(std::string* error) {
    if (pipe_ >= 0) close(pipe_);
    pipe_ = -1;
    if (pid_ < 0) return false;
    const int code = WaitChild(pid_);
    pid_ = -1;
    if (code != 0) {
        if (error)
            *error = "ffmpeg failed encoding the video (exit code " + std::to_string(code) + ")";
        return false;
    }
    return true;
}

bool VideoEncoder::Mux(const std::filesystem::path& video, const std::filesystem::path& wav,
                       const std::filesystem::path& out, VideoCodec codec, std::string* error) {
    std::vector<std::string> args = {
        "ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-y",    "-i",   video.string(),
        "-i",     wav.string(),   "-map",      "0:v:0", "-map",     "1:a:0", "-c:v", "copy"};
    if (codec == VideoCodec::Ffv1) {
        args.insert(args.end(), {"-c:a", "flac", "-f", "matroska"});
    } else {
        args.insert(args.end(),
                    {"-c:a", "aac", "-b:a", "192k", "-movflags", "+faststart", "-f", "mp4"});
    }
    args.push_back(out.string());
    const pid_t pid = SpawnQuiet(args, -1);
    const int code = pid < 0 ? -1 : WaitChild(pid);
    if (code != 0) {
        if (error) *error = "ffmpeg failed adding the sound to " + out.string();
        return false;
    }
    return true;
}

}  // namespace host
