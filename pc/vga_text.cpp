#include "pc/vga_text.h"

#include <algorithm>
#include <cstring>

#include "pc/vga.h"

namespace pc {

namespace {

// CRTC bits that hold the high bits of the line compare value.
constexpr uint8_t kOverflowLineCompare8 = 0x10;  // 07h bit 4
constexpr uint8_t kMaxScanLineCompare9 = 0x40;   // 09h bit 6
constexpr uint8_t kMaxScanLineMask = 0x1F;       // 09h bits 0-4: cell height - 1
constexpr uint8_t kPresetRowScanMask = 0x1F;     // 08h bits 0-4
constexpr uint8_t kCursorScanMask = 0x1F;        // 0Ah/0Bh bits 0-4
constexpr int kCrtcOffset = 0x13;                // words per character row / 2
constexpr uint32_t kTextMemoryMask = 0x7FFF;     // the 32 KiB window at B800h wraps

// Line graphics characters C0h..DFh repeat their eighth dot in the ninth, so box drawing and
// block characters join up across cells; all others get a background ninth dot.
bool ExtendsIntoNinthDot(uint8_t ch) {
    return ch >= 0xC0 && ch <= 0xDF;
}

void PutPixel(uint8_t* p, uint32_t rgb) {
    p[0] = static_cast<uint8_t>(rgb >> 16);
    p[1] = static_cast<uint8_t>(rgb >> 8);
    p[2] = static_cast<uint8_t>(rgb);
}

}  // namespace

int TextRenderer::LineCompare(const Vga& vga) {
    int value = vga.crtc(Vga::kCrtcLineCompare);
    if (vga.crtc(Vga::kCrtcOverflow) & kOverflowLineCompare8) value |= 0x100;
    if (vga.crtc(Vga::kCrtcMaxScanLine) & kMaxScanLineCompare9) value |= 0x200;
    return value;
}

void TextRenderer::BeginFrame(const Vga& vga, uint64_t frameNumber) {
    rowAddress_ = (vga.crtc(Vga::kCrtcStartHigh) << 8) | vga.crtc(Vga::kCrtcStartLow);
    rowScan_ = vga.crtc(Vga::kCrtcPresetRowScan) & kPresetRowScanMask;
    frameNumber_ = frameNumber;
}

void TextRenderer::Forget(int first) {
    for (size_t i = static_cast<size_t>(std::max(first, 0)); i < drawn_.size(); ++i) {
        drawn_[i].valid = false;
    }
}

bool TextRenderer::RenderLine(const Vga& vga, int line, uint8_t* rgb) {
    const int maxScan = vga.crtc(Vga::kCrtcMaxScanLine) & kMaxScanLineMask;
    const bool drawn = Draw(vga, line, rgb);

    // Advance the CRTC's counters to the next line. Reaching the line compare value restarts the
    // display at address 0, row scan 0 (the split screen); otherwise the row scan counts up to
    // the maximum scan line and then steps to the next character row.
    if (line == LineCompare(vga)) {
        rowAddress_ = 0;
        rowScan_ = 0;
    } else if (rowScan_ >= maxScan) {
        rowScan_ = 0;
        const int offset = vga.crtc(kCrtcOffset);
        rowAddress_ += offset ? offset * 2 : kColumns;
    } else {
        ++rowScan_;
    }
    return drawn;
}

bool TextRenderer::Draw(const Vga& vga, int line, uint8_t* rgb) {
    // What the line's dots follow from; a line that shows the same as when it was last drawn
    // here keeps its pixels.
    Drawn now;
    now.valid = true;
    now.refreshOn = vga.refreshOn();
    now.font14 = vga.textLines() == 350;
    now.rowScan = rowScan_;
    now.paletteVersion = vga.paletteVersion();
    const uint8_t* memory = vga.textMemory();
    bool blinks = false;
    for (int column = 0; column < kColumns; ++column) {
        const uint32_t offset = ((rowAddress_ + column) * 2) & kTextMemoryMask;
        now.cells[2 * column] = memory[offset];
        now.cells[2 * column + 1] = memory[offset + 1];
        blinks |= (memory[offset + 1] & kBlinkBit) != 0;
    }
    now.blinkLit = blinks && (frameNumber_ % kTextBlinkFrames) < kTextBlinkFrames / 2;
    const bool cursorLit = (frameNumber_ % kCursorBlinkFrames) < kCursorBlinkFrames / 2;
    const uint8_t cursorStart = vga.crtc(Vga::kCrtcCursorStart);
    const int cursorFirst = cursorStart & kCursorScanMask;
    const int cursorLast = vga.crtc(Vga::kCrtcCursorEnd) & kCursorScanMask;
    const bool cursorRow = cursorLit && !(cursorStart & kCursorOff) && rowScan_ >= cursorFirst &&
                           rowScan_ <= cursorLast;
    const uint32_t cursorAddress =
        (vga.crtc(Vga::kCrtcCursorHigh) << 8) | vga.crtc(Vga::kCrtcCursorLow);
    if (cursorRow) {
        for (int column = 0; column < kColumns; ++column) {
            if (((rowAddress_ + column) & 0xFFFF) == cursorAddress) {
                now.cursorColumn = column;
                break;
            }
        }
    }
    if (!now.refreshOn) {
        // Screen off: nothing of the cells shows.
        now.cells.fill(0);
        now.font14 = now.blinkLit = false;
        now.rowScan = 0;
        now.cursorColumn = -1;
        now.paletteVersion = 0;
    }
    Drawn& before = drawn_[static_cast<size_t>(line) % drawn_.size()];
    if (before.valid && before.refreshOn == now.refreshOn && before.font14 == now.font14 &&
        before.blinkLit == now.blinkLit && before.rowScan == now.rowScan &&
        before.cursorColumn == now.cursorColumn && before.paletteVersion == now.paletteVersion &&
        before.cells == now.cells) {
        return false;
    }
    before = now;

    if (!vga.refreshOn()) {
        // Screen off: the sequencer sends no dots, but the CRTC keeps counting.
        std::memset(rgb, 0, kLineDots * 3);
    } else {
        const bool font14 = vga.textLines() == 350;
        const int fontHeight = font14 ? 14 : 16;
        const bool textBlinkLit = (frameNumber_ % kTextBlinkFrames) < kTextBlinkFrames / 2;
        // The cursor and the cells as the line's key above read them.

        uint8_t* p = rgb;
        for (int column = 0; column < kColumns; ++column) {
            const uint32_t address = rowAddress_ + column;
            const uint32_t offset = (address * 2) & kTextMemoryMask;
            const uint8_t ch = memory[offset];
            const uint8_t attribute = memory[offset + 1];
            const uint32_t bg = vga.DacRgb(kDefaultTextPalette[(attribute >> 4) & 0x07]);
            uint32_t fg = vga.DacRgb(kDefaultTextPalette[attribute & 0x0F]);
            // With blinking enabled bit 7 is not a background bit: it blanks the foreground for
            // half of the blink cycle.
            if ((attribute & kBlinkBit) && !textBlinkLit) fg = bg;

            uint16_t dots = 0;
            if (rowScan_ < fontHeight) {
                const uint8_t row = font14 ? kFont8x14[ch][rowScan_] : kFont8x16[ch][rowScan_];
                dots = static_cast<uint16_t>(row << 1);
                if (ExtendsIntoNinthDot(ch)) dots |= row & 1;
            }
            // The cursor is drawn in the cell's foreground colour over its whole width.
            if (cursorRow && (address & 0xFFFF) == cursorAddress) dots = 0x1FF;

            for (int dot = 8; dot >= 0; --dot) {
                PutPixel(p, (dots >> dot) & 1 ? fg : bg);
                p += 3;
            }
        }
    }
    return true;
}

}  // namespace pc
