/*
 * Reads a MOD file from disk, works out from its header how many bytes its patterns and samples
 * take, and words the reasons why a module is incomplete or cannot be loaded. ReadModuleFile reads
 * a header's worth of bytes, has LayoutOf turn them into a ModuleLayout, then reads on only as far
 * as that layout reaches. The layout must be filled first, because WhatIsCut and WhyNotLoaded
 * measure the file and the DOS memory against it. WhyNotADosName needs only the path, and looks at
 * the file's neighbours as well as its name.
 */
#include "host/modplay/module_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <system_error>

namespace modplay {

namespace {

// With 31 samples: 20 + 31 * 30 + 2 + 128 order entries + 4 tag bytes = 1084. With 15 and no tag:
// 20 + 15 * 30 + 2 + 128 = 600.
constexpr size_t kTaggedHeader = 1084;
constexpr size_t kTaglessHeader = 600;
constexpr size_t kTagOffset = 1080;
constexpr size_t kSampleHeaders = 20;
constexpr size_t kSampleHeaderBytes = 30;
constexpr size_t kLengthField = 22;  // in 16-bit words, big-endian
constexpr int kOrderEntries = 128;
// 64 rows of 4 bytes, so a 4-channel pattern takes 1024 bytes and an 8-channel one 2048.
constexpr uint32_t kPatternBytesPerChannel = 64 * 4;
// The player passes each sample through a 64 KiB block of DOS memory, taken after the patterns'.
constexpr uint32_t kSampleBuffer = 0x10000;
// The player's file name is a short string that DOS needs to end in a zero byte.
constexpr size_t kLongestDosName = 254;

struct Tag {
    const char* name;
    int channels;
};
constexpr Tag kTags[] = {{"M.K.", 4}, {"FLT4", 4}, {"6CHN", 6}, {"8CHN", 8}, {"OCTA", 8}};

// The casts matter: toupper is undefined for a negative char, which a byte above 127 can be.
bool SameIgnoringCase(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::toupper(static_cast<unsigned char>(x)) ==
                      std::toupper(static_cast<unsigned char>(y));
           });
}

std::string Kind(mode_t mode) {
    if (S_ISDIR(mode)) return "a directory";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
    if (S_ISFIFO(mode)) return "a pipe";
    if (S_ISSOCK(mode)) return "a socket";
    return "not a regular file";
}

// Reads up to `n` more bytes onto the end of `bytes`; false on a read error.
bool ReadUpTo(std::FILE* f, std::vector<uint8_t>& bytes, uint64_t n) {
    const size_t at = bytes.size();
    // Grows first so fread can write in place, then shrinks to what arrived. Reaching the end of
    // the file is not an error: a short file gives true and fewer bytes.
    bytes.resize(at + static_cast<size_t>(n));
    const size_t got = std::fread(bytes.data() + at, 1, static_cast<size_t>(n), f);
    bytes.resize(at + got);
    return !std::ferror(f);
}

}  // namespace

ModuleLayout LayoutOf(const std::vector<uint8_t>& start) {
    // Copied into a zeroed array of full header size, so a file shorter than its header reads as
    // zeros and needs no bounds checks below.
    std::array<uint8_t, kTaggedHeader> h{};
    std::copy_n(start.begin(), std::min(start.size(), h.size()), h.begin());
    ModuleLayout l;
    for (const Tag& t : kTags) {
        if (std::memcmp(&h[kTagOffset], t.name, 4) == 0) {
            l.tag = t.name;
            l.samples = 31;
            l.channels = t.channels;
            l.headerBytes = kTaggedHeader;
            break;
        }
    }
    // Without a tag, pattern data starts at 600; clearing it keeps it from being taken for header
    // fields.
    if (l.tag.empty()) std::fill(h.begin() + kTaglessHeader, h.end(), 0);
    // The 2 skips the song length byte and the one after it: 952 for 31 samples, 472 for 15.
    const size_t orders = kSampleHeaders + static_cast<size_t>(l.samples) * kSampleHeaderBytes + 2;
    for (int i = 0; i < kOrderEntries; ++i) {
        // All 128 entries count, even those past the song length. The strict comparison keeps the
        // first position that names the highest pattern.
        if (h[orders + static_cast<size_t>(i)] > l.highestPattern) {
            l.highestPattern = h[orders + static_cast<size_t>(i)];
            l.highestAt = i;
        }
    }
    // Patterns are numbered from 0: highest 63 with 4 channels gives 64 * 4 * 256 = 65,536 bytes.
    l.patternBytes = static_cast<uint32_t>(l.highestPattern + 1) *
                     static_cast<uint32_t>(l.channels) * kPatternBytesPerChannel;
    for (int s = 0; s < l.samples; ++s) {
        const uint8_t* field =
            &h[kSampleHeaders + static_cast<size_t>(s) * kSampleHeaderBytes + kLengthField];
        // Bytes 0x10 0x00 are 4096 words, so 8192 bytes.
        l.sampleBytes += 2u * (static_cast<uint32_t>(field[0]) << 8 | field[1]);
    }
    return l;
}

