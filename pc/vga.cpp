#include "pc/vga.h"

#include <algorithm>
#include <cstring>

#include "pc/vga_text.h"

namespace pc {

namespace {

// 640x400 / 320x200 graphics: 25.175 MHz, 800 dots a line, 449 lines, about 70.086 Hz.
constexpr VideoTiming kGraphicsTiming{25'175'000, 800, 640, 449, 400, 412, 414, 320, 200};
// 80x25 text with 9-dot cells: 28.322 MHz, 900 dots a line, 720 of them active.
constexpr VideoTiming kText400Timing{28'322'000, 900, 720, 449, 400, 412, 414, 720, 400};
constexpr VideoTiming kText350Timing{28'322'000, 900, 720, 449, 350, 387, 389, 720, 350};

// The attribute controller's palette after a text mode set: text colour k shows DAC entry
// kTextPalette[k] (the EGA-compatible layout: brown is entry 20, the bright colours 56..63).
constexpr uint8_t kTextPalette[16] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x14, 0x07,
                                      0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F};

constexpr uint8_t kSequencerClocking = 0x01;
constexpr uint8_t kScreenOff = 0x20;  // sequencer clocking mode bit 5

// The 64 colours of the EGA-compatible DAC set-up: bits 0..2 add 2/3 of blue, green, red, bits
// 3..5 add 1/3 of them.
void Ega64(int i, uint8_t rgb[3]) {
    rgb[0] = static_cast<uint8_t>(((i >> 2) & 1) * 42 + ((i >> 5) & 1) * 21);
    rgb[1] = static_cast<uint8_t>(((i >> 1) & 1) * 42 + ((i >> 4) & 1) * 21);
    rgb[2] = static_cast<uint8_t>((i & 1) * 42 + ((i >> 3) & 1) * 21);
}

}  // namespace

Vga::Vga(Machine& m)
    : m_(m), graphics_(65536, 0), text_(32768, 0), textRenderer_(std::make_unique<TextRenderer>()) {
    // Power-on state: the DOS prompt's 80x25 text mode, cleared.
    ApplyMode(0x03);
    BeginTimeline(0);
}

Vga::~Vga() = default;

// --- timeline ---

Time Vga::LineStart(int line) const {
    if (line >= 0 && line <= timing_.totalLines) {
        if (!lineTimesReady_) ComputeLineTimes();
        return lineTimes_[line];
    }
    int64_t lines = framesBefore_ * timing_.totalLines + line;
    return origin_ + CyclesToTime(lines * timing_.dotsPerLine, timing_.dotHz);
}

// Times on the beam's time line are kept as picoseconds times the dot clock, divided by it: a
// quotient and a remainder, so that adding a line's or a frame's length never rounds. This adds
// `q` and `r` (r below hz) to them.
static void AddExact(int64_t& quotient, int64_t& remainder, int64_t q, int64_t r, int64_t hz) {
    quotient += q;
    remainder += r;
    if (remainder >= hz) {
        ++quotient;
        remainder -= hz;
    }
}

// The start of every line of the current frame, exact to the picosecond (the first picosecond
// at which that many dot cycles have elapsed): the frame's start in picoseconds times the dot
// clock, as a quotient and remainder carried from frame to frame and from line to line.
void Vga::ComputeLineTimes() const {
    const int64_t hz = timing_.dotHz;
    const int64_t step = static_cast<int64_t>(timing_.dotsPerLine) * kSecond;
    const int64_t stepQ = step / hz, stepR = step % hz;
    // Even and odd lines as two chains two lines a step, so neither waits on the other's carry:
    // the same exact sums, in half the dependent steps (it runs every frame, pictures or none).
    int64_t q = frameQ_, r = frameR_;
    int64_t q1 = q, r1 = r;
    AddExact(q1, r1, stepQ, stepR, hz);
    const int64_t step2Q = 2 * stepQ + (2 * stepR) / hz, step2R = (2 * stepR) % hz;
    int line = 0;
    for (; line + 1 <= timing_.totalLines; line += 2) {
        lineTimes_[line] = origin_ + q + (r > 0 ? 1 : 0);
        lineTimes_[line + 1] = origin_ + q1 + (r1 > 0 ? 1 : 0);
        AddExact(q, r, step2Q, step2R, hz);
        AddExact(q1, r1, step2Q, step2R, hz);
    }
    if (line == timing_.totalLines) lineTimes_[line] = origin_ + q + (r > 0 ? 1 : 0);
    lineTimesReady_ = true;
}

