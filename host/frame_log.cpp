/*
 * Formats frame log lines and computes CRC-32 a byte at a time, using a table built at compile
 * time.
 */
#include "host/frame_log.h"

#include <array>
#include <cstdio>

namespace host {

std::string FrameLogLine(uint64_t number, int width, int height, uint32_t crc) {
    char line[64];
    // The longest line takes 53 characters and the terminator, so it fits.
    std::snprintf(line, sizeof line, "%llu %dx%d %08lx", static_cast<unsigned long long>(number),
                  width, height, static_cast<unsigned long>(crc));
    return line;
}

namespace {

// One entry per byte value: the register after shifting that byte through it eight times.
constexpr std::array<uint32_t, 256> MakeCrcTable() {
    std::array<uint32_t, 256> table{};
    for (uint32_t n = 0; n < 256; ++n) {
        uint32_t c = n;
        // The register shifts right, lowest bit first, so the polynomial constant is in
        // bit-reversed form.
        for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[n] = c;
    }
    return table;
}
constexpr std::array<uint32_t, 256> kCrcTable = MakeCrcTable();

}  // namespace

uint32_t TableCrc32(const uint8_t* data, size_t size, uint32_t crc) {
    // Undoes the final inversion of an earlier call, so passing its result as crc continues the
    // same checksum.
    uint32_t c = ~crc;
    for (size_t i = 0; i < size; ++i) c = kCrcTable[(c ^ data[i]) & 0xFF] ^ (c >> 8);
    return ~c;
}

}  // namespace host
