#include "host/capture/video_encoder.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

extern char** environ;

namespace host {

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

bool VideoEncoder::Start(const std::filesystem::path& path, int width, int height, VideoCodec codec,
                         const std::string& frameRate, std::string* error) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        if (error) *error = std::string("pipe: ") + std::strerror(errno);
        return false;
    }
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    std::vector<std::string> args = {"ffmpeg",        "-hide_banner", "-loglevel",   "error",
                                     "-nostdin",      "-y",           "-f",          "rawvideo",
                                     "-pixel_format", "rgb24",        "-video_size", size,
                                     "-framerate",    frameRate,      "-i",          "pipe:0"};
    if (codec == VideoCodec::Ffv1) {
        // RGB kept as RGB (no colour-space conversion), every frame a key frame: lossless, and
        // an archive can be cut anywhere.
        args.insert(args.end(), {"-c:v", "ffv1", "-level", "3", "-g", "1", "-pix_fmt", "bgr0", "-f",
                                 "matroska"});
    } else {
        args.insert(args.end(), {"-c:v", "libx264", "-preset", "veryfast", "-crf", "18", "-pix_fmt",
                                 "yuv420p", "-f", "mp4"});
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
    frameBytes_ = static_cast<size_t>(width) * height * 3;
    return true;
}

bool VideoEncoder::Write(const uint8_t* rgb) {
    if (pipe_ < 0) return false;
    size_t done = 0;
    while (done < frameBytes_) {
        const ssize_t n = write(pipe_, rgb + done, frameBytes_ - done);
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
