// The player's side of the UltraSound: every register access goes through a voice-select port, a
// register-select port and a data port, so each operation here is one short select-then-data
// sequence that the caller must not interleave with another.
#include "intro/music/card.h"

namespace intro::music {

namespace {

// Port offsets from the base port.
constexpr uint16_t kMixControlPort = 0x000;      // write: line in/out enables; read: a bus delay
constexpr uint16_t kIrqStatusPort = 0x006;       // read once during reset
constexpr uint16_t kVoiceSelectPort = 0x102;     // 0..31
constexpr uint16_t kRegisterSelectPort = 0x103;  // register number
constexpr uint16_t kData16Port = 0x104;          // 16-bit registers (low byte here, high at +105h)
constexpr uint16_t kData8Port = 0x105;           // 8-bit registers
constexpr uint16_t kDramPort = 0x107;            // card memory byte at the address in 43h/44h

// Voice registers (act on the voice selected last).
constexpr uint8_t kVoiceControl = 0x00;      // 8: bit 0 stopped, bit 1 stop request, bit 3 loop
constexpr uint8_t kFrequency = 0x01;         // 16: position step in 1/512 sample (bits 15..1)
constexpr uint8_t kRampRate = 0x06;          // 8: bits 5..0 step size, bits 7..6 update rate
constexpr uint8_t kRampStart = 0x07;         // 8: lower ramp bound, the high byte of a volume word
constexpr uint8_t kRampEnd = 0x08;           // 8: upper ramp bound, likewise
constexpr uint8_t kCurrentVolume = 0x09;     // 16: 4-bit exponent, 8-bit mantissa, 4 unused bits
constexpr uint8_t kPan = 0x0C;               // 8: 0 left .. 7 middle .. 15 right
constexpr uint8_t kRampControl = 0x0D;       // 8: bit 0 stopped, bit 1 stop request, bit 6 down
constexpr uint8_t kActiveVoices = 0x0E;      // 8: C0h + voices - 1
constexpr uint8_t kReadPositionHigh = 0x8A;  // 16: read-back of 0Ah
constexpr uint8_t kReadPositionLow = 0x8B;   // 16: read-back of 0Bh

// Global registers.
constexpr uint8_t kDmaControl = 0x41;
constexpr uint8_t kDramAddressLow = 0x43;   // 16: card memory address bits 15..0
constexpr uint8_t kDramAddressHigh = 0x44;  // 8: card memory address bits 23..16
constexpr uint8_t kTimerControl = 0x45;
constexpr uint8_t kSamplingControl = 0x49;
constexpr uint8_t kReset = 0x4C;      // bit 0 run (0 holds the card in reset), bit 1 DACs on
constexpr uint8_t kIrqSource = 0x8F;  // read: which voice raised a wavetable interrupt

// Values.
constexpr uint8_t kVoiceStopped = 0x03;  // stopped and stop request: the voice halts at once
constexpr uint8_t kRampStopped = 0x03;
constexpr uint8_t kRampUp = 0x00;    // run once, increasing
constexpr uint8_t kRampDown = 0x40;  // run once, decreasing
// Step 63 on every update: a ramp crosses the whole volume range within a few milliseconds, fast
// enough to sound like a volume change, slow enough not to click.
constexpr uint8_t kPlayerRampRate = 0x3F;
// 20 active voices: the card's output rate is then 617400 / 20 = 30870 Hz, the rate the
// frequency table is computed for.
constexpr uint8_t kTwentyVoices = 0xC0 + (20 - 1);
constexpr uint8_t kResetHold = 0x00;
constexpr uint8_t kResetRun = 0x01;
constexpr uint8_t kResetRunWithDacs = 0x03;
constexpr uint8_t kMixLinesOff = 0x03;  // bit 0 line input off, bit 1 line output off
constexpr uint8_t kMixLinesOn = 0x00;

constexpr int kVoices = 32;
constexpr int kPlayerVoices = 20;
// The card has 20 address lines: addresses are held as 32-bit sums and the high part carries
// bits 19..7 in its bits 12..0.
constexpr uint32_t kAddressHighMask = 0x1FFF;
constexpr uint32_t kAddressLowMask = 0x7F;
// Six reads of an ISA port take long enough for the card's voice logic to take a control change.
constexpr int kDelayReads = 6;

uint16_t Port(const Card& c, uint16_t offset) {
    return static_cast<uint16_t>(c.BasePort + offset);
}

void SelectRegister(Card& c, uint8_t reg) {
    c.m->Out(Port(c, kRegisterSelectPort), reg);
}

void Write8(Card& c, uint8_t reg, uint8_t value) {
    SelectRegister(c, reg);
    c.m->Out(Port(c, kData8Port), value);
}

void Write16(Card& c, uint8_t reg, uint16_t value) {
    SelectRegister(c, reg);
    c.m->OutW(Port(c, kData16Port), value);
}

uint8_t Read8(Card& c, uint8_t reg) {
    SelectRegister(c, reg);
    return c.m->In(Port(c, kData8Port));
}

uint16_t Read16(Card& c, uint8_t reg) {
    SelectRegister(c, reg);
    return c.m->InW(Port(c, kData16Port));
}

void ReadResetStatus(Card& c) {
    // Reading these clears any DMA, sampling or wavetable interrupt the card still holds.
    (void)Read8(c, kDmaControl);
    (void)Read8(c, kSamplingControl);
    (void)Read8(c, kIrqSource);
}

}  // namespace

// Volume words for module volumes 0..63. Entry 0 is the quiet floor the player treats as silence.
const std::array<uint16_t, 64> VolumeTable = {
    0x4E20, 0x98D0, 0xA1A0, 0xA6A0, 0xABA0, 0xB010, 0xB280, 0xB4A0,  // 0..7
    0xB700, 0xB930, 0xBB50, 0xBD90, 0xBFB0, 0xC0D0, 0xC1E0, 0xC300,  // 8..15
    0xC3F0, 0xC500, 0xC610, 0xC6F0, 0xC7E0, 0xC8E0, 0xC9E0, 0xCAF0,  // 16..23
    0xCBC0, 0xCCE0, 0xCDC0, 0xCEB0, 0xCFA0, 0xD040, 0xD0C0, 0xD150,  // 24..31
    0xD1A0, 0xD230, 0xD2C0, 0xD320, 0xD380, 0xD410, 0xD480, 0xD4E0,  // 32..39
    0xD550, 0xD5C0, 0xD630, 0xD6A0, 0xD720, 0xD790, 0xD810, 0xD890,  // 40..47
    0xD900, 0xD990, 0xD9D0, 0xDA50, 0xDAD0, 0xDB20, 0xDBB0, 0xDBF0,  // 48..55
    0xDC80, 0xDCD0, 0xDD60, 0xDDB0, 0xDE40, 0xDE90, 0xDF30, 0xDF80,  // 56..63
};

void SelectVoice(Card& c, uint8_t voice) {
    c.m->Out(Port(c, kVoiceSelectPort), voice);
}

void CardDelay(Card& c) {
    for (int i = 0; i < kDelayReads; ++i) (void)c.m->In(Port(c, kMixControlPort));
}

void StopVoice(Card& c, uint8_t voice) {
    SelectVoice(c, voice);
    Write8(c, kVoiceControl, kVoiceStopped);
    CardDelay(c);
    Write8(c, kRampControl, kRampStopped);
}

void SetVoiceAddress(Card& c, AddressPair pair, uint32_t address) {
    uint8_t high = static_cast<uint8_t>(pair);
    Write16(c, high, static_cast<uint16_t>((address >> 7) & kAddressHighMask));
    Write16(c, static_cast<uint8_t>(high + 1),
            static_cast<uint16_t>((address & kAddressLowMask) << 9));
}

void SetVoiceControl(Card& c, uint8_t voice, uint8_t control) {
    SelectVoice(c, voice);
    Write8(c, kVoiceControl, control);
}

void SetFrequency(Card& c, uint8_t voice, uint16_t fc) {
    SelectVoice(c, voice);
    Write16(c, kFrequency, fc);
}

void SetPan(Card& c, uint8_t voice, uint8_t pan) {
    SelectVoice(c, voice);
    Write8(c, kPan, pan);
}

void SetVolume(Card& c, uint8_t voice, uint16_t word) {
    SelectVoice(c, voice);
    // A ramp still running would move the volume away from what is set here.
    Write8(c, kRampControl, kRampStopped);
    Write16(c, kCurrentVolume, word);
}

void RampVolume(Card& c, uint8_t voice, uint16_t from, uint16_t to) {
    SelectVoice(c, voice);
    Write8(c, kRampControl, kRampStopped);
    uint16_t lo = from < to ? from : to;
    uint16_t hi = from < to ? to : from;
    // The bounds are byte registers holding the top eight bits of a volume word; written as the
    // whole word to the 16-bit data port, the high byte lands at +105h where the card takes it.
    Write16(c, kRampStart, lo);
    Write16(c, kRampEnd, hi);
    Write8(c, kRampControl, from < to ? kRampUp : kRampDown);
}

void PokeCardMemory(Card& c, uint32_t address, uint8_t value) {
    Write16(c, kDramAddressLow, static_cast<uint16_t>(address & 0xFFFF));
    Write8(c, kDramAddressHigh, static_cast<uint8_t>((address >> 16) & 0xFF));
    c.m->Out(Port(c, kDramPort), value);
}

uint16_t ReadVoicePosition(Card& c, uint8_t voice) {
    SelectVoice(c, voice);
    uint16_t high = Read16(c, kReadPositionHigh);
    uint16_t low = Read16(c, kReadPositionLow);
    return static_cast<uint16_t>((high << 7) | ((low >> 9) & kAddressLowMask));
}

void ResetCard(Card& c) {
    pc::Machine& m = *c.m;
    m.Cli();
    WriteMixControl(c, kMixLinesOff);
    Write8(c, kReset, kResetHold);
    CardDelay(c);
    Write8(c, kReset, kResetRun);
    CardDelay(c);
    Write8(c, kDmaControl, 0);
    Write8(c, kTimerControl, 0);
    Write8(c, kSamplingControl, 0);
    Write8(c, kActiveVoices, kTwentyVoices);
    (void)m.In(Port(c, kIrqStatusPort));
    ReadResetStatus(c);
    for (int v = kVoices - 1; v >= 0; --v) StopVoice(c, static_cast<uint8_t>(v));
    ReadResetStatus(c);
    Write8(c, kReset, kResetRunWithDacs);
    for (int v = 0; v < kPlayerVoices; ++v) {
        SelectVoice(c, static_cast<uint8_t>(v));
        Write8(c, kRampRate, kPlayerRampRate);
        Write16(c, kCurrentVolume, VolumeTable[0]);
    }
    WriteMixControl(c, kMixLinesOn);
    m.Sti();
}

void WriteMixControl(Card& c, uint8_t value) {
    c.m->Out(Port(c, kMixControlPort), value);
}

}  // namespace intro::music
