// VGA: video memory, DAC, CRTC, input status timing and the scan-line renderer.
//
// The picture is built line by line as the beam passes: before any change to video memory, the
// DAC, the CRTC or the mode, every line whose time has come is rendered with the state before
// the change. A finished frame goes to the host at the start of its vertical retrace.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "pc/machine.h"

namespace pc {

class TextRenderer;

// Timing of one video mode, from the dot clock.
struct VideoTiming {
    int64_t dotHz;      // 25,175,000 or 28,322,000
    int dotsPerLine;    // 800 or 900
    int activeDots;     // 640 or 720
    int totalLines;     // 449
    int displayLines;   // 400 or 350
    int retraceStart;   // first line with vertical retrace
    int retraceEnd;     // first line after it
    int width, height;  // size of the frame handed to the host
};

class Vga : public PortDevice {
  public:
    // Ports: 3C0h to 3DFh.
    static constexpr uint16_t kFirstPort = 0x3C0;
    static constexpr uint16_t kPortCount = 0x20;
    static constexpr uint16_t kSequencerIndex = 0x3C4;
    static constexpr uint16_t kSequencerData = 0x3C5;
    static constexpr uint16_t kDacReadIndex = 0x3C7;
    static constexpr uint16_t kDacWriteIndex = 0x3C8;
    static constexpr uint16_t kDacData = 0x3C9;
    static constexpr uint16_t kAttributePort = 0x3C0;  // write: index, then data, in turn
    static constexpr uint16_t kAttributeRead = 0x3C1;
    static constexpr uint16_t kMiscOutputRead = 0x3CC;
    static constexpr uint16_t kCrtcIndex = 0x3D4;
    static constexpr uint16_t kCrtcData = 0x3D5;
    static constexpr uint16_t kInputStatus1 = 0x3DA;
    // Input status 1 bits.
    static constexpr uint8_t kDisplayDisabled = 0x01;  // horizontal or vertical blanking
    static constexpr uint8_t kVerticalRetrace = 0x08;
    // CRTC registers.
    static constexpr int kCrtcOverflow = 0x07;
    static constexpr int kCrtcPresetRowScan = 0x08;
    static constexpr int kCrtcMaxScanLine = 0x09;
    static constexpr int kCrtcCursorStart = 0x0A;
    static constexpr int kCrtcCursorEnd = 0x0B;
    static constexpr int kCrtcStartHigh = 0x0C;
    static constexpr int kCrtcStartLow = 0x0D;
    static constexpr int kCrtcCursorHigh = 0x0E;
    static constexpr int kCrtcCursorLow = 0x0F;
    static constexpr int kCrtcLineCompare = 0x18;

    enum class Mode { Text, Graphics13 };

    explicit Vga(Machine& m);
    ~Vga() override;

    uint8_t In(uint16_t port) override;
    void Out(uint16_t port, uint8_t value) override;
    Time AccessCost(const Costs& c) const override { return c.vgaPort; }
    Time NextChange(uint16_t port, Time t) override {
        return port == kInputStatus1 ? NextStatusChange(t) : -1;
    }
    // Input status 1's next change after t: the first time at which it shows another value.
    Time NextStatusChange(Time t) const {
        if (t >= steadyFrom_ && t < steadyUntil_ && steadyEndsInChange_) return steadyUntil_;
        return FindStatusChange(t);
    }
    // The first time after t at which the bits of input status 1 under `mask` show other values
    // than they do at t, while that lies inside the frame being scanned; -1 past its end.
    Time NextMaskedStatusChange(Time t, uint8_t mask) const;
    // The latest time in (after, until] at which input status 1 changes, while both lie inside
    // the frame being scanned; -1 when it does not change there.
    Time LastStatusChange(Time after, Time until) const;
    // The shortest stretch of this mode's timeline over which input status 1 holds still (a
    // line's blanking, at the least), less the picosecond each line's start is rounded by.
    Time ShortestSteadyStatus() const { return shortestSteady_; }
    // What a read of input status 1 does at time t: it also resets the attribute flip-flop.
    uint8_t ReadInputStatus(Time t) {
        attributeFlip_ = false;
        return InputStatus(t);
    }

