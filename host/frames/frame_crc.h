// The frame log's CRC-32 (zlib's) of a frame's RGB24 bytes, made row by row. Most rows of a
// mode 13h frame are those of the frame before; such a row keeps the CRC it had, and the frame's
// CRC is its rows' CRCs combined, which costs a few table look-ups a row instead of a pass over
// its bytes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "pc/machine.h"

namespace host {

// The CRC-32 of a frame's RGB24 bytes in one pass, and the frame log's "N WIDTHxHEIGHT CRC" line
// made with it (without the newline): what FrameCrc's row by row CRC must equal.
uint32_t WholeFrameCrc(const pc::Frame& f);
std::string FrameLogLine(const pc::Frame& f);

class FrameCrc {
  public:
    // The CRC of f.rgb. Call it for every frame the machine hands on, in order: a row that
    // f.changedRows marks unchanged reuses the CRC this made of it for the frame before.
    uint32_t Of(const pc::Frame& f);

  private:
    // CRC(A then B) = Shift(CRC(A)) ^ CRC(B) for a B of rowBytes_ bytes: multiplication by
    // x^(8 * rowBytes_) modulo the CRC's polynomial, linear over the CRC's 32 bits, so one
    // table per byte of it.
    uint32_t Shift(uint32_t crc) const {
        return shift_[0][crc & 0xFF] ^ shift_[1][(crc >> 8) & 0xFF] ^
               shift_[2][(crc >> 16) & 0xFF] ^ shift_[3][crc >> 24];
    }
    void BuildShift(size_t rowBytes);

    size_t rowBytes_ = 0;
    std::array<std::array<uint32_t, 256>, 4> shift_{};
    std::vector<uint32_t> rowCrc_;  // of the rows of the frame before
    bool haveRows_ = false;
};

}  // namespace host