// One line's start the same way in one step: what a frame without pictures needs of its table,
// its first line, its retrace and its end, unless someone reads the beam.
Time Vga::LineTimeOf(int line) const {
    const int64_t hz = timing_.dotHz;
    const int64_t step = static_cast<int64_t>(timing_.dotsPerLine) * kSecond;
    const int64_t r = frameR_ + line * (step % hz);  // below 450 times the dot clock
    return origin_ + frameQ_ + line * (step / hz) + r / hz + (r % hz > 0 ? 1 : 0);
}

// Where the active dots of each line end, the same way; made when the frame's input status is
// first read (a host that only listens never needs them).
void Vga::ComputeBlankTimes() const {
    const int64_t hz = timing_.dotHz;
    const int64_t step = static_cast<int64_t>(timing_.dotsPerLine) * kSecond;
    const int64_t active = static_cast<int64_t>(timing_.activeDots) * kSecond;
    const int64_t stepQ = step / hz, stepR = step % hz;
    int64_t q = frameQ_, r = frameR_;
    AddExact(q, r, active / hz, active % hz, hz);
    for (int line = 0; line < timing_.totalLines; ++line) {
        blankTimes_[line] = origin_ + q + (r > 0 ? 1 : 0);
        AddExact(q, r, stepQ, stepR, hz);
    }
    blankTimesReady_ = true;
}

void Vga::BeginTimeline(Time t) {
    steadyFrom_ = steadyUntil_ = 0;  // the beam starts over: what was known no longer holds
    // The status holds over a display line's active dots, its blanking, or whole lines below.
    const int shortestDots = std::min(timing_.activeDots, timing_.dotsPerLine - timing_.activeDots);
    shortestSteady_ = CyclesToTime(shortestDots, timing_.dotHz) - 2;
    origin_ = t;
    framesBefore_ = 0;
    frameQ_ = frameR_ = 0;
    BeginFrame();
}

void Vga::NextFrame() {
    ++framesBefore_;
    const int64_t hz = timing_.dotHz;
    const int64_t frame = static_cast<int64_t>(timing_.totalLines) * timing_.dotsPerLine * kSecond;
    AddExact(frameQ_, frameR_, frame / hz, frame % hz, hz);
    BeginFrame();
}

void Vga::BeginFrame() {
    rendering_ = m_.config().pictures;
    blankTimesReady_ = false;
    if (rendering_) {
        ComputeLineTimes();
    } else {
        // The rest of the table is made when the beam is first read in this frame.
        lineTimesReady_ = false;
        for (int line : {0, timing_.retraceStart, timing_.totalLines}) {
            lineTimes_[line] = LineTimeOf(line);
        }
    }
    ++frame_.number;
    frame_.graphics = mode_ == Mode::Graphics13;
    frame_.width = timing_.width;
    frame_.height = timing_.height;
    // Every line the beam reaches overwrites its pixels; FinishFrame blanks the rest.
    frame_.rgb.resize(rendering_ ? static_cast<size_t>(frame_.width) * frame_.height * 3 : 0);
    frame_.indices.resize(rendering_ && mode_ == Mode::Graphics13 ? size_t{320} * 200 : 0);
    frame_.changedRows.assign(rendering_ ? static_cast<size_t>(frame_.height) : 0, 0);
    nextLine_ = 0;
    delivered_ = false;
    beginPending_ = true;
    frameChanged_ = false;
    if (mode_ == Mode::Text && rendering_) {
        // The text lines kept in the frame buffer hold what the renderer drew there only while
        // frame after frame is drawn in the same text mode.
        if (textFrameLines_ != timing_.displayLines) textRenderer_->Forget();
        textFrameLines_ = timing_.displayLines;
        textRenderer_->BeginFrame(*this, frame_.number);
    } else {
        textFrameLines_ = 0;
    }
    if (mode_ != Mode::Graphics13 || !rendering_) rowPalette_.fill(0);
}

