// The pictures a front-end actually handed to its display, for measuring what a window showed:
// one line per present, "NS WIDTHxHEIGHT CRC", NS the steady clock's nanoseconds since the first
// present and CRC the frame log's CRC-32 of the picture's RGB24 bytes at the machine's own size
// (before any scaling). So each line finds its frame in the frame log of the same run, whatever
// the front-end's own counts say: a frame never presented is known by its absence.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pc/machine.h"

namespace host {

class PresentLog {
  public:
    // `picture` went to the display at steady time `steadyNs`.
    void Presented(int64_t steadyNs, const pc::Frame& picture);
    size_t size() const { return entries_.size(); }
    // The log's lines, each with its newline.
    std::string Text() const;
    bool Write(const std::string& path) const;

  private:
    struct Entry {
        int64_t ns;
        uint32_t crc;
        uint16_t width, height;
    };
    std::vector<Entry> entries_;
};

}  // namespace host
