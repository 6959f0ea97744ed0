// The fuzz input as the module file DOS opens: written for every input into one directory of the
// process's own, in memory (/dev/shm, where there is one) so that rewriting it costs no disk
// traffic, and removed when the process ends.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace fuzzing {

inline const std::filesystem::path& WorkDirectory() {
    // Never destroyed: the exit handler that removes the directory still needs its name.
    static const std::filesystem::path* dir = [] {
        std::error_code ec;
        const std::filesystem::path base = std::filesystem::is_directory("/dev/shm", ec)
                                               ? std::filesystem::path("/dev/shm")
                                               : std::filesystem::temp_directory_path();
        std::string pattern = (base / "vortane-fuzz-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) std::abort();
        return new std::filesystem::path(pattern);
    }();
    static const bool cleanUp = std::atexit([] {
                                    std::error_code ignored;
                                    std::filesystem::remove_all(*dir, ignored);
                                }) == 0;
    (void)cleanUp;
    return *dir;
}

// Writes the input as WorkDirectory()/`name`; a failed write ends the run, since every later
// input would be tested against a stale file.
inline void WriteInput(const uint8_t* data, size_t size, const char* name) {
    const std::filesystem::path file = WorkDirectory() / name;
    std::FILE* f = std::fopen(file.string().c_str(), "wb");
    if (!f) std::abort();
    if (size > 0) std::fwrite(data, 1, size, f);
    std::fclose(f);
}

}  // namespace fuzzing