void Vga::Sync(Time t) {
    for (;;) {
        if (beginPending_ && m_.host()) {
            beginPending_ = false;
            m_.host()->FrameBegins(m_, frame_.number);
        }
        // Lines of the current frame lie in the table (nextLine_ stays below displayLines).
        if (rendering_) {
            while (nextLine_ < timing_.displayLines && lineTimes_[nextLine_] <= t) {
                RenderLine(nextLine_);
                nextLine_ += LineStep();
            }
        } else if (nextLine_ == 0 && lineTimes_[0] <= t) {
            // Nobody wants this frame's pixels: once the beam is on it, no line waits for it.
            nextLine_ = timing_.displayLines;
        }
        if (!delivered_ && lineTimes_[timing_.retraceStart] <= t) FinishFrame();
        if (lineTimes_[timing_.totalLines] > t) break;
        NextFrame();
    }
    m_.UpdatePokeLimit();
}

void Vga::RenderLine(int line) {
    if (!rendering_) return;
    if (mode_ == Mode::Graphics13) {
        int row = line / 2;
        uint8_t* out = &frame_.rgb[static_cast<size_t>(row) * 320 * 3];
        if (!refreshOn_) {
            std::memset(out, 0, 320 * 3);
            rowPalette_[row] = 0;
            frame_.changedRows[row] = 1;
            frameChanged_ = true;
            return;
        }
        const uint8_t* src = &graphics_[static_cast<size_t>(row) * 320];
        // The frame's own indices hold what the row showed when it was last made (a frame
        // without them, or a blank row, left its palette version at 0).
        uint8_t* shown = &frame_.indices[static_cast<size_t>(row) * 320];
        if (rowPalette_[row] == paletteVersion_ && std::memcmp(src, shown, 320) == 0) return;
        frameChanged_ = true;
        frame_.changedRows[row] = 1;
        std::memcpy(shown, src, 320);
        rowPalette_[row] = paletteVersion_;
        // Four-byte stores of R, G, B and a byte the next pixel overwrites, into a row of our own
        // with a byte to spare, then the row into the frame in one copy: the same stores made
        // straight into the frame took half as long again in some builds, depending on where the
        // frame's buffer lay.
        alignas(64) uint8_t pixels[320 * 3 + 1];
        uint8_t* p = pixels;
        for (int x = 0; x < 320; ++x) {
            std::memcpy(p, &packed_[src[x]], 4);
            p += 3;
        }
        std::memcpy(out, pixels, 320 * 3);
        return;
    }
    uint8_t* out = &frame_.rgb[static_cast<size_t>(line) * 720 * 3];
    if (textRenderer_->RenderLine(*this, line, out)) {
        frameChanged_ = true;
        frame_.changedRows[line] = 1;
    }
}

void Vga::FinishFrame() {
    delivered_ = true;
    // Lines the beam never reached (a mode set cut the frame short) stay black.
    if (rendering_ && nextLine_ < timing_.displayLines) {
        const size_t rowBytes = static_cast<size_t>(frame_.width) * 3;
        const size_t row = static_cast<size_t>(nextLine_ / LineStep());
        std::memset(frame_.rgb.data() + row * rowBytes, 0, frame_.rgb.size() - row * rowBytes);
        if (mode_ == Mode::Graphics13) std::fill(rowPalette_.begin() + row, rowPalette_.end(), 0);
        if (mode_ == Mode::Text) textRenderer_->Forget(static_cast<int>(row));
        std::fill(frame_.changedRows.begin() + static_cast<std::ptrdiff_t>(row),
                  frame_.changedRows.end(), 1);
        frameChanged_ = true;
    }
    // A text frame is still handed on as a new picture even where none of its lines changed
    // (its unchanged rows are marked as such): only mode 13h frames are told apart as repeats.
    frame_.sameAsPrevious = rendering_ && !frameChanged_ && mode_ == Mode::Graphics13;
    if (frame_.indices.empty()) {
        frame_.paletteRows.clear();
    } else {
        frame_.palette = rgb_;
        frame_.paletteRows.resize(rowPalette_.size());
        for (size_t row = 0; row < rowPalette_.size(); ++row) {
            frame_.paletteRows[row] = rowPalette_[row] == paletteVersion_;
        }
    }
    m_.FrameFinished(frame_);
}

