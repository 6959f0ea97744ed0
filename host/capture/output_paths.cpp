/*
 * Brings the paths given for capture's outputs into one comparable form and refuses those that
 * clash, in two stages. CheckOutputPaths sets the outputs against one another and against the
 * numbered stem and PNG names; CheckOutputTargets sets them against the run's inputs and looks at
 * what already stands at each place. Both work on the list OutputFiles builds, stop at the first
 * clash and leave its message through Fail. Nothing is kept between calls, and the answers depend
 * on the disk as it stands at the call.
 */
#include "host/capture/output_paths.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <deque>
#include <string_view>
#include <system_error>

#include "host/capture/capture_sinks.h"

namespace host {

namespace fs = std::filesystem;

namespace {

// Returns false whatever happens, so a check can set its message and leave in one statement; a
// null `error` only drops the message.
bool Fail(std::string* error, const std::string& why) {
    if (error) *error = why;
    return false;
}

bool SamePath(const fs::path& a, const fs::path& b) {
    // With an error_code, equivalent gives false instead of throwing when it cannot compare, as
    // when neither file exists yet; the plain comparison then decides.
    std::error_code ec;
    return a == b || fs::equivalent(a, b, ec);  // equivalent: hard links too, once both exist
}

// The file a name follows "PREFIXNNN...SUFFIX": its number, or -1.
long NumberIn(const fs::path& name, std::string_view prefix, size_t digits,
              std::string_view suffix) {
    const std::string s = name.string();
    // The length must match exactly, which fixes the digit count: with "voice-", 2 and ".wav",
    // voice-07.wav gives 7 while voice-7.wav and voice-007.wav give -1. Being tested first, it
    // also keeps the suffix offset from wrapping on a short name.
    if (s.size() != prefix.size() + digits + suffix.size() || s.rfind(prefix, 0) != 0 ||
        s.compare(s.size() - suffix.size(), suffix.size(), suffix) != 0) {
        return -1;
    }
    long n = 0;
    for (size_t i = prefix.size(); i < prefix.size() + digits; ++i) {
        // Each place must hold a digit, so a sign or a space is refused. The cast matters because
        // isdigit is undefined for a negative char.
        if (!std::isdigit(static_cast<unsigned char>(s[i]))) return -1;
        n = n * 10 + (s[i] - '0');
    }
    return n;
}

std::string Upper(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// `option` points at a string literal, so nothing has to own it; it serves the messages and tells
// the outputs apart.
struct Named {
    const char* option;
    fs::path path;
};

// The outputs that are one file each, resolved.
std::vector<Named> OutputFiles(const CaptureOptions& o) {
    std::vector<Named> files;
    const std::pair<const char*, const fs::path*> asked[] = {{"--frames-log", &o.framesLog},
                                                             {"--wav", &o.wav},
                                                             {"--video", &o.video},
                                                             {"--text-dump", &o.textDump}};
    for (const auto& [option, path] : asked) {
        // An empty path is an output that was not asked for. Without this test it would be
        // resolved to some folder and compared as if it were a file.
        if (!path->empty()) files.push_back({option, ResolvedPath(UnderOut(o, *path))});
    }
    return files;
}

}  // namespace

fs::path ResolvedPath(const fs::path& p) {
    std::error_code ec;
    fs::path full = fs::absolute(p, ec);
    if (ec) full = p;
    // The parts still to walk. They are taken from the front, and a link's target goes back in at
    // the front, so links inside a target are followed too.
    std::deque<fs::path> rest;
    for (const fs::path& part : full.relative_path()) rest.push_back(part);
    fs::path done = full.root_path();
    // As the kernel does: a bounded number of links, so a loop of them ends.
    for (int links = 0; !rest.empty();) {
        const fs::path part = rest.front();
        rest.pop_front();
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            // Applied after the links before it are followed: if /a/link leads to /x/y,
            // /a/link/../f becomes /x/f, not /a/f. The root's parent is the root itself.
            done = done.parent_path();
            continue;
        }
        const fs::path next = done / part;
        // A part that does not exist is no link and is appended as it stands, so the path of a
        // file yet to be made still resolves. After 40 links, a further one is kept as a plain
        // name.
        if (links < 40 && fs::is_symlink(fs::symlink_status(next, ec))) {
            const fs::path target = fs::read_symlink(next, ec);
            if (!ec) {
                ++links;
                // A relative target starts from the folder holding the link, which `done` already
                // is: /out/v leading to ../tmp/w leaves /out in `done` and resolves to /tmp/w. An
                // absolute one starts again from the root.
                if (target.is_absolute()) done = target.root_path();
                std::deque<fs::path> parts;
                for (const fs::path& t : target.relative_path()) parts.push_back(t);
                rest.insert(rest.begin(), parts.begin(), parts.end());
                continue;
            }
        }
        done = next;
    }
    return done;
}

bool CheckOutputPaths(const CaptureOptions& o, std::string* error) {
    const std::vector<Named> files = OutputFiles(o);
    for (size_t i = 0; i < files.size(); ++i) {
        for (size_t j = i + 1; j < files.size(); ++j) {
            if (SamePath(files[i].path, files[j].path)) {
                return Fail(error, std::string(files[i].option) + " and " + files[j].option +
                                       " both name " + files[i].path.string() +
                                       ": give each output a file of its own");
            }
        }
    }
    // An empty `stems` stands for no stems asked for and switches off both stem tests below.
    const fs::path stems = o.stems.empty() ? fs::path() : ResolvedPath(UnderOut(o, o.stems));
    const fs::path out = ResolvedPath(o.outDir);
    for (const Named& f : files) {
        if (!stems.empty() && SamePath(f.path, stems)) {
            return Fail(error, std::string("--stems and ") + f.option + " both name " +
                                   f.path.string() + ": give each output a path of its own");
        }
        const long voice = NumberIn(f.path.filename(), "voice-", 2, ".wav");
        // Refuses voice-00.wav to voice-31.wav in the stems' folder; voice-32.wav there passes, as
        // does voice-05.wav in another folder.
        if (!stems.empty() && voice >= 0 && voice < 32 && SamePath(f.path.parent_path(), stems)) {
            return Fail(error, std::string(f.option) + " " + f.path.string() +
                                   " is the file of one of the stems: give it another name");
        }
        const long frame = NumberIn(f.path.filename(), "frame-", 6, ".png");
        // Testing for more than 0 first keeps the -1 of a name that does not match from becoming a
        // huge unsigned frame number. A name is refused only when the options ask for that frame's
        // PNG.
        if (frame > 0 && o.WantsPng(static_cast<uint64_t>(frame)) &&
            SamePath(f.path.parent_path(), out)) {
            return Fail(error, std::string(f.option) + " " + f.path.string() +
                                   " is the file of one of the PNGs: give it another name");
        }
    }
    return true;
}

bool CheckOutputTargets(const CaptureOptions& o, const std::vector<RunInput>& inputs,
                        std::string* error) {
    for (const Named& f : OutputFiles(o)) {
        const std::string named = std::string(f.option) + " " + f.path.string();
        for (const RunInput& in : inputs) {
            if (in.path.empty()) continue;
            const fs::path input = ResolvedPath(in.path);
            // Output song.wav clashes with input SONG.WAV in the same folder even though a
            // case-sensitive file system holds them apart. It needs no file to exist, so it comes
            // before the stat.
            const bool sameDosName =
                in.dosName &&
                Upper(f.path.filename().string()) == Upper(input.filename().string()) &&
                SamePath(f.path.parent_path(), input.parent_path());
            if (sameDosName || SamePath(f.path, input)) {
                return Fail(error, named + " is " + in.what + ", which the run reads: give the " +
                                       "output another name");
            }
        }
        struct stat st;
        if (stat(f.path.c_str(), &st) != 0) continue;  // made by the run
        if (S_ISDIR(st.st_mode)) return Fail(error, named + " is a folder: name a file");
        if (S_ISSOCK(st.st_mode)) return Fail(error, named + " is a socket: name a file");
        if (S_ISFIFO(st.st_mode)) {
            // A video is written whole beside its place and moved there, and a WAV's header is
            // written last, when its length is known: neither can go down a pipe.
            if (std::string_view(f.option) == "--video" || std::string_view(f.option) == "--wav") {
                // The + 2 steps over the dashes: "--wav" is reported as "wav".
                return Fail(error, named + " is a fifo: " + (f.option + 2) +
                                       " is written to a file, whole");
            }
            // Opened without waiting, a fifo says whether anything reads it; with a reader it
            // takes the output as sox writes to one.
            const int fd = open(f.path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            // ENXIO is how a non-blocking, write-only open reports a fifo without a reader; other
            // errors are given in the system's words.
            if (fd < 0) {
                return Fail(error, named + " is a fifo " +
                                       (errno == ENXIO ? std::string("that nothing reads")
                                                       : std::string(std::strerror(errno))) +
                                       ": start its reader first");
            }
            close(fd);
        }
    }
    return true;
}

}  // namespace host