    // BIOS-level operations.
    void SetMode(uint8_t biosMode);  // 13h or 03h: clears memory, resets CRTC and palette
    void SelectScanLines(int lines) { pendingTextLines_ = lines; }  // 350 or 400, next mode set
    void SetRefresh(bool on);                // sequencer clocking mode, screen-off bit
    void SetCrtc(int index, uint8_t value);  // immediate register write (the BIOS's own access)
    uint8_t crtc(int index) const { return crtc_[index]; }

    // Video memory, by offset inside its window.
    void WriteGraphics(uint32_t offset, const uint8_t* src, size_t n);
    // The machine's direct path for single bytes that land with no line due first.
    uint8_t* graphicsMemoryForWrites() { return graphics_.data(); }
    void FillGraphics(uint32_t offset, uint8_t value, size_t n);
    void WriteText(uint32_t offset, const uint8_t* src, size_t n);
    void FillText(uint32_t offset, uint8_t value, size_t n);
    uint8_t ReadGraphics(uint32_t offset) const { return graphics_[offset & 0xFFFF]; }
    uint8_t ReadText(uint32_t offset) const { return text_[offset & 0x7FFF]; }

    // State for renderers and tests.
    Mode mode() const { return mode_; }
    int textLines() const { return textLines_; }
    bool refreshOn() const { return refreshOn_; }
    const VideoTiming& timing() const { return timing_; }
    const uint8_t* graphicsMemory() const { return graphics_.data(); }
    const uint8_t* textMemory() const { return text_.data(); }
    const std::array<uint8_t, 768>& dac() const { return dac_; }
    // DAC entry as 8-bit RGB: (v << 2) | (v >> 4) per component.
    uint32_t DacRgb(int index) const { return rgb_[index]; }
    uint8_t InputStatus(Time t) const {
        if (t >= steadyFrom_ && t < steadyUntil_) return steadyStatus_;
        return FindStatus(t);
    }
    uint64_t frameNumber() const { return frame_.number; }
    // Start of display line `line` of the frame being scanned (line may exceed totalLines).
    Time LineStart(int line) const;

    // Catch the beam up to time t: render due lines, hand over a frame at its retrace, begin the
    // next frame. Called before every change and by the machine's event loop.
    void Sync(Time t);
    // The next frame's start, or this frame's retrace while the frame is still to be handed on;
    // now, while the host has not heard that the frame began.
    Time NextEvent() const {
        if (beginPending_ && m_.host()) return 0;
        const Time end = lineTimes_[timing_.totalLines];
        return delivered_ ? end : std::min(end, lineTimes_[timing_.retraceStart]);
    }
    // Start of the next line the beam will render (video memory writes are cut there). A frame
    // that makes no pixels shows no line, so nothing is cut before its next event.
    Time NextRender() const {
        return rendering_ && nextLine_ < timing_.displayLines ? lineTimes_[nextLine_] : NextEvent();
    }
    uint8_t attribute(int index) const { return attribute_[index & 31]; }
    // Counts the DAC's changes: equal values mean the same colours.
    uint64_t paletteVersion() const { return paletteVersion_; }

  private:
    // The line of the current frame the beam is on at t, or -1 when t lies outside the frame.
    int LineAt(Time t) const;
    // Input status and its next change by the exact cycle count, for times outside the frame.
    uint8_t FindStatus(Time t) const;
    Time FindStatusChange(Time t) const;
    uint8_t InputStatusByCycles(Time t) const;
    Time NextChangeByCycles(Time t) const;
    uint8_t LineStatus(int line) const;

