#include "pc/dos.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <limits>

#include "pc/bios.h"

namespace pc {

namespace {

// First segment of the arena: where a small program's own image would end.
constexpr uint16_t kArenaStart = 0x2000;

bool SameName(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::toupper(static_cast<unsigned char>(x)) ==
                      std::toupper(static_cast<unsigned char>(y));
           });
}

}  // namespace

Dos::Dos(Machine& m) : m_(m), arenaStart_(kArenaStart) {
    uint32_t limit = (Machine::kRamBytes >> 4) - kArenaStart;
    arenaParagraphs_ = std::min(m.config().dosMemoryBytes / 16, limit);
}

Dos::~Dos() {
    for (auto& [h, f] : files_) std::fclose(f);
}

void Dos::Write(std::string_view text) {
    m_.Spend(m_.config().costs.biosCall);
    if (m_.config().stdoutToScreen) {
        for (char c : text) m_.bios().Teletype(c);
    }
    if (m_.config().stdoutToHost && m_.host()) m_.host()->StandardOutput(text);
}

// --- files ---

// The directory is read with POSIX calls rather than std::filesystem, whose library would be most
// of what the WebAssembly build carries for this one lookup.
std::string Dos::Find(const std::string& directory, std::string_view name) {
    // DOS names hold no host path syntax: a name is looked up in the current directory only,
    // without regard to case. Separators, drive letters and dot-dot components are refused.
    if (name.empty() || name.find_first_of("/\\:") != std::string_view::npos || name == "." ||
        name == "..") {
        return {};
    }
    DIR* dir = opendir(directory.empty() ? "." : directory.c_str());
    if (!dir) return {};
    std::string found;
    while (const dirent* entry = readdir(dir)) {
        if (!SameName(entry->d_name, name)) continue;
        std::string path = directory;
        if (!path.empty() && path.back() != '/') path += '/';
        path += entry->d_name;
        struct stat info;
        if (stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
            found = std::move(path);
            break;
        }
    }
    closedir(dir);
    return found;
}

int Dos::Open(std::string_view name) {
    m_.Spend(m_.config().costs.biosCall);
    std::FILE* f = nullptr;
    for (const auto& [file, contents] : m_.config().memoryFiles) {
        // Read through the same stdio calls as a host file; the contents are never written.
        if (SameName(file, name)) {
            f = fmemopen(const_cast<char*>(contents.data()), contents.size(), "rb");
            break;
        }
    }
    if (!f) {
        const std::string found = Find(m_.config().directory, name);
        if (found.empty()) return -1;
        f = std::fopen(found.c_str(), "rb");
    }
    if (!f) return -1;
    int handle = nextHandle_++;
    files_[handle] = f;
    return handle;
}

uint32_t Dos::Read(int handle, uint8_t* dst, uint32_t n) {
    m_.Spend(m_.config().costs.biosCall);
    auto it = files_.find(handle);
    if (it == files_.end() || n == 0) return 0;
    return static_cast<uint32_t>(std::fread(dst, 1, n, it->second));
}

int64_t Dos::Seek(int handle, int64_t offset, int whence) {
    m_.Spend(m_.config().costs.biosCall);
    auto it = files_.find(handle);
    if (it == files_.end()) return -1;
    int origin = whence == 0 ? SEEK_SET : whence == 1 ? SEEK_CUR : SEEK_END;
    // fseek takes a long, which has 32 bits on a 32-bit host (WebAssembly): an offset it cannot
    // hold fails the seek instead of landing somewhere else.
    if (offset < std::numeric_limits<long>::min() || offset > std::numeric_limits<long>::max()) {
        return -1;
    }
    if (std::fseek(it->second, static_cast<long>(offset), origin) != 0) return -1;
    return std::ftell(it->second);
}

void Dos::Close(int handle) {
    m_.Spend(m_.config().costs.biosCall);
    auto it = files_.find(handle);
    if (it == files_.end()) return;
    std::fclose(it->second);
    files_.erase(it);
}

// --- memory ---

std::optional<uint16_t> Dos::Allocate(uint32_t paragraphs, uint32_t* largest) {
    m_.Spend(m_.config().costs.biosCall);
    // First fit over the gaps between allocated blocks.
    uint32_t cursor = arenaStart_;
    const uint32_t end = arenaStart_ + arenaParagraphs_;
    for (auto it = blocks_.begin();; ++it) {
        uint32_t gapEnd = it == blocks_.end() ? end : it->first;
        if (paragraphs > 0 && gapEnd - cursor >= paragraphs) {
            blocks_[static_cast<uint16_t>(cursor)] = paragraphs;
            return static_cast<uint16_t>(cursor);
        }
        if (it == blocks_.end()) break;
        cursor = it->first + it->second;
    }
    if (largest) *largest = LargestFreeBlock();
    return std::nullopt;
}

uint32_t Dos::LargestFreeBlock() const {
    uint32_t best = 0, cursor = arenaStart_;
    for (const auto& [seg, size] : blocks_) {
        best = std::max(best, seg - cursor);
        cursor = seg + size;
    }
    return std::max(best, arenaStart_ + arenaParagraphs_ - cursor);
}

bool Dos::Free(uint16_t segment) {
    m_.Spend(m_.config().costs.biosCall);
    return blocks_.erase(segment) == 1;
}

void Dos::FlushKeyboard() {
    m_.Spend(m_.config().costs.biosCall);
    m_.bios().FlushKeys();
}

std::optional<std::string> Dos::GetEnv(std::string_view name) const {
    auto it = m_.config().environment.find(std::string(name));
    if (it == m_.config().environment.end()) return std::nullopt;
    return it->second;
}

const std::string& Dos::CommandTail() const {
    return m_.config().commandTail;
}

uint8_t Dos::WindowsCheck() {
    m_.Spend(m_.config().costs.biosCall);
    // Windows 95's enhanced mode answers with its major version in AL.
    return m_.config().windows ? 0x04 : 0x00;
}

void Dos::Exit(int code) {
    throw ProgramExit{code};
}

}  // namespace pc