// --- input status ---

int Vga::LineAt(Time t) const {
    if (!lineTimesReady_) ComputeLineTimes();
    const int total = timing_.totalLines;
    const Time first = lineTimes_[0], end = lineTimes_[total];
    if (t < first || t >= end) return -1;
    // A busy-wait asks about the same line, or the next, many times over.
    for (int line = lineHint_; line < lineHint_ + 2 && line < total; ++line) {
        if (lineTimes_[line] <= t && t < lineTimes_[line + 1]) {
            lineHint_ = line;
            return line;
        }
    }
    // The lines are all within a picosecond of the same length: estimate, then settle.
    int line = static_cast<int>((t - first) * total / (end - first));
    while (line > 0 && lineTimes_[line] > t) --line;
    while (line + 1 < total && lineTimes_[line + 1] <= t) ++line;
    lineHint_ = line;
    return line;
}

// What input status shows on `line` at its first dot: blanking below the display, the retrace.
uint8_t Vga::LineStatus(int line) const {
    uint8_t v = 0;
    if (line >= timing_.displayLines) v |= kDisplayDisabled;
    if (line >= timing_.retraceStart && line < timing_.retraceEnd) v |= kVerticalRetrace;
    return v;
}

// The status, and the stretch of its line over which it holds: a display line's active dots or
// its blanking, or a whole line below the display.
uint8_t Vga::FindStatus(Time t) const {
    const int line = LineAt(t);
    if (line < 0) return InputStatusByCycles(t);
    if (!blankTimesReady_) ComputeBlankTimes();
    uint8_t v = LineStatus(line);
    const Time lineEnd = lineTimes_[line + 1];
    const uint8_t nextLine = line + 1 < timing_.totalLines ? LineStatus(line + 1) : 0;
    if (line < timing_.displayLines) {
        if (t < blankTimes_[line]) {
            Steady(lineTimes_[line], blankTimes_[line], v, true);
            return v;
        }
        v |= kDisplayDisabled;
        Steady(blankTimes_[line], lineEnd, v, nextLine != v);
        return v;
    }
    Steady(lineTimes_[line], lineEnd, v, nextLine != v);
    return v;
}

uint8_t Vga::InputStatusByCycles(Time t) const {
    int64_t cycles = TimeToCycles(t - origin_, timing_.dotHz);
    int64_t lineAbs = cycles / timing_.dotsPerLine;
    int dot = static_cast<int>(cycles % timing_.dotsPerLine);
    int line = static_cast<int>(lineAbs % timing_.totalLines);
    uint8_t v = 0;
    if (line >= timing_.displayLines || dot >= timing_.activeDots) v |= kDisplayDisabled;
    if (line >= timing_.retraceStart && line < timing_.retraceEnd) v |= kVerticalRetrace;
    return v;
}

// A busy-wait's skip: inside the current frame the status changes only where a display line's
// active dots end or a line starts, both in the frame's tables. The line after the last is the
// next frame's first, whose first dot is displayed: the blanking always ends there.
Time Vga::FindStatusChange(Time t) const {
    const int line = LineAt(t);
    if (line < 0) return NextChangeByCycles(t);
    if (!blankTimesReady_) ComputeBlankTimes();
    const uint8_t now = InputStatus(t);
    Time next = lineTimes_[timing_.totalLines];
    if (line < timing_.displayLines && t < blankTimes_[line]) {
        next = blankTimes_[line];
    } else {
        for (int l = line + 1; l < timing_.totalLines; ++l) {
            if (LineStatus(l) != now) {
                next = lineTimes_[l];
                break;
            }
        }
    }
    Steady(t, next, now, true);
    return next;
}

