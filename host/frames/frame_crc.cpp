#include "host/frames/frame_crc.h"

#include <cstring>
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

// A CRC of zero bytes started from ~v ends in ~shift(v). The shift is linear, so the tables come
// from the images of the 32 single bits.
ZeroShift::ZeroShift(size_t bytes) {
    const std::vector<uint8_t> zeros(bytes, 0);
    std::array<uint32_t, 32> bit{};
    for (int b = 0; b < 32; ++b) bit[b] = ~TableCrc32(zeros.data(), bytes, ~(1u << b));
    for (int k = 0; k < 4; ++k) {
        for (uint32_t v = 0; v < 256; ++v) {
            uint32_t image = 0;
            for (int b = 0; b < 8; ++b) {
                if (v & (1u << b)) image ^= bit[8 * k + b];
            }
            table_[k][v] = image;
        }
    }
}

PaletteRowCrc::PaletteRowCrc(size_t pixels)
    : pixels_(pixels), block_(3 * kBlock), pixel_(3), half_(3 * pixels / 2) {}

// A block's bytes enter the register one after the other, so (all linear) the register after a
// block is block_(register before) ^ each pixel's bytes run alone from zero through the bytes
// after them. Three bytes r, g, b run from zero give pixel_(r | g << 8 | b << 16); each place
// nearer the block's start runs through three zero bytes more.
bool PaletteRowCrc::Use(const std::array<uint32_t, 256>& palette) {
    if (ready_ && palette == palette_) return false;
    palette_ = palette;
    ready_ = true;
    for (size_t i = 0; i < 256; ++i) {
        const uint32_t c = palette[i];
        uint32_t v = pixel_((c >> 16 & 0xFF) | (c & 0xFF00) | (c & 0xFF) << 16);
        for (size_t k = kBlock; k-- > 0;) {
            at_[k][i] = v;
            v = pixel_(v);
        }
    }
    return true;
}

// The row's two halves run side by side, the second from a register of zero (CRC(A then B) =
// half_(CRC(A)) ^ CRC(B)), so that neither waits for the other's look-ups.
uint32_t PaletteRowCrc::Of(const uint8_t* indices) const {
    static_assert(kBlock % 8 == 0, "whole 64-bit loads");
    const uint8_t* second = indices + pixels_ / 2;
    uint32_t a = ~0u, b = 0;
    for (size_t x = 0; x < pixels_ / 2; x += kBlock) {
        a = Block(a, indices + x);
        b = Block(b, second + x);
    }
    return ~(half_(a) ^ b);
}

RowMemo::RowMemo(size_t rowBytes)
    : rowBytes_(rowBytes), places_(size_t{1} << kPlaceBits), rows_(places_.size() * rowBytes) {}

// Four multiply and add chains over the row's 64-bit words, each over every fourth, so that no
// multiply waits long on the one before; then mixed so that the top bits, the place, depend on
// all of them.
uint64_t RowMemo::Hash(const uint8_t* row) const {
    constexpr uint64_t kOdd = 0x9E3779B97F4A7C15u;
    uint64_t h[4] = {1, 2, 3, 4};
    for (size_t i = 0; i < rowBytes_; i += 32) {
        for (size_t lane = 0; lane < 4; ++lane) {
            uint64_t w;
            std::memcpy(&w, row + i + 8 * lane, 8);
            h[lane] = (h[lane] + w) * kOdd;
        }
    }
    uint64_t x =
        h[0] ^ (h[1] << 16 | h[1] >> 48) ^ (h[2] << 32 | h[2] >> 32) ^ (h[3] << 48 | h[3] >> 16);
    x ^= x >> 31;
    x *= kOdd;
    return x ^ x >> 29;
}

uint32_t FrameCrc::Of(const pc::Frame& f) {
    const size_t rows = static_cast<size_t>(f.height);
    const size_t width = static_cast<size_t>(f.width);
    const size_t rowBytes = width * 3;
    if (rows == 0 || f.rgb.size() != rows * rowBytes || f.changedRows.size() != rows) {
        haveRows_ = false;
        return RowCrc(f.rgb.data(), f.rgb.size());
    }
    if (rowBytes != rowBytes_) {
        rowBytes_ = rowBytes;
        shift_ = ZeroShift(rowBytes);
    }
    const bool reuse = haveRows_ && rowCrc_.size() == rows;
    const bool indexed = fromIndices_ && f.indices.size() == rows * width &&
                         f.paletteRows.size() == rows && width % (2 * PaletteRowCrc::kBlock) == 0;
    static_assert(2 * PaletteRowCrc::kBlock % 32 == 0, "a palette row is a memo's row too");
    bool paletteReady = false;
    rowCrc_.resize(rows);
    uint32_t crc = 0;
    for (size_t r = 0; r < rows; ++r) {
        if (!reuse || f.changedRows[r]) {
            if (indexed && f.paletteRows[r]) {
                if (!paletteReady) {
                    if (!palette_ || palette_->pixels() != width) {
                        palette_ = std::make_unique<PaletteRowCrc>(width);
                        memo_ = std::make_unique<RowMemo>(width);
                    }
                    if (palette_->Use(f.palette)) memo_->Forget();
                    paletteReady = true;
                }
                rowCrc_[r] = memo_->Of(f.indices.data() + r * width,
                                       [this](const uint8_t* row) { return palette_->Of(row); });
            } else {
                rowCrc_[r] = RowCrc(f.rgb.data() + r * rowBytes, rowBytes);
            }
        }
        crc = r == 0 ? rowCrc_[0] : shift_(crc) ^ rowCrc_[r];
    }
    haveRows_ = true;
    return crc;
}

}  // namespace host
