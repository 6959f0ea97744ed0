// Text mode scan-out: 80x25 cells, 9-dot character clocks, the 8x14 or 8x16 font.
#pragma once

#include <array>
#include <cstdint>

namespace pc {

class Vga;

// Code page 437 glyphs as the VGA's character generator holds them: one byte a scan line, bit 7
// the leftmost dot. The 8x14 set is loaded by a mode set in the 350-line setting, the 8x16 set in
// the 400-line setting. Built from Debian's console fonts (generated source).
extern const uint8_t kFont8x14[256][14];
extern const uint8_t kFont8x16[256][16];

// The attribute controller's palette after a mode 3 set: text colour k is shown with this DAC
// entry (the EGA-compatible layout: brown is entry 20, the bright colours are 56..63).
constexpr std::array<uint8_t, 16> kDefaultTextPalette = {
    0,   // black
    1,   // blue
    2,   // green
    3,   // cyan
    4,   // red
    5,   // magenta
    20,  // brown
    7,   // light grey
    56,  // dark grey
    57,  // light blue
    58,  // light green
    59,  // light cyan
    60,  // light red
    61,  // light magenta
    62,  // yellow
    63,  // white
};

class TextRenderer {
  public:
    static constexpr int kColumns = 80;
    static constexpr int kCellDots = 9;
    static constexpr int kLineDots = kColumns * kCellDots;  // 720
    // Cursor start register bit 5: cursor off.
    static constexpr uint8_t kCursorOff = 0x20;
    // Attribute bit 7 with blinking enabled (the VGA's default).
    static constexpr uint8_t kBlinkBit = 0x80;
    // The VGA divides the frame rate by 16 for the cursor's blink and by 32 for blinking
    // characters: the cursor is lit for 8 frames of every 16, blinking text for 16 of every 32.
    static constexpr int kCursorBlinkFrames = 16;
    static constexpr int kTextBlinkFrames = 32;

    // Called at line 0 of every text frame: latch the start address and preset row scan.
    void BeginFrame(const Vga& vga, uint64_t frameNumber);
    // Draw display line `line` (0..349 or 0..399) into `rgb` (720 pixels of RGB24). A line whose
    // cells, scan line, cursor, blink phase and palette are those it was last drawn with here is
    // left as it is: false then, true when it was drawn.
    bool RenderLine(const Vga& vga, int line, uint8_t* rgb);
    // What the lines from `first` on hold is no longer what this drew there.
    void Forget(int first = 0);

    // The 10-bit line compare value from CRTC 18h, 07h bit 4 (bit 8) and 09h bit 6 (bit 9).
    static int LineCompare(const Vga& vga);

  private:
    bool Draw(const Vga& vga, int line, uint8_t* rgb);

    uint32_t rowAddress_ = 0;  // cell index of the character row being scanned
    int rowScan_ = 0;          // scan line within the character row
    uint64_t frameNumber_ = 0;
    // What each line was last drawn from: its cells and everything else its dots depend on.
    struct Drawn {
        bool valid = false;
        bool refreshOn = false;
        bool font14 = false;
        bool blinkLit = false;  // only where a cell blinks
        int rowScan = 0;
        int cursorColumn = -1;
        uint64_t paletteVersion = 0;
        std::array<uint8_t, 2 * kColumns> cells{};
    };
    std::array<Drawn, 400> drawn_{};
};

}  // namespace pc