Time Vga::NextMaskedStatusChange(Time t, uint8_t mask) const {
    const int line = LineAt(t);
    if (line < 0) return -1;
    if (!(mask & kDisplayDisabled)) {
        // Only the retrace bit can change, and only where a line starts.
        if (!(mask & kVerticalRetrace)) return -1;
        if (line < timing_.retraceStart) return lineTimes_[timing_.retraceStart];
        if (line < timing_.retraceEnd) return lineTimes_[timing_.retraceEnd];
        return -1;
    }
    if (!blankTimesReady_) ComputeBlankTimes();
    const uint8_t now = InputStatus(t) & mask;
    // The stretches of status after t in order: each display line's active dots and blanking,
    // whole lines below the display.
    for (int l = line; l < timing_.totalLines; ++l) {
        if (lineTimes_[l] > t && (LineStatus(l) & mask) != now) return lineTimes_[l];
        if (l < timing_.displayLines && blankTimes_[l] > t &&
            ((LineStatus(l) | kDisplayDisabled) & mask) != now) {
            return blankTimes_[l];
        }
    }
    return -1;
}

Time Vga::LastStatusChange(Time after, Time until) const {
    const int line = LineAt(until);
    if (line < 0 || after < lineTimes_[0]) return -1;
    if (!blankTimesReady_) ComputeBlankTimes();
    Time change = -1;
    if (line < timing_.displayLines) {
        // A display line's start ends the blanking before it (the previous frame's, for line 0).
        change = until >= blankTimes_[line] ? blankTimes_[line] : lineTimes_[line];
    } else {
        for (int l = line; l >= timing_.displayLines && change < 0; --l) {
            const uint8_t before = l == timing_.displayLines ? LineStatus(l - 1) | kDisplayDisabled
                                                             : LineStatus(l - 1);
            if (LineStatus(l) != before) change = lineTimes_[l];
        }
        if (change < 0) change = blankTimes_[timing_.displayLines - 1];
    }
    return change > after ? change : -1;
}

Time Vga::NextChangeByCycles(Time t) const {
    const uint8_t now = InputStatusByCycles(t);
    int64_t cycles = TimeToCycles(t - origin_, timing_.dotHz);
    for (int i = 0; i < 2 * timing_.totalLines + 2; ++i) {
        int64_t lineAbs = cycles / timing_.dotsPerLine;
        int dot = static_cast<int>(cycles % timing_.dotsPerLine);
        int line = static_cast<int>(lineAbs % timing_.totalLines);
        if (line < timing_.displayLines && dot < timing_.activeDots) {
            cycles = lineAbs * timing_.dotsPerLine + timing_.activeDots;
        } else {
            cycles = (lineAbs + 1) * timing_.dotsPerLine;
        }
        Time at = origin_ + CyclesToTime(cycles, timing_.dotHz);
        if (InputStatusByCycles(at) != now) return at;
    }
    return -1;
}

// --- ports ---

uint8_t Vga::In(uint16_t port) {
    switch (port) {
        case kInputStatus1:
            return ReadInputStatus(m_.Now());
        case kDacData: {
            uint8_t v = dac_[dacRead_ * 3 + dacReadComponent_];
            if (++dacReadComponent_ == 3) {
                dacReadComponent_ = 0;
                ++dacRead_;
            }
            return v;
        }
        case kDacWriteIndex:
            return dacWrite_;
        case kCrtcIndex:
            return crtcIndex_;
        case kCrtcData:
            return crtc_[crtcIndex_ & 31];
        case kSequencerIndex:
            return sequencerIndex_;
        case kSequencerData:
            return sequencer_[sequencerIndex_ & 7];
        case kAttributeRead:
            return attribute_[attributeIndex_ & 31];
        case kMiscOutputRead:
            return 0x67;  // miscellaneous output: colour addressing at 3Dxh
        default:
            return 0xFF;
    }
}

void Vga::SetDac(int index, int component, uint8_t value) {
    Sync(m_.Now());
    StoreDac(index, component, value);
}

