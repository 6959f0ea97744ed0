// The info view: the raster palette, smooth scrolling with its limits and direction turns, the
// fixed status line and its three texts.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "pc/keyboard.h"
#include "pc/machine.h"
#include "pc/vga.h"
#include "pc/vga_text.h"
#include "reader/images.h"
#include "reader/info_view.h"
#include "reader/screen.h"

namespace {

using pc::Machine;

constexpr int kWidth = 720;
constexpr int kLines = 350;

// Presses keys at the start of given frames and keeps the frames asked for (all when `keep` is
// empty), with the status line's text as it stood when each frame began.
class ViewHost : public pc::Host {
  public:
    std::map<uint64_t, uint8_t> keys;
    std::set<uint64_t> keep;
    std::map<uint64_t, pc::Frame> frames;
    std::map<uint64_t, std::string> statusText;
    uint64_t quitAt = 400;

    void FrameBegins(Machine& m, uint64_t number) override {
        if (auto it = keys.find(number); it != keys.end()) m.keyboard().Press(it->second, 0);
        if (number >= quitAt) m.RequestQuit();
        std::string row;
        for (int c = 0; c < 80; ++c) row += static_cast<char>(m.vga().textMemory()[2 * c]);
        statusText[number] = row;
    }
    void FrameDone(const pc::Frame& f) override {
        if (keep.empty() || keep.count(f.number)) frames[f.number] = f;
    }
};

int RunReader(ViewHost& host) {
    Machine m;
    m.SetHost(&host);
    return m.Run(reader::Main);
}

uint32_t Pixel(const pc::Frame& f, int x, int y) {
    const uint8_t* p = &f.rgb[(static_cast<size_t>(y) * f.width + x) * 3];
    return static_cast<uint32_t>(p[0]) << 16 | p[1] << 8 | p[2];
}

uint32_t Rgb8(int r, int g, int b) {
    auto up = [](int v) { return static_cast<uint32_t>((v << 2) | (v >> 4)); };
    return up(r) << 16 | up(g) << 8 | up(b);
}

// DAC entry 0 after raster step n, the background gradient.
uint32_t BackgroundAfterStep(int n) {
    if (n < 64) return Rgb8(n, n, 0);
    if (n < 127) {
        const int i = n - 63;
        return Rgb8(63 - i, 63 - i, i);
    }
    if (n < 190) return Rgb8(0, 63 - (62 - (n - 127)), 63);
    if (n < 254) {
        const int i = n - 190;
        return Rgb8(i, 63 - i / 2, 63 - i);
    }
    if (n < 286) {
        const int i = 63 - (n - 254);
        return Rgb8(i, i - 32, 0);
    }
    if (n < 318) return Rgb8(31 - (n - 286), 0, 0);
    return Rgb8(0, 0, 0);
}

// Line y shows the values of step y - 1; line 0 those the previous frame ended with.
uint32_t BackgroundOnLine(int y) {
    return y == 0 ? Rgb8(0, 0, 0) : BackgroundAfterStep(y - 1);
}

// Which dots of a line differ from its first dot. Screen column 0 is blank in every row the view
// shows, so the first dot is the line's background.
std::vector<bool> InkMask(const pc::Frame& f, int y) {
    std::vector<bool> mask(kWidth);
    const uint32_t bg = Pixel(f, 0, y);
    for (int x = 0; x < kWidth; ++x) mask[x] = Pixel(f, x, y) != bg;
    return mask;
}

// Frames are written as PPM for a look when READER_CAPTURE_DIR is set.
void MaybeSave(const pc::Frame& f, const std::string& name) {
    const char* dir = std::getenv("READER_CAPTURE_DIR");
    if (!dir) return;
    const std::string path = std::string(dir) + "/" + name + ".ppm";
    if (FILE* out = std::fopen(path.c_str(), "wb")) {
        std::fprintf(out, "P6\n%d %d\n255\n", f.width, f.height);
        std::fwrite(f.rgb.data(), 1, f.rgb.size(), out);
        std::fclose(out);
    }
}

TEST(RasterFrame, BlackCellsShowTheBackgroundGradientLineByLine) {
    ViewHost host;
    host.keys[12] = pc::scan::kEscape;
    host.keep = {5, 6};
    ASSERT_EQ(RunReader(host), 0);
    for (uint64_t n : {5, 6}) {
        const pc::Frame& f = host.frames.at(n);
        ASSERT_EQ(f.width, kWidth);
        ASSERT_EQ(f.height, kLines);
        for (int y = 0; y < kLines; ++y) {
            for (int x = 0; x < 9; ++x) {
                ASSERT_EQ(Pixel(f, x, y), BackgroundOnLine(y)) << "frame " << n << " line " << y;
            }
        }
    }
    MaybeSave(host.frames.at(5), "info_start");
}

TEST(RasterFrame, StatusLineRunsFromMagentaToOrange) {
    ViewHost host;
    host.keys[8] = pc::scan::kEscape;
    host.keep = {5};
    ASSERT_EQ(RunReader(host), 0);
    const pc::Frame& f = host.frames.at(5);
    // Lines 335..348 show the status line (green text); step 334 + i sets its colour for line
    // 335 + i, so every dot there is either the black background or that colour.
    // Line 335 + i shows scan line i of the banner's glyphs in that colour, on black.
    const std::string banner = std::string(reader::MainBanner) + ' ';
    for (int i = 0; i < 14; ++i) {
        const int y = 335 + i;
        const uint32_t green = Rgb8(63, 2 * i, 63 - 4 * i);
        for (int x = 0; x < kWidth; ++x) {
            const uint8_t glyph = pc::kFont8x14[static_cast<uint8_t>(banner[x / 9])][i];
            const bool ink = x % 9 < 8 && ((glyph >> (7 - x % 9)) & 1);
            ASSERT_EQ(Pixel(f, x, y), ink ? green : 0u) << "line " << y << " dot " << x;
        }
    }
    // The copy of the status line at the top of the screen is hidden: nothing but background.
    for (int y = 0; y < 14; ++y) {
        for (int x = 0; x < kWidth; ++x) ASSERT_EQ(Pixel(f, x, y), BackgroundOnLine(y));
    }
}

// The DAC writes of one raster frame, step by step, against the table that defines them: which
// entries, in which order, with which values, and on which scan line's blanking.
struct DacWrite {
    int index, red, green, blue;
    bool operator==(const DacWrite&) const = default;
};

std::ostream& operator<<(std::ostream& out, const DacWrite& w) {
    return out << "entry " << w.index << " = (" << w.red << ", " << w.green << ", " << w.blue
               << ")";
}

// Step n's writes; n = -1 before the first scan line, n = 350 after the retrace.
std::vector<DacWrite> RasterStep(int n) {
    auto text = [](int i) {
        return std::vector<DacWrite>{
            {63, 2 * i, 2 * i, 2 * i}, {7, i, i, i}, {56, i / 2, i / 2, i / 2}};
    };
    auto join = [](std::vector<DacWrite> a, const std::vector<DacWrite>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    if (n == -1) return {{2, 0, 0, 0}, {63, 0, 0, 0}};
    if (n < 16) return join({{2, n, n, 0}, {0, n, n, 0}}, text(n));
    if (n < 32) return join({{0, n, n, 0}}, text(n));
    if (n < 64) return {{0, n, n, 0}, {2, n / 4, 0, n / 4}};
    if (n < 127) {
        const int i = n - 63;
        return {{0, 63 - i, 63 - i, i}};
    }
    if (n < 190) {
        const int i = 62 - (n - 127);
        return {{0, 0, 63 - i, 63}};
    }
    if (n < 254) {
        const int i = n - 190;
        return {{0, i, 63 - i / 2, 63 - i}};
    }
    if (n < 286) {
        const int i = 63 - (n - 254);
        return {{0, i, i - 32, 0}};
    }
    if (n < 318) {
        const int i = 31 - (n - 286);
        return join({{0, i, 0, 0}}, text(i));
    }
    if (n < 334) return {};
    if (n < 350) {
        const int i = n - 334;
        return {{2, 63, 2 * i, 63 - 4 * i}};
    }
    return {{2, 0, 0, 0}};
}

TEST(RasterFrame, WritesEachStepsEntriesInOrderInItsLinesBlanking) {
    Machine m;
    m.Run([&](Machine& machine) {
        reader::Reader r(machine);
        reader::SelectScanLines(r, 350);
        reader::SetVideoMode(r, 3);
        reader::WaitFrameStart(r);
        reader::RasterFrame(r);  // the next one starts in the vertical blank, as in the loop
        std::vector<pc::PortAccess> log;
        machine.SetPortLog(&log);
        reader::RasterFrame(r);
        machine.SetPortLog(nullptr);
        EXPECT_TRUE(machine.InterruptFlag());

        // A step begins where a wait for blanking sees the display disabled again.
        const pc::VideoTiming& timing = machine.vga().timing();
        const pc::Time activeTime = pc::CyclesToTime(timing.activeDots, timing.dotHz);
        std::vector<std::vector<DacWrite>> steps(352);
        std::vector<pc::Time> stepStart(352, 0), stepEnd(352, 0);
        int step = -1;
        bool sawActive = false;
        int index = -1, component = 0;
        int rgb[3] = {};
        for (const pc::PortAccess& a : log) {
            if (!a.write && a.port == 0x3DA) {
                if (!(a.value & 0x01)) sawActive = true;
                if ((a.value & 0x01) && sawActive && step < 349) {
                    ++step;
                    sawActive = false;
                    stepStart[step + 1] = a.time;
                }
                if (a.value & 0x08) step = 350;  // the retrace: what follows is the last step
            } else if (a.write && a.port == 0x3C8) {
                index = a.value;
                component = 0;
            } else if (a.write && a.port == 0x3C9) {
                rgb[component++] = a.value;
                if (component == 3) {
                    steps[step + 1].push_back({index, rgb[0], rgb[1], rgb[2]});
                    stepEnd[step + 1] = a.time;
                    component = 0;
                    ++index;
                }
            }
        }
        ASSERT_EQ(step, 350);
        for (int n = -1; n <= 350; ++n) {
            ASSERT_EQ(steps[n + 1], RasterStep(n)) << "step " << n;
        }
        // Step n begins as line n's active dots end and is done before line n + 1 begins.
        const pc::Vga& vga = machine.vga();
        for (int n = 0; n < 350; ++n) {
            const pc::Time blank = vga.LineStart(n) + activeTime;
            ASSERT_GE(stepStart[n + 1], blank) << "step " << n;
            ASSERT_LT(stepStart[n + 1], blank + pc::kMicrosecond) << "step " << n;
            ASSERT_LT(stepEnd[n + 1], vga.LineStart(n + 1)) << "step " << n;
        }
    });
}

// Frames 8, 28, 48 and 68 come after 0, 1, 2 and 3 Down steps.
TEST(InfoLoop, FirstDownMovesTwelveLinesEachFurtherOneFourteen) {
    ViewHost host;
    host.keys = {{10, pc::scan::kDown},
                 {30, pc::scan::kDown},
                 {50, pc::scan::kDown},
                 {70, pc::scan::kEscape}};
    host.keep = {8, 13, 28, 48, 68};
    ASSERT_EQ(RunReader(host), 0);
    const pc::Frame& start = host.frames.at(8);
    const struct {
        uint64_t frame;
        int shift;
    } cases[] = {{28, 12}, {48, 26}, {68, 40}};
    for (const auto& c : cases) {
        const pc::Frame& f = host.frames.at(c.frame);
        int inked = 0;
        for (int y = 40; y < 240; ++y) {
            const auto mask = InkMask(f, y);
            ASSERT_EQ(mask, InkMask(start, y + c.shift)) << "frame " << c.frame << " line " << y;
            for (bool b : mask) inked += b;
        }
        EXPECT_GT(inked, 1000);  // there is text in the compared band
    }
    // The status line stays put, also in the middle of a step (frame 13).
    for (uint64_t n : {13, 28, 68}) {
        for (int y = 335; y < 349; ++y) {
            ASSERT_EQ(InkMask(host.frames.at(n), y), InkMask(start, y)) << "frame " << n;
        }
    }
    MaybeSave(host.frames.at(13), "info_scrolling");
    MaybeSave(host.frames.at(28), "info_down1");
    MaybeSave(host.frames.at(48), "info_down2");
}

TEST(InfoLoop, LettersSwitchTheStatusLine) {
    ViewHost host;
    host.keys = {{5, reader::kKeyB},     {10, reader::kKeyN}, {15, reader::kKeyG},
                 {20, reader::kKeyB},    {25, 0x2D /* X */},  {30, reader::kKeyG},
                 {35, pc::scan::kEscape}};
    host.keep = {9, 14, 19, 24, 29, 34};
    ASSERT_EQ(RunReader(host), 0);
    const std::string main(reader::MainBanner), alt(reader::AltBanner), greet(reader::GreetLine);
    auto row0 = [](const std::string& s) { return (s + std::string(80, ' ')).substr(0, 80); };
    EXPECT_EQ(host.statusText.at(4), row0(main));
    EXPECT_EQ(host.statusText.at(9), row0(alt));
    EXPECT_EQ(host.statusText.at(14), row0(main));
    EXPECT_EQ(host.statusText.at(19), row0(greet));
    EXPECT_EQ(host.statusText.at(24), row0(alt));
    EXPECT_EQ(host.statusText.at(29), row0(alt));  // X changes nothing
    EXPECT_EQ(host.statusText.at(34), row0(greet));
    // And it shows on the screen's bottom lines.
    EXPECT_NE(InkMask(host.frames.at(9), 340), InkMask(host.frames.at(14), 340));
    EXPECT_NE(InkMask(host.frames.at(19), 340), InkMask(host.frames.at(24), 340));
    MaybeSave(host.frames.at(9), "info_alt_banner");
    MaybeSave(host.frames.at(19), "info_greet_line");
}

// Two keys waiting at once: the pass takes the first and throws the second away.
TEST(InfoLoop, AKeyTakenThrowsTheRestOfTheTypeAheadAway) {
    struct TwoKeyHost : ViewHost {
        std::map<uint64_t, uint8_t> second;
        void FrameBegins(Machine& m, uint64_t number) override {
            ViewHost::FrameBegins(m, number);
            if (auto it = second.find(number); it != second.end())
                m.keyboard().Press(it->second, 0);
        }
    } host;
    host.keys = {{5, reader::kKeyB}, {10, reader::kKeyDown}, {40, pc::scan::kEscape}};
    host.second = {{5, reader::kKeyG}, {10, reader::kKeyDown}};
    host.keep = {8, 30};
    ASSERT_EQ(RunReader(host), 0);
    EXPECT_EQ(host.statusText.at(9), std::string(reader::AltBanner));
    // One Down step (12 lines), not two.
    for (int y = 40; y < 240; ++y) {
        ASSERT_EQ(InkMask(host.frames.at(30), y), InkMask(host.frames.at(8), y + 12)) << y;
    }
}

TEST(InfoLoop, TakingKeysCostsNoFrameOfTheRaster) {
    ViewHost host;
    host.keys = {{5, reader::kKeyB},   {6, 0x2D},           {7, reader::kKeyDown},
                 {16, reader::kKeyUp}, {24, reader::kKeyN}, {30, pc::scan::kEscape}};
    ASSERT_EQ(RunReader(host), 0);
    int checked = 0;
    for (const auto& [n, f] : host.frames) {
        // The start-up's first raster frame begins late, after the window copy; from the third
        // frame of the view on every frame has its raster.
        if (n < 4 || f.height != kLines) continue;
        for (int y : {1, 60, 150, 300}) {
            ASSERT_EQ(Pixel(f, 0, y), BackgroundOnLine(y)) << "frame " << n << " line " << y;
        }
        ++checked;
    }
    EXPECT_GE(checked, 25);
}

TEST(InfoLoop, EscapeDuringAStepEndsAfterTheStep) {
    ViewHost host;
    host.keys = {{8, reader::kKeyDown}, {10, pc::scan::kEscape}};
    ASSERT_EQ(RunReader(host), 0);
    uint64_t last350 = 0, first400 = 0;
    for (const auto& [n, f] : host.frames) {
        if (f.height == kLines) last350 = n;
        if (f.height == 400 && !first400) first400 = n;
    }
    ASSERT_GT(first400, 0u);
    // Down is taken at the end of frame 8; the step's seven raster frames draw frames 9 to 15,
    // the last of them with the text 10 lines up (its preset 12 is set as it ends), and only
    // then is Escape taken.
    EXPECT_EQ(last350, 15u);
    for (int y = 40; y < 240; ++y) {
        ASSERT_EQ(InkMask(host.frames.at(last350), y), InkMask(host.frames.at(5), y + 10));
    }
}

// The scroll steps driven directly: the row the window was last copied from and the preset row
// scan give how far the text is moved up, 14 r + p scan lines.
class Scrolling : public ::testing::Test {
  protected:
    struct View {
        int16_t scrollPos;
        bool upward;
        int shift;
    };

    template <typename F>
    void Run(F body) {
        Machine m;
        m.Run([&](Machine& machine) {
            reader::Reader r(machine);
            reader::SelectScanLines(r, 350);
            reader::SetVideoMode(r, 3);
            r.ScrollPos = reader::kFirstScrollPos;
            reader::ShowWindow(r);
            reader::SetLineCompare(r, reader::kStatusLineCompare);
            body(r);
        });
    }

    static View Look(reader::Reader& r) {
        const uint8_t* window = r.m.vga().textMemory() + reader::kWindowOffset;
        int row = -1;
        for (int k = 0; k <= 118 && row < 0; ++k) {
            if (std::memcmp(window, reader::InfoImage.data() + 160 * k, 23 * 160) == 0) row = k;
        }
        EXPECT_GE(row, 0) << "the window holds no run of image rows";
        EXPECT_EQ(r.LastKey == reader::kKeyNone || r.LastKey == 0, true);
        return {r.ScrollPos, r.ScrollUpward,
                14 * row + r.m.vga().crtc(pc::Vga::kCrtcPresetRowScan)};
    }

    static void Steps(reader::Reader& r, const std::string& keys) {
        for (char k : keys) k == 'D' ? reader::ScrollDown(r) : reader::ScrollUp(r);
    }
};

TEST_F(Scrolling, LimitsAndDirectionTurns) {
    struct Case {
        const char* keys;
        int16_t scrollPos;
        bool upward;
        int shift;
    };
    const Case cases[] = {
        {"U", -159, true, 0},    // nothing moves at the top
        {"UD", 161, false, 12},  // turned back, scrolls normally from row 0
        {"D", 161, false, 12},       {"DD", 321, false, 26},
        {"DU", -159, true, 1},   // one line further up, then down to row 0 moved up by 1
        {"DUU", -159, true, 1},  // the top: further Ups do nothing
        {"DDU", 1, true, 15},        {"DDUD", 321, false, 26},
        {"DDDUUUUU", -159, true, 1},
    };
    for (const Case& c : cases) {
        Run([&](reader::Reader& r) {
            Steps(r, c.keys);
            const View v = Look(r);
            EXPECT_EQ(v.scrollPos, c.scrollPos) << c.keys;
            EXPECT_EQ(v.upward, c.upward) << c.keys;
            EXPECT_EQ(v.shift, c.shift) << c.keys;
            EXPECT_EQ(r.LastKey, reader::kKeyNone);
        });
    }
}

TEST_F(Scrolling, HoldingDownThroughTheWholeText) {
    Run([&](reader::Reader& r) {
        Steps(r, std::string(119, 'D'));
        View v = Look(r);
        EXPECT_EQ(v.scrollPos, 19041);
        EXPECT_EQ(v.shift, 14 * 118 + 12);  // image rows 118 to 140, moved up 12 lines
        const pc::Time before = r.m.Now();
        Steps(r, "DD");
        v = Look(r);
        EXPECT_EQ(v.scrollPos, 19041);
        EXPECT_EQ(v.shift, 14 * 118 + 12);
        EXPECT_LT(r.m.Now() - before, pc::kMillisecond);  // a refused step draws no frame
        Steps(r, "U");
        v = Look(r);
        EXPECT_EQ(v.scrollPos, 18721);
        EXPECT_TRUE(v.upward);
        EXPECT_EQ(v.shift, 14 * 118 + 1);
    });
}

TEST_F(Scrolling, AStepTakesSevenFramesAndCopiesOnce) {
    Run([&](reader::Reader& r) {
        reader::RasterFrame(r);
        const uint64_t frame = r.m.vga().frameNumber();
        reader::ScrollDown(r);
        EXPECT_EQ(r.m.vga().frameNumber() - frame, 7u);
        // The frame each preset was set in: 0 at the first, then 2 .. 12.
        EXPECT_EQ(r.m.vga().crtc(pc::Vga::kCrtcPresetRowScan), 12);
    });
}

}  // namespace
