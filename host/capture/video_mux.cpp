// The finished video: the encoded segments joined without coding them again, with the sound and
// the chapter marks beside them, made whole under a name of its own and then moved into place.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include "host/capture/output_paths.h"
#include "host/capture/video_encoder.h"
#include "host/capture/wind_down.h"

namespace host {

bool VideoEncoder::Save(const std::filesystem::path& wav, const std::filesystem::path& out,
                        std::string* error) {
    auto fail = [&](const std::string& why) {
        if (error) *error = why;
        return false;
    };
    if (done_.empty()) return fail("no video to save in " + out.string());
    // The file is made whole under a name of its own beside its place, then moved there: a full
    // disk or a stop leaves no broken video under the name asked for, and a video already there
    // stays until the new one is whole.
    const std::filesystem::path target = ResolvedPath(out);
    // (The name is built piece by piece: GCC 12 at -O3 warns, wrongly, of overlapping copies in
    // "." + name.)
    std::string name = ".";
    name += target.filename().string();
    name += ".part-XXXXXX";
    std::string part = (target.parent_path() / name).string();
    const int fd = mkstemp(part.data());
    if (fd < 0) return fail(out.string() + ": " + std::strerror(errno));
    const mode_t mask = umask(0);
    umask(mask);
    const bool shaped = fchmod(fd, 0666 & ~mask) == 0;
    close(fd);
    wind_down::SetPartial(part.c_str());
    std::string why;
    const bool made = shaped && Mux(wav, part, &why);
    std::error_code ec;
    if (made) std::filesystem::rename(part, target, ec);
    if (!made || ec) std::filesystem::remove(part);
    wind_down::SetPartial(nullptr);
    if (!made) {
        // Said of the file asked for: the part under its own name is gone.
        for (size_t at; (at = why.find(part)) != std::string::npos;)
            why.replace(at, part.size(), out.string());
        return fail(why.empty() ? out.string() + ": " + std::strerror(errno) : why);
    }
    return !ec || fail(out.string() + ": " + ec.message());
}

// ffmpeg's metadata file: one [CHAPTER] a chapter, in milliseconds, each ending where the next
// begins and the last at the video's end; '=', ';', '#', '\\' and line ends in a name escaped.
bool VideoEncoder::WriteChapters(const std::filesystem::path& path) const {
    int64_t frames = 0;
    for (const Done& d : done_) frames += d.frames;
    const double end = FrameSeconds(frames);
    std::ofstream file(path);
    file << ";FFMETADATA1\n";
    for (size_t i = 0; i < chapters_.size(); ++i) {
        const double next = i + 1 < chapters_.size() ? chapters_[i + 1].seconds : end;
        std::string title;
        for (char c : chapters_[i].name) {
            if (c == '=' || c == ';' || c == '#' || c == '\\' || c == '\n') title += '\\';
            title += c;
        }
        file << "[CHAPTER]\nTIMEBASE=1/1000\nSTART=" << std::llround(chapters_[i].seconds * 1000)
             << "\nEND=" << std::llround(next * 1000) << "\ntitle=" << title << "\n";
    }
    file.close();
    return static_cast<bool>(file);
}

double VideoEncoder::FrameSeconds(int64_t frames) const {
    const size_t slash = frameRate_.find('/');
    const double num = std::atof(frameRate_.substr(0, slash).c_str());
    const double den = slash == std::string::npos ? 1 : std::atof(frameRate_.c_str() + slash + 1);
    return static_cast<double>(frames) * den / num;
}

bool VideoEncoder::Mux(const std::filesystem::path& wav, const std::filesystem::path& out,
                       std::string* error) {
    auto fail = [&](const std::string& why) {
        if (error) *error = why;
        return false;
    };
    if (done_.size() == 1 && wav.empty() && chapters_.empty()) {
        std::error_code ec;
        std::filesystem::copy_file(done_[0].file, out,
                                   std::filesystem::copy_options::overwrite_existing, ec);
        return !ec || fail(out.string() + ": " + ec.message());
    }
    std::vector<std::string> args = {"ffmpeg", "-hide_banner", "-loglevel",
                                     "error",  "-nostdin",     "-y"};
    if (done_.size() == 1) {
        args.insert(args.end(), {"-i", done_[0].file.string()});
    } else {
        // ffmpeg's concat list: each segment with its exact length, so that each starts where
        // the one before ends, to the microsecond.
        const size_t slash = frameRate_.find('/');
        const double num = std::atof(frameRate_.substr(0, slash).c_str());
        const double den =
            slash == std::string::npos ? 1 : std::atof(frameRate_.c_str() + slash + 1);
        const std::filesystem::path list = workDir_ / "segments.ffconcat";
        std::ofstream file(list);
        file << "ffconcat version 1.0\n";
        for (const Done& d : done_) {
            std::string quoted;
            for (char c : d.file.string())
                quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
            char duration[32];
            std::snprintf(duration, sizeof duration, "%.6f",
                          static_cast<double>(d.frames) * den / num);
            file << "file '" << quoted << "'\nduration " << duration << "\n";
        }
        file.close();
        if (!file) return fail("cannot write " + list.string());
        args.insert(args.end(), {"-f", "concat", "-safe", "0", "-i", list.string()});
    }
    if (!wav.empty()) args.insert(args.end(), {"-i", wav.string()});
    if (!chapters_.empty()) {
        const std::filesystem::path list = workDir_ / "chapters.ffmeta";
        if (!WriteChapters(list)) return fail("cannot write " + list.string());
        args.insert(args.end(), {"-f", "ffmetadata", "-i", list.string()});
    }
    args.insert(args.end(), {"-map", "0:v:0"});
    if (!wav.empty()) args.insert(args.end(), {"-map", "1:a:0"});
    // The chapters from their own input; the segments' own (none) are not wanted.
    args.insert(args.end(), {"-map_chapters", chapters_.empty() ? "-1" : wav.empty() ? "1" : "2"});
    args.insert(args.end(), {"-c:v", "copy"});
    if (codec_ == VideoCodec::Ffv1) {
        if (!wav.empty()) args.insert(args.end(), {"-c:a", "flac"});
        args.insert(args.end(), {"-f", "matroska"});
    } else {
        if (!wav.empty()) args.insert(args.end(), {"-c:a", "aac", "-b:a", "192k"});
        args.insert(args.end(), {"-movflags", "+faststart", "-f", "mp4"});
    }
    args.push_back(out.string());
    const pid_t pid = SpawnQuiet(args, -1);
    const int code = pid < 0 ? -1 : WaitChild(pid);
    if (code != 0) {
        return fail(wav.empty() ? "ffmpeg failed joining the video into " + out.string()
                                : "ffmpeg failed adding the sound to " + out.string());
    }
    return true;
}

}  // namespace host
