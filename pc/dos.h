// DOS services (Int 21h, Int 2Fh) over the host: standard output, files in the current
// directory, the conventional-memory arena, environment, command line and exit.
#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "pc/machine.h"

namespace pc {

class Dos {
  public:
    explicit Dos(Machine& m);
    ~Dos();

    // Standard output (AH=02h/09h/40h on handle 1).
    void Write(std::string_view text);
    void WriteLine(std::string_view text) {
        Write(text);
        Write("\r\n");
    }

    // Files (AH=3Dh, 3Fh, 42h, 3Eh). Names are matched without regard to case. Open returns a
    // handle, or -1 when the file cannot be opened.
    int Open(std::string_view name);
    // The host file that Open would find for `name` in `directory`, or an empty path. A name with
    // host path syntax finds nothing.
    static std::string Find(const std::string& directory, std::string_view name);
    // Reads up to n bytes; returns the count read (0 at end of file or on error).
    uint32_t Read(int handle, uint8_t* dst, uint32_t n);
    // AL=0 (from start), 1 (from current), 2 (from end); returns the new position or -1.
    int64_t Seek(int handle, int64_t offset, int whence);
    void Close(int handle);

    // Memory (AH=48h, 49h), in 16-byte paragraphs. Allocate returns the block's segment, or
    // nullopt with the largest free block in `largest`.
    std::optional<uint16_t> Allocate(uint32_t paragraphs, uint32_t* largest = nullptr);
    bool Free(uint16_t segment);
    uint32_t LargestFreeBlock() const;
    uint32_t BlocksInUse() const { return static_cast<uint32_t>(blocks_.size()); }

    // Keyboard flush (AX=0C00h).
    void FlushKeyboard();

    // Environment and command line.
    std::optional<std::string> GetEnv(std::string_view name) const;
    const std::string& CommandTail() const;

    // Int 2Fh AX=1600h: the Windows enhanced-mode installation check; returns AL.
    uint8_t WindowsCheck();

    // AH=4Ch.
    [[noreturn]] void Exit(int code);

  private:
    Machine& m_;
    std::map<int, std::FILE*> files_;
    int nextHandle_ = 5;  // 0..4 are the standard handles
    // Arena: segment -> paragraphs, for allocated blocks.
    std::map<uint16_t, uint32_t> blocks_;
    uint16_t arenaStart_;
    uint32_t arenaParagraphs_;
};

}  // namespace pc
