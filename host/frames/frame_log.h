// The frame log: one line per finished frame, "N WIDTHxHEIGHT CRC", the CRC being the zlib/PNG
// CRC-32 of the frame's RGB24 bytes in eight lower-case hex digits. capture writes it to a file,
// the web page's test mode into the page, so the two machines can be compared line for line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace host {

// The line for a frame (without the newline).
std::string FrameLogLine(uint64_t number, int width, int height, uint32_t crc);

// The same CRC-32 zlib computes (reflected polynomial EDB88320h, all ones in and out), by table,
// for builds without zlib. Continue a running CRC by passing the previous result as `crc`.
uint32_t TableCrc32(const uint8_t* data, size_t size, uint32_t crc = 0);

}  // namespace host
