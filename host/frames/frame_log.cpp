#include "host/frames/frame_log.h"

#include <array>
#include <cstdio>

namespace host {

std::string FrameLogLine(uint64_t number, int width, int height, uint32_t crc) {
    char line[64];
    std::snprintf(line, sizeof line, "%llu %dx%d %08lx", static_cast<unsigned long long>(number),
                  width, height, static_cast<unsigned long>(crc));
    return line;
}

namespace {

// Slicing by eight: table 0 holds, for each byte value, the register after shifting that byte
// through it eight times; table k the same followed by k zero bytes, so eight bytes are taken
// with eight lookups and no dependency between them.
using CrcTables = std::array<std::array<uint32_t, 256>, 8>;

constexpr CrcTables MakeCrcTables() {
    CrcTables t{};
    for (uint32_t n = 0; n < 256; ++n) {
        uint32_t c = n;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        t[0][n] = c;
    }
    for (uint32_t n = 0; n < 256; ++n) {
        for (int k = 1; k < 8; ++k) t[k][n] = t[0][t[k - 1][n] & 0xFF] ^ (t[k - 1][n] >> 8);
    }
    return t;
}
constexpr CrcTables kCrc = MakeCrcTables();

}  // namespace

uint32_t TableCrc32(const uint8_t* data, size_t size, uint32_t crc) {
    uint32_t c = ~crc;
    for (; size >= 8; size -= 8, data += 8) {
        const uint32_t lo =
            c ^ (data[0] | data[1] << 8 | data[2] << 16 | static_cast<uint32_t>(data[3]) << 24);
        c = kCrc[7][lo & 0xFF] ^ kCrc[6][(lo >> 8) & 0xFF] ^ kCrc[5][(lo >> 16) & 0xFF] ^
            kCrc[4][lo >> 24] ^ kCrc[3][data[4]] ^ kCrc[2][data[5]] ^ kCrc[1][data[6]] ^
            kCrc[0][data[7]];
    }
    for (; size > 0; --size, ++data) c = kCrc[0][(c ^ *data) & 0xFF] ^ (c >> 8);
    return ~c;
}

}  // namespace host
