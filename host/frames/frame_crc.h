// The frame log's CRC-32 (zlib's) of a frame's RGB24 bytes, made row by row. Most rows of a
// mode 13h frame are those of the frame before; such a row keeps the CRC it had, and the frame's
// CRC is its rows' CRCs combined, which costs a few table look-ups a row instead of a pass over
// its bytes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "pc/machine.h"

namespace host {

// The CRC-32 of a frame's RGB24 bytes in one pass, and the frame log's "N WIDTHxHEIGHT CRC" line
// made with it (without the newline): what FrameCrc's row by row CRC must equal.
uint32_t WholeFrameCrc(const pc::Frame& f);
std::string FrameLogLine(const pc::Frame& f);

// The CRC register (without the inversions in and out) run over a fixed number of zero bytes:
// linear over its 32 bits, so one table per byte of it.
class ZeroShift {
  public:
    explicit ZeroShift(size_t bytes);
    uint32_t operator()(uint32_t crc) const {
        return table_[0][crc & 0xFF] ^ table_[1][(crc >> 8) & 0xFF] ^
               table_[2][(crc >> 16) & 0xFF] ^ table_[3][crc >> 24];
    }

  private:
    std::array<std::array<uint32_t, 256>, 4> table_{};
};

// The CRC of a mode 13h row from its DAC indices and the palette: a third of the bytes to read,
// and each index's three colour bytes taken in one look-up. Where the processor has no carry-less
// multiply (WebAssembly), this is twice as fast as a table CRC over the row's RGB bytes.
class PaletteRowCrc {
  public:
    static constexpr size_t kBlock = 16;  // pixels taken together, a multiple of 8
    // For rows of `pixels` indices, a multiple of 2 * kBlock.
    explicit PaletteRowCrc(size_t pixels);
    size_t pixels() const { return pixels_; }
    // The tables for `palette` (0xRRGGBB per index), when they are not made for it already;
    // true when they were made anew.
    bool Use(const std::array<uint32_t, 256>& palette);
    // The CRC-32 of the RGB24 bytes of a row, as TableCrc32 would give over palette[index] of
    // each of its indices.
    uint32_t Of(const uint8_t* indices) const;

  private:
    // The register after one more block of indices, taken eight at a time (the first in the
    // lowest byte of a 64-bit load).
    [[gnu::always_inline]] uint32_t Block(uint32_t c, const uint8_t* indices) const {
        c = block_(c);
        for (size_t k = 0; k < kBlock; k += 8) {
            uint64_t w;
            std::memcpy(&w, indices + k, 8);
            c ^= at_[k][w & 0xFF] ^ at_[k + 1][(w >> 8) & 0xFF] ^ at_[k + 2][(w >> 16) & 0xFF] ^
                 at_[k + 3][(w >> 24) & 0xFF] ^ at_[k + 4][(w >> 32) & 0xFF] ^
                 at_[k + 5][(w >> 40) & 0xFF] ^ at_[k + 6][(w >> 48) & 0xFF] ^ at_[k + 7][w >> 56];
        }
        return c;
    }

    size_t pixels_;
    ZeroShift block_;  // the register past one block's 3 * kBlock bytes
    ZeroShift pixel_;  // past one pixel's 3
    ZeroShift half_;   // past half a row's bytes
    // at_[k][i]: what index i at place k of a block adds to the register at the block's end.
    std::array<std::array<uint32_t, 256>, kBlock> at_{};
    std::array<uint32_t, 256> palette_{};
    bool ready_ = false;
};

// The rows met lately with their CRCs, for one palette: the intro's moving and scrolling pictures
// draw the same rows again and again, at other places and in later frames (half the rows it
// draws anew), and a row found here costs a hash and a comparison instead of its CRC. Each row
// has one place, by its hash, and keeps it until another row takes it.
class RowMemo {
  public:
    // For rows of rowBytes bytes, a multiple of 32.
    explicit RowMemo(size_t rowBytes);
    size_t rowBytes() const { return rowBytes_; }
    // Forgets every row: their CRCs were for another palette.
    void Forget() { ++generation_; }
    // The CRC of `row`: the one kept for it, or make(row) kept from now on.
    template <typename Make>
    uint32_t Of(const uint8_t* row, Make make) {
        const uint64_t hash = Hash(row);
        const size_t place = static_cast<size_t>(hash >> (64 - kPlaceBits));
        Place& p = places_[place];
        uint8_t* kept = &rows_[place * rowBytes_];
        if (p.generation == generation_ && p.hash == hash &&
            std::memcmp(kept, row, rowBytes_) == 0) {
            return p.crc;
        }
        p = {hash, generation_, make(row)};
        std::memcpy(kept, row, rowBytes_);
        return p.crc;
    }

  private:
    static constexpr int kPlaceBits = 14;  // 16384 rows, 5 MB of them at 320 bytes a row
    struct Place {
        uint64_t hash = 0;
        uint64_t generation = 0;  // none yet
        uint32_t crc = 0;
    };
    uint64_t Hash(const uint8_t* row) const;

    size_t rowBytes_;
    uint64_t generation_ = 1;
    std::vector<Place> places_;
    std::vector<uint8_t> rows_;
};

class FrameCrc {
  public:
    // fromIndices: a changed mode 13h row whose colours are its palette's is taken from its DAC
    // indices (PaletteRowCrc), the faster way in WebAssembly; otherwise from its RGB bytes.
#ifdef __EMSCRIPTEN__
    explicit FrameCrc(bool fromIndices = true) : fromIndices_(fromIndices) {}
#else
    explicit FrameCrc(bool fromIndices = false) : fromIndices_(fromIndices) {}
#endif
    // The CRC of f.rgb. Call it for every frame the machine hands on, in order: a row that
    // f.changedRows marks unchanged reuses the CRC this made of it for the frame before.
    uint32_t Of(const pc::Frame& f);

  private:
    // CRC(A then B) = shift_(CRC(A)) ^ CRC(B) for a B of rowBytes_ bytes: multiplication by
    // x^(8 * rowBytes_) modulo the CRC's polynomial.
    bool fromIndices_;
    size_t rowBytes_ = 0;
    ZeroShift shift_{0};
    std::vector<uint32_t> rowCrc_;  // of the rows of the frame before
    bool haveRows_ = false;
    std::unique_ptr<PaletteRowCrc> palette_;  // made when first needed: 22 KB of tables
    std::unique_ptr<RowMemo> memo_;           // with it: 5 MB
};

}  // namespace host