bool ReadModuleFile(const std::filesystem::path& path, std::vector<uint8_t>& bytes,
                    ModuleLayout& layout, std::string* error) {
    auto fail = [&](const std::string& why) {
        if (error) *error = path.string() + ": " + why;
        return false;
    };
    // Opened without waiting, so a pipe with no writer is refused rather than waited on, and
    // looked at through the open file, so what is read is what was checked.
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return fail(std::strerror(errno));
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return fail(Kind(st.st_mode) + ", not a module file");
    }
    // Not waiting was wanted only for the open; the reads go through an ordinary blocking
    // descriptor.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    // From here fclose also closes fd on every return. If fdopen fails, the null pointer runs no
    // deleter, so fd is closed by hand.
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(fdopen(fd, "rb"), std::fclose);
    if (!f) {
        close(fd);
        return fail(std::strerror(errno));
    }
    bytes.clear();
    if (!ReadUpTo(f.get(), bytes, kTaggedHeader)) return fail(std::strerror(errno));
    layout = LayoutOf(bytes);
    if (bytes.size() < layout.Bytes() && !ReadUpTo(f.get(), bytes, layout.Bytes() - bytes.size())) {
        return fail(std::strerror(errno));
    }
    // The min means this can only shorten: a truncated file keeps its true length, which WhatIsCut
    // compares with the layout.
    bytes.resize(std::min<uint64_t>(bytes.size(), layout.Bytes()));
    return true;
}

namespace {

// "5", "5 and 6" or "5 to 9".
std::string Span(int first, int last) {
    if (first == last) return std::to_string(first);
    return std::to_string(first) + (last == first + 1 ? " and " : " to ") + std::to_string(last);
}

}  // namespace

std::string WhatIsCut(const std::vector<uint8_t>& bytes, const ModuleLayout& l) {
    const uint64_t held = bytes.size();
    if (held >= l.Bytes()) return {};
    std::string what = "cut short: it holds " + std::to_string(held) + " of the " +
                       std::to_string(l.Bytes()) + " bytes its header asks for; ";
    // Must come before the rest: the subtraction below would wrap, and the sample headers would be
    // read past the end.
    if (held < l.headerBytes) return what + "the header itself is cut";
    std::vector<std::string> parts;
    const int patterns = l.highestPattern + 1;
    const uint64_t perPattern = l.patternBytes / static_cast<uint32_t>(patterns);
    // With 10 patterns of 1024 bytes and 5 * 1024 + 100 bytes after the header, 5 are whole, so
    // patterns 5 to 9 are reported.
    const uint64_t wholePatterns = (held - l.headerBytes) / perPattern;
    if (wholePatterns < static_cast<uint64_t>(patterns)) {
        const int first = static_cast<int>(wholePatterns);
        parts.push_back((first == patterns - 1 ? "pattern " : "patterns ") +
                        Span(first, patterns - 1) + " of " + std::to_string(patterns) +
                        (first == patterns - 1 ? " is cut" : " are cut or missing"));
    }
    // The samples follow the patterns in slot order; empty slots take no bytes.
    uint64_t at = l.headerBytes + l.patternBytes;
    // Slots are counted from 1 here, so 0 means none. At most one sample can straddle the end of
    // the file; non-empty ones starting at or after it are missing.
    int cut = 0, firstMissing = 0, lastMissing = 0, missing = 0;
    for (int s = 0; s < l.samples; ++s) {
        const uint8_t* field =
            &bytes[kSampleHeaders + static_cast<size_t>(s) * kSampleHeaderBytes + kLengthField];
        const uint64_t length = 2u * (static_cast<uint32_t>(field[0]) << 8 | field[1]);
        if (length == 0) continue;
        if (at + length > held) {
            if (at < held) {
                cut = s + 1;
            } else {
                if (missing++ == 0) firstMissing = s + 1;
                lastMissing = s + 1;
            }
        }
        at += length;
    }
    if (cut) parts.push_back("sample " + std::to_string(cut) + " is cut");
    if (missing == 1) parts.push_back("sample " + std::to_string(firstMissing) + " is missing");
    // Slots 4, 5 and 6 missing make 3 = 6 - 4 + 1, an unbroken run. If slot 5 is empty, only 2 are
    // missing, and the text gives the count instead.
    if (missing > 1 && missing == lastMissing - firstMissing + 1) {
        parts.push_back("samples " + Span(firstMissing, lastMissing) + " are missing");
    } else if (missing > 1) {
        parts.push_back(std::to_string(missing) + " samples from " +
                        Span(firstMissing, lastMissing) + " are missing");
    }
    for (size_t i = 0; i < parts.size(); ++i) what += (i ? ", " : "") + parts[i];
    return what;
}

