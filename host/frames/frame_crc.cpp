#include "host/frames/frame_crc.h"

#include <libdeflate.h>
#include <zlib.h>

#include "host/frames/frame_log.h"

namespace host {

uint32_t WholeFrameCrc(const pc::Frame& f) {
    // The standard CRC-32 (zlib's), from a library that computes it several times faster.
    return libdeflate_crc32(0, f.rgb.data(), f.rgb.size());
}

std::string FrameLogLine(const pc::Frame& f) {
    return FrameLogLine(f.number, f.width, f.height, WholeFrameCrc(f));
}

void FrameCrc::BuildShift(size_t rowBytes) {
    rowBytes_ = rowBytes;
    const uLong op = crc32_combine_gen(static_cast<z_off_t>(rowBytes));
    for (int k = 0; k < 4; ++k) {
        for (uint32_t b = 0; b < 256; ++b) {
            shift_[k][b] = static_cast<uint32_t>(crc32_combine_op(b << (8 * k), 0, op));
        }
    }
}

uint32_t FrameCrc::Of(const pc::Frame& f) {
    const size_t rows = static_cast<size_t>(f.height);
    const size_t rowBytes = static_cast<size_t>(f.width) * 3;
    if (rows == 0 || f.rgb.size() != rows * rowBytes || f.changedRows.size() != rows) {
        haveRows_ = false;
        return libdeflate_crc32(0, f.rgb.data(), f.rgb.size());
    }
    if (rowBytes != rowBytes_) BuildShift(rowBytes);
    const bool reuse = haveRows_ && rowCrc_.size() == rows;
    rowCrc_.resize(rows);
    uint32_t crc = 0;
    for (size_t r = 0; r < rows; ++r) {
        if (!reuse || f.changedRows[r]) {
            rowCrc_[r] = libdeflate_crc32(0, f.rgb.data() + r * rowBytes, rowBytes);
        }
        crc = r == 0 ? rowCrc_[0] : Shift(crc) ^ rowCrc_[r];
    }
    haveRows_ = true;
    return crc;
}

}  // namespace host