void Vga::StoreDac(int index, int component, uint8_t value) {
    // The DAC keeps six bits: 64 reads as 0, 65 as 1.
    if (dac_[index * 3 + component] == (value & 0x3F)) return;
    ++paletteVersion_;
    dac_[index * 3 + component] = value & 0x3F;
    auto expand = [](uint8_t v) { return static_cast<uint32_t>((v << 2) | (v >> 4)); };
    rgb_[index] = expand(dac_[index * 3]) << 16 | expand(dac_[index * 3 + 1]) << 8 |
                  expand(dac_[index * 3 + 2]);
    uint8_t bytes[4] = {static_cast<uint8_t>(expand(dac_[index * 3])),
                        static_cast<uint8_t>(expand(dac_[index * 3 + 1])),
                        static_cast<uint8_t>(expand(dac_[index * 3 + 2])), 0};
    std::memcpy(&packed_[index], bytes, 4);
}

void Vga::Out(uint16_t port, uint8_t value) {
    switch (port) {
        case kDacWriteIndex:
            dacWrite_ = value;
            dacComponent_ = 0;
            break;
        case kDacReadIndex:
            dacRead_ = value;
            dacReadComponent_ = 0;
            break;
        case kDacData:
            SetDac(dacWrite_, dacComponent_, value);
            if (++dacComponent_ == 3) {
                dacComponent_ = 0;
                ++dacWrite_;  // auto-increment after blue
            }
            break;
        case kCrtcIndex:
            crtcIndex_ = value;
            break;
        case kCrtcData:
            SetCrtc(crtcIndex_ & 31, value);
            break;
        case kSequencerIndex:
            sequencerIndex_ = value;
            break;
        case kSequencerData:
            Sync(m_.Now());
            sequencer_[sequencerIndex_ & 7] = value;
            if ((sequencerIndex_ & 7) == kSequencerClocking) refreshOn_ = !(value & kScreenOff);
            break;
        case kAttributePort:
            if (!attributeFlip_) {
                attributeIndex_ = value;
            } else {
                Sync(m_.Now());
                attribute_[attributeIndex_ & 31] = value;
            }
            attributeFlip_ = !attributeFlip_;
            break;
        default:
            break;
    }
}

void Vga::SetCrtc(int index, uint8_t value) {
    Sync(m_.Now());
    crtc_[index & 31] = value;
}

void Vga::SetRefresh(bool on) {
    Sync(m_.Now());
    refreshOn_ = on;
    if (on) {
        sequencer_[kSequencerClocking] &= ~kScreenOff;
    } else {
        sequencer_[kSequencerClocking] |= kScreenOff;
    }
}

// --- memory ---

void Vga::WriteGraphics(uint32_t offset, const uint8_t* src, size_t n) {
    offset &= 0xFFFF;
    if (offset + n <= graphics_.size()) {
        std::memcpy(&graphics_[offset], src, n);
        return;
    }
    for (size_t i = 0; i < n; ++i) graphics_[(offset + i) & 0xFFFF] = src[i];
}

void Vga::FillGraphics(uint32_t offset, uint8_t value, size_t n) {
    for (size_t i = 0; i < n; ++i) graphics_[(offset + i) & 0xFFFF] = value;
}

void Vga::WriteText(uint32_t offset, const uint8_t* src, size_t n) {
    for (size_t i = 0; i < n; ++i) text_[(offset + i) & 0x7FFF] = src[i];
}

void Vga::FillText(uint32_t offset, uint8_t value, size_t n) {
    for (size_t i = 0; i < n; ++i) text_[(offset + i) & 0x7FFF] = value;
}

// --- mode set ---

