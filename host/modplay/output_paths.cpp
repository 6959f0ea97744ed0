#include "host/modplay/output_paths.h"

#include <sys/stat.h>

#include <system_error>
#include <vector>

#include "host/sound/stems.h"
#include "pc/ultrasound.h"

namespace modplay {

namespace fs = std::filesystem;

namespace {

// Links followed at most, as the kernel's own limit for one path.
constexpr int kMostLinks = 40;

struct Named {
    std::string option;  // "--wav", or the module's own name for an input
    fs::path asked;      // as the user gave it, for the message
    fs::path file;       // WrittenFile of it
};

// One file whether reached by two names (a hard link) or spelled the same once resolved.
bool SameFile(const fs::path& a, const fs::path& b) {
    if (a == b) return true;
    struct stat sa {
    }, sb{};
    return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

// Neither seekable nor ending: a WAV's sizes, written last, cannot go into its header there,
// and opening a fifo waits for a reader that may never come.
std::string WhyNotAWavFile(const Named& w) {
    struct stat st {};
    if (stat(w.file.c_str(), &st) != 0) return {};
    const char* kind = S_ISFIFO(st.st_mode)   ? "a fifo"
                       : S_ISSOCK(st.st_mode) ? "a socket"
                                              : nullptr;
    if (!kind) return {};
    return w.option + " " + w.asked.string() + " is " + kind +
           ": a WAV needs a file it can go back in to write its length (write it to a file, "
           "then copy it)";
}

}  // namespace

fs::path WrittenFile(const fs::path& path) {
    std::error_code ec;
    fs::path at = fs::absolute(path, ec);
    if (ec) at = path;
    for (int i = 0; i <= kMostLinks; ++i) {
        fs::path dir = fs::weakly_canonical(at.parent_path(), ec);
        if (ec) dir = at.parent_path();
        at = dir / at.filename();
        if (!fs::is_symlink(fs::symlink_status(at, ec))) break;
        const fs::path target = fs::read_symlink(at, ec);
        if (ec) break;
        at = target.is_absolute() ? target : dir / target;
    }
    return at.lexically_normal();
}

std::string WhyOutputsClash(const CommandLine& line) {
    std::vector<Named> outputs;
    std::vector<Named> wavs;  // the outputs that are WAV files
    auto add = [&](const std::string& option, const fs::path& asked, bool wav) {
        outputs.push_back({option, asked, WrittenFile(asked)});
        if (wav) wavs.push_back(outputs.back());
    };
    if (!line.wav.empty()) add("--wav", line.wav, true);
    if (!line.trace.empty()) add("--trace", line.trace, false);
    if (!line.out.empty()) {
        for (const fs::path& m : line.modules) {
            add("--out", line.out / m.filename().replace_extension(".wav"), true);
        }
    }
    if (!line.stems.empty()) {
        for (int v = 0; v < pc::Ultrasound::kVoiceCount; ++v) {
            add("--stems", line.stems / host::StemWriter::FileName(v), true);
        }
    }
    // An output that is a module: refused before anything is written.
    for (const fs::path& m : line.modules) {
        const fs::path module = WrittenFile(m);
        for (const Named& o : outputs) {
            if (SameFile(o.file, module)) {
                return o.option + " " + o.asked.string() + " is the module " + m.string() +
                       ": writing it would replace the music; give the output another name";
            }
        }
    }
    // Two outputs on one file. The --out WAVs of two modules of one name are said when the
    // second comes (it is skipped, the others written).
    for (size_t i = 0; i < outputs.size(); ++i) {
        for (size_t j = i + 1; j < outputs.size(); ++j) {
            if (outputs[i].option == outputs[j].option) continue;
            if (SameFile(outputs[i].file, outputs[j].file)) {
                return outputs[i].option + " " + outputs[i].asked.string() + " and " +
                       outputs[j].option + " " + outputs[j].asked.string() +
                       " are one file: give each output a file of its own";
            }
        }
    }
    for (const Named& w : wavs) {
        if (const std::string why = WhyNotAWavFile(w); !why.empty()) return why;
    }
    return {};
}

}  // namespace modplay
