// Text frames redraw only the lines whose cells, cursor, blinking, palette or scan line changed:
// every frame is still the picture a renderer that draws every line makes, and a line marked
// unchanged has the pixels it had in the frame before.
// links: pc_lib
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "pc/bios.h"
#include "pc/machine.h"
#include "pc/vga.h"
#include "pc/vga_text.h"

namespace {

using pc::Machine;

// Checks each text frame as it is handed on against a renderer of its own that draws every
// line, and its unchanged rows against the frame before. The program changes nothing while the
// beam draws (only after the retrace begins), so the whole frame can be drawn at its end.
class CheckingHost : public pc::Host {
  public:
    explicit CheckingHost(Machine& m) : m_(m) {}
    void FrameDone(const pc::Frame& f) override {
        ++frames;
        if (checking && !f.graphics && !f.rgb.empty()) {
            const pc::Vga& vga = m_.vga();
            pc::TextRenderer fresh;
            fresh.BeginFrame(vga, f.number);
            std::vector<uint8_t> expected(f.rgb.size());
            for (int line = 0; line < f.height; ++line) {
                fresh.RenderLine(vga, line, &expected[static_cast<size_t>(line) * 720 * 3]);
            }
            for (int line = 0; line < f.height; ++line) {
                const size_t at = static_cast<size_t>(line) * 720 * 3;
                ASSERT_TRUE(std::equal(expected.begin() + at, expected.begin() + at + 720 * 3,
                                       f.rgb.begin() + at))
                    << "frame " << f.number << ", line " << line;
            }
            ++checked;
        }
        if (previous.size() == f.rgb.size() &&
            f.changedRows.size() == static_cast<size_t>(f.height)) {
            const size_t rowBytes = static_cast<size_t>(f.width) * 3;
            for (int row = 0; row < f.height; ++row) {
                if (f.changedRows[row]) continue;
                ++unchanged;
                const size_t at = static_cast<size_t>(row) * rowBytes;
                ASSERT_TRUE(std::equal(previous.begin() + at, previous.begin() + at + rowBytes,
                                       f.rgb.begin() + at))
                    << "frame " << f.number << ", row " << row << " marked unchanged";
            }
        }
        previous = f.rgb;
    }
    Machine& m_;
    // Off while a mode set runs: the frame it cuts short and the one it starts are drawn while
    // the screen changes under the beam.
    bool checking = false;
    std::vector<uint8_t> previous;
    int frames = 0;
    int checked = 0;
    int unchanged = 0;
};

void WaitRetrace(Machine& m) {
    m.InWhile(0x3DA, 0x08, 0x08);
    m.InWhile(0x3DA, 0x08, 0x00);
}

void SetCrtc(Machine& m, uint8_t index, uint8_t value) {
    m.Out(0x3D4, index);
    m.Out(0x3D5, value);
}

TEST(TextRedraw, EveryFrameIsTheFullyDrawnPicture) {
    pc::Config config;
    config.stdoutToScreen = false;
    Machine m(config);
    CheckingHost host(m);
    m.SetHost(&host);
    for (int lines : {400, 350}) {
        host.checking = false;
        m.bios().SelectScanLines(lines);
        m.bios().SetVideoMode(0x03);
        WaitRetrace(m);
        host.checking = true;
        for (int frame = 0; frame < 140; ++frame) {
            WaitRetrace(m);
            // Now and then: a cell, a blinking cell, the cursor, a colour, the start address,
            // a split screen, the screen off.
            if (frame % 5 == 0) {
                m.PokeW(pc::kTextMemory + 2 * (80 * (frame % 25) + frame % 80),
                        static_cast<uint16_t>(0x1E00 | ('A' + frame % 26)));
            }
            if (frame == 20) m.PokeW(pc::kTextMemory + 2 * (80 * 3 + 7), 0x8F2A);
            if (frame % 9 == 0) m.bios().SetCursorPosition(frame % 25, (frame * 7) % 80);
            if (frame == 50) m.bios().SetCursorShape(0x20, 0x00);  // cursor off
            if (frame == 60) m.bios().SetCursorShape(0x00, 0x0F);  // a full block
            if (frame % 23 == 0) {
                m.Out(0x3C8, 7);
                m.Out(0x3C9, static_cast<uint8_t>(frame % 64));
                m.Out(0x3C9, 20);
                m.Out(0x3C9, 40);
            }
            if (frame == 70) SetCrtc(m, pc::Vga::kCrtcStartLow, 80);  // one row down
            if (frame == 80) SetCrtc(m, pc::Vga::kCrtcLineCompare, 0x40);
            if (frame == 90) m.bios().SetRefresh(false);
            if (frame == 94) m.bios().SetRefresh(true);
            if (frame == 100) SetCrtc(m, pc::Vga::kCrtcPresetRowScan, 3);
        }
        // A graphics frame between text frames: the text lines are drawn anew after it.
        host.checking = false;
        m.bios().SetVideoMode(0x13);
        WaitRetrace(m);
    }
    EXPECT_GT(host.checked, 250);
    EXPECT_GT(host.unchanged, 10000);  // most lines of most frames are kept
}

}  // namespace
