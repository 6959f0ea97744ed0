#include "host/frames/frame_crc.h"

#include <vector>

#ifndef __EMSCRIPTEN__
#include <libdeflate.h>
#endif

#include "host/frames/frame_log.h"

namespace host {

namespace {

// The standard CRC-32 of a row: libdeflate's, which uses the processor's carry-less multiply,
// where there is one; the table's in WebAssembly, which has none.
uint32_t RowCrc(const uint8_t* data, size_t size) {
#ifdef __EMSCRIPTEN__
    return TableCrc32(data, size);
#else
    return libdeflate_crc32(0, data, size);
#endif
}

}  // namespace

// The frame log's CRC of a whole frame, the same standard CRC-32.
uint32_t WholeFrameCrc(const pc::Frame& f) {
    return RowCrc(f.rgb.data(), f.rgb.size());
}

std::string FrameLogLine(const pc::Frame& f) {
    return FrameLogLine(f.number, f.width, f.height, WholeFrameCrc(f));
}

// Shift is the CRC register run over rowBytes zero bytes, without the inversions in and out:
// a CRC of zero bytes started from ~v ends in ~Shift(v). It is linear, so the tables come from
// the images of the 32 single bits.
void FrameCrc::BuildShift(size_t rowBytes) {
    rowBytes_ = rowBytes;
    const std::vector<uint8_t> zeros(rowBytes, 0);
    std::array<uint32_t, 32> bit{};
    for (int b = 0; b < 32; ++b) bit[b] = ~TableCrc32(zeros.data(), rowBytes, ~(1u << b));
    for (int k = 0; k < 4; ++k) {
        for (uint32_t v = 0; v < 256; ++v) {
            uint32_t image = 0;
            for (int b = 0; b < 8; ++b) {
                if (v & (1u << b)) image ^= bit[8 * k + b];
            }
            shift_[k][v] = image;
        }
    }
}

uint32_t FrameCrc::Of(const pc::Frame& f) {
    const size_t rows = static_cast<size_t>(f.height);
    const size_t rowBytes = static_cast<size_t>(f.width) * 3;
    if (rows == 0 || f.rgb.size() != rows * rowBytes || f.changedRows.size() != rows) {
        haveRows_ = false;
        return RowCrc(f.rgb.data(), f.rgb.size());
    }
    if (rowBytes != rowBytes_) BuildShift(rowBytes);
    const bool reuse = haveRows_ && rowCrc_.size() == rows;
    rowCrc_.resize(rows);
    uint32_t crc = 0;
    for (size_t r = 0; r < rows; ++r) {
        if (!reuse || f.changedRows[r]) {
            rowCrc_[r] = RowCrc(f.rgb.data() + r * rowBytes, rowBytes);
        }
        crc = r == 0 ? rowCrc_[0] : Shift(crc) ^ rowCrc_[r];
    }
    haveRows_ = true;
    return crc;
}

}  // namespace host