    void BeginTimeline(Time t);
    void BeginFrame();
    void NextFrame();
    void ComputeLineTimes() const;
    Time LineTimeOf(int line) const;
    void ComputeBlankTimes() const;
    void RenderLine(int line);
    void FinishFrame();
    int LineStep() const { return mode_ == Mode::Graphics13 ? 2 : 1; }
    void LoadDefaultPalette(bool text);
    void SetDac(int index, int component, uint8_t value);
    void StoreDac(int index, int component, uint8_t value);
    void ApplyMode(uint8_t biosMode);  // registers, memory and palette of a mode, no timing

    Machine& m_;
    Mode mode_ = Mode::Text;
    int textLines_ = 400;
    int pendingTextLines_ = 400;
    bool refreshOn_ = true;
    VideoTiming timing_{};

    std::vector<uint8_t> graphics_;
    std::vector<uint8_t> text_;
    std::array<uint8_t, 768> dac_{};
    std::array<uint32_t, 256> rgb_{};
    std::array<uint32_t, 256> packed_{};  // R, G, B bytes in memory order, for the renderer
    uint8_t dacWrite_ = 0, dacRead_ = 0, dacComponent_ = 0, dacReadComponent_ = 0;
    std::array<uint8_t, 32> crtc_{};
    uint8_t crtcIndex_ = 0;
    std::array<uint8_t, 8> sequencer_{};
    uint8_t sequencerIndex_ = 0;
    std::array<uint8_t, 32> attribute_{};
    uint8_t attributeIndex_ = 0;
    bool attributeFlip_ = false;

    // Beam position: the timeline starts at line 0 of some frame at origin_.
    Time origin_ = 0;
    int64_t framesBefore_ = 0;  // frames scanned on this timeline before the current one
    int nextLine_ = 0;          // next line of the current frame to render
    bool delivered_ = false;    // the current frame went to the host already
    bool beginPending_ = true;  // the host has not yet heard that the current frame began
    // Start of lines 0..totalLines of the current frame; in a frame without pictures only lines 0,
    // retraceStart and totalLines until the beam is read.
    mutable std::array<Time, 450> lineTimes_{};
    mutable bool lineTimesReady_ = false;
    // The current frame's start times the dot clock: whole picoseconds and the remainder, in dot
    // clock units, so each frame's lines follow from the last frame's without a wide division.
    int64_t frameQ_ = 0, frameR_ = 0;
    mutable std::array<Time, 449> blankTimes_{};  // where the active dots of each line end
    mutable bool blankTimesReady_ = false;
    // This frame's lines become pixels: decided when it begins, so a frame begun without pictures
    // stays without them even if they are wanted now.
    bool rendering_ = true;
    bool frameChanged_ = false;  // a line of this frame was made or blanked
    int textFrameLines_ = 0;     // the lines of the text frame before, while text frames run on
    mutable int lineHint_ = 0;   // the line the beam was last found on
    // A span of time over which input status is known not to change (a busy-wait reads it again
    // and again inside one): [steadyFrom_, steadyUntil_) shows steadyStatus_.
    mutable Time steadyFrom_ = 0, steadyUntil_ = 0;
    Time shortestSteady_ = 0;
    mutable uint8_t steadyStatus_ = 0;
    mutable bool steadyEndsInChange_ = false;  // the status differs at steadyUntil_
    void Steady(Time from, Time until, uint8_t status, bool endsInChange) const {
        steadyFrom_ = from;
        steadyUntil_ = until;
        steadyStatus_ = status;
        steadyEndsInChange_ = endsInChange;
    }
    // A mode 13h row's pixels are made again only when its bytes or the palette changed since
    // it was last made in the frame buffer: the bytes it showed (the frame's indices) and the
    // palette's version then (0: the buffer holds something else there).
    uint64_t paletteVersion_ = 1;
    std::array<uint64_t, 200> rowPalette_{};
    Frame frame_;

    std::unique_ptr<TextRenderer> textRenderer_;
};

}  // namespace pc