void Vga::LoadDefaultPalette(bool text) {
    uint8_t rgb[3];
    for (int i = 0; i < 256; ++i) {
        for (int c = 0; c < 3; ++c) StoreDac(i, c, 0);
    }
    if (text) {
        for (int i = 0; i < 64; ++i) {
            Ega64(i, rgb);
            for (int c = 0; c < 3; ++c) StoreDac(i, c, rgb[c]);
        }
        return;
    }
    // Mode 13h: the 16 text colours, a 16-step grey ramp, then 24 hues at three saturations and
    // three brightnesses, and 8 blacks.
    for (int i = 0; i < 16; ++i) {
        Ega64(kTextPalette[i], rgb);
        for (int c = 0; c < 3; ++c) StoreDac(i, c, rgb[c]);
    }
    static constexpr uint8_t kGreys[16] = {0,  5,  8,  11, 14, 17, 20, 24,
                                           28, 32, 36, 40, 45, 50, 56, 63};
    for (int i = 0; i < 16; ++i) {
        for (int c = 0; c < 3; ++c) StoreDac(16 + i, c, kGreys[i]);
    }
    static constexpr uint8_t kLevels[9][5] = {
        {0, 16, 31, 47, 63}, {31, 39, 47, 55, 63}, {45, 49, 54, 58, 63},
        {0, 7, 14, 21, 28},  {14, 17, 21, 24, 28}, {20, 22, 24, 26, 28},
        {0, 4, 8, 12, 16},   {8, 10, 12, 14, 16},  {11, 12, 13, 15, 16}};
    // Around the colour wheel from blue through magenta, red, yellow, green and cyan, as indices
    // into the five levels of a block (red, green, blue).
    static constexpr uint8_t kWheel[24][3] = {
        {0, 0, 4}, {1, 0, 4}, {2, 0, 4}, {3, 0, 4}, {4, 0, 4}, {4, 0, 3}, {4, 0, 2}, {4, 0, 1},
        {4, 0, 0}, {4, 1, 0}, {4, 2, 0}, {4, 3, 0}, {4, 4, 0}, {3, 4, 0}, {2, 4, 0}, {1, 4, 0},
        {0, 4, 0}, {0, 4, 1}, {0, 4, 2}, {0, 4, 3}, {0, 4, 4}, {0, 3, 4}, {0, 2, 4}, {0, 1, 4}};
    int index = 32;
    for (const auto& block : kLevels) {
        for (const auto& hue : kWheel) {
            for (int c = 0; c < 3; ++c) StoreDac(index, c, block[hue[c]]);
            ++index;
        }
    }
}

void Vga::SetMode(uint8_t biosMode) {
    Sync(m_.Now());
    // The monitor loses the frame in progress: what the beam drew so far is handed on, the rest
    // stays black.
    if (!delivered_ && nextLine_ > 0) FinishFrame();
    ApplyMode(biosMode);
    BeginTimeline(m_.Now());
    m_.Reschedule();
}

void Vga::ApplyMode(uint8_t biosMode) {
    crtc_.fill(0);
    attribute_.fill(0);
    for (int i = 0; i < 16; ++i) attribute_[i] = kTextPalette[i];
    sequencer_.fill(0);
    refreshOn_ = true;
    if (biosMode == 0x13) {
        mode_ = Mode::Graphics13;
        timing_ = kGraphicsTiming;
        std::fill(graphics_.begin(), graphics_.end(), 0);
        crtc_[kCrtcMaxScanLine] = 0x41;  // double scan
        crtc_[0x13] = 0x28;
        attribute_[0x10] = 0x41;
    } else {
        mode_ = Mode::Text;
        textLines_ = pendingTextLines_;
        timing_ = textLines_ == 350 ? kText350Timing : kText400Timing;
        // Blanks in light grey on black.
        for (size_t i = 0; i < text_.size(); i += 2) {
            text_[i] = 0x20;
            text_[i + 1] = 0x07;
        }
        const bool tall = textLines_ != 350;
        crtc_[0x13] = 0x28;                            // offset: 40 words, 80 cells a row
        crtc_[kCrtcMaxScanLine] = tall ? 0x4F : 0x4D;  // 16 or 14 scan lines a row, LC bit 9 set
        crtc_[kCrtcOverflow] = 0x1F;                   // includes line compare bit 8
        crtc_[kCrtcLineCompare] = 0xFF;                // line compare 3FFh: no split
        crtc_[kCrtcCursorStart] = tall ? 0x0D : 0x0B;
        crtc_[kCrtcCursorEnd] = tall ? 0x0E : 0x0C;
        attribute_[0x10] = 0x0C;  // blink enabled, line graphics (C0h-DFh fill the ninth dot)
    }
    LoadDefaultPalette(mode_ == Mode::Text);
}

}  // namespace pc