// The highest pattern number, not a count; -1 when not even one pattern fits beside the sample
// buffer. For 8 channels and 320 KiB: (327,680 - 65,536) / 2048 = 128 patterns, so 127.
int HighestPatternThatFits(int channels, uint32_t dosMemoryBytes) {
    if (dosMemoryBytes < kSampleBuffer) return -1;
    const uint32_t perPattern = static_cast<uint32_t>(channels) * kPatternBytesPerChannel;
    return static_cast<int>((dosMemoryBytes - kSampleBuffer) / perPattern) - 1;
}

std::string WhyNotLoaded(const ModuleLayout& l, uint8_t loadStatus, uint32_t dosMemoryBytes) {
    if (loadStatus == 1) return "DOS could not open the file";
    if (loadStatus != 3)
        return "the player refused it (load status " + std::to_string(loadStatus) + ")";
    const int limit = HighestPatternThatFits(l.channels, dosMemoryBytes);
    const std::string memory = std::to_string(dosMemoryBytes / 1024) + " KiB";
    // When the pattern count is within the limit, no order entry is to blame, so the message gives
    // sizes only. Otherwise it names the first order position that holds the highest pattern.
    if (limit < 0 || l.highestPattern <= limit) {
        return "its patterns (" + std::to_string(l.patternBytes / 1024) +
               " KiB) and the player's 64 KiB sample buffer do not fit the " + memory +
               " of DOS memory";
    }
    return "order " + std::to_string(l.highestAt) + " names pattern " +
           std::to_string(l.highestPattern) + ", past the " + l.Name() + " limit of " +
           std::to_string(limit) + " (" + std::to_string(limit + 1) + " patterns of " +
           std::to_string(l.channels) +
           " channels and the player's 64 KiB sample buffer fill the " + memory + " of DOS memory)";
}

std::string WhyNotADosName(const std::filesystem::path& path) {
    const std::string name = path.filename().string();
    if (name.size() > kLongestDosName) {
        return "its file name is " + std::to_string(name.size()) +
               " bytes long and the player's DOS file name holds " +
               std::to_string(kLongestDosName) + ": give it a shorter name (or a link)";
    }
    // Both characters are legal in a host file name, but DOS reads them as the directory and drive
    // separators.
    if (name.find_first_of("\\:") != std::string::npos) {
        return "its file name holds '\\' or ':', which a DOS name cannot: give it another name "
               "(or a link)";
    }
    // DOS matches names without regard to case: another file that differs only in case could be
    // the one opened.
    const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : ".";
    // With ec, a folder that cannot be opened gives an empty loop instead of an exception, and the
    // name is accepted.
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
        const std::string other = entry.path().filename().string();
        // The exact comparison skips the module's own entry; song.mod beside SONG.MOD is a clash.
        if (other != name && SameIgnoringCase(other, name)) {
            return "its folder also holds " + other +
                   ", the same name to DOS, which ignores case: give one of them another name";
        }
    }
    return {};
}

}  // namespace modplay
