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

// Slicing by sixteen: table 0 holds, for each byte value, the register after shifting that byte
// through it eight times; table k the same followed by k zero bytes, so sixteen bytes are taken
// with sixteen lookups and no dependency between them (in WebAssembly a fifth faster than eight
// at a time).
// The tables are made when the program starts rather than stored in it: that takes microseconds,
// and 16 KB less is a twentieth of what the web page loads.
using CrcTables = std::array<std::array<uint32_t, 256>, 16>;

CrcTables MakeCrcTables() {
    CrcTables t{};
    for (uint32_t n = 0; n < 256; ++n) {
        uint32_t c = n;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        t[0][n] = c;
    }
    for (uint32_t n = 0; n < 256; ++n) {
        for (int k = 1; k < 16; ++k) t[k][n] = t[0][t[k - 1][n] & 0xFF] ^ (t[k - 1][n] >> 8);
    }
    return t;
}
const CrcTables kCrc = MakeCrcTables();

}  // namespace

uint32_t TableCrc32(const uint8_t* data, size_t size, uint32_t crc) {
    uint32_t c = ~crc;
    for (; size >= 16; size -= 16, data += 16) {
        const uint32_t lo =
            c ^ (data[0] | data[1] << 8 | data[2] << 16 | static_cast<uint32_t>(data[3]) << 24);
        c = kCrc[15][lo & 0xFF] ^ kCrc[14][(lo >> 8) & 0xFF] ^ kCrc[13][(lo >> 16) & 0xFF] ^
            kCrc[12][lo >> 24] ^ kCrc[11][data[4]] ^ kCrc[10][data[5]] ^ kCrc[9][data[6]] ^
            kCrc[8][data[7]] ^ kCrc[7][data[8]] ^ kCrc[6][data[9]] ^ kCrc[5][data[10]] ^
            kCrc[4][data[11]] ^ kCrc[3][data[12]] ^ kCrc[2][data[13]] ^ kCrc[1][data[14]] ^
            kCrc[0][data[15]];
    }
    for (; size > 0; --size, ++data) c = kCrc[0][(c ^ *data) & 0xFF] ^ (c >> 8);
    return ~c;
}

}  // namespace host
