// UltraSound wavetable card: voice registers, sample memory and the mixer.
//
// The card plays up to 32 voices out of 1 MiB of its own sample memory. The program reaches it
// through a voice-select port, a register-select port and two data ports; every register write
// takes effect at the output sample during which it lands, because the card renders its output
// as virtual time passes (Sync) rather than in bursts.
#pragma once

#include <array>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "pc/machine.h"

namespace pc {

// Sees each voice's share of the card's output before the voices are summed: for stems, one
// recording per voice.
class VoiceTap {
  public:
    virtual ~VoiceTap() = default;
    // One block of `frames` output samples at `rate` Hz, just before the mix of the same block
    // reaches the host. voices[n] is voice n's interleaved stereo share, already panned, or null
    // when the voice added nothing to the block (stopped, silent, beyond the active voices, or the
    // output converters off). Summed in voice order, as floats, the shares are the mix exactly.
    virtual void Voices(const float* const* voices, size_t frames, uint32_t rate) = 0;
};

class Ultrasound : public PortDevice {
  public:
    // Port offsets from the base port.
    static constexpr uint16_t kMixControl = 0x000;      // write: line in/out and mic switches
    static constexpr uint16_t kIrqStatus = 0x006;       // read: which interrupt sources are due
    static constexpr uint16_t kVoiceSelect = 0x102;     // write: voice 0..31 for voice registers
    static constexpr uint16_t kRegisterSelect = 0x103;  // write: register number
    static constexpr uint16_t kDataLow = 0x104;         // data, low byte of 16-bit registers
    static constexpr uint16_t kDataHigh = 0x105;        // data, high byte / 8-bit registers
    static constexpr uint16_t kDramData = 0x107;        // sample memory byte at the DRAM address

    static constexpr int kVoiceCount = 32;
    static constexpr uint32_t kMemoryBytes = 1u << 20;  // 20-bit sample addresses
    static constexpr int kMinActiveVoices = 14;
    // The synthesiser visits one voice per tick of this clock: 44,100 Hz output at 14 voices.
    static constexpr int64_t kVoiceClockHz = 617'400;
    // Output samples rendered per block; bounds the mixing buffer.
    static constexpr size_t kBlockFrames = 512;

    // The card's base port from the ULTRASND value: 2x0h for x in 1..6, otherwise 220h.
    static uint16_t PortFromEnvironment(const Config& config);

    Ultrasound(Machine& m, uint16_t basePort);
    uint8_t In(uint16_t port) override;
    void Out(uint16_t port, uint8_t value) override;

    // One voice's registers, as the synthesiser keeps them.
    struct Voice {
        uint8_t control = 0x03;  // 00h: bit 0 stopped, bit 1 stop request, bit 3 loop
        uint16_t frequency = 0;  // 01h: bits 15..1 = increment in 1/512 sample
        // Addresses in 1/512 sample: 20-bit sample address << 9 | 9-bit fraction. This is
        // exactly (high register & 1FFFh) << 16 | low register.
        uint32_t loopStart = 0;  // 02h/03h
        uint32_t end = 0;        // 04h/05h
        uint32_t position = 0;   // 0Ah/0Bh
        uint8_t rampRate = 0;    // 06h: bits 7..6 scale, bits 5..0 increment
        uint8_t rampStart = 0;   // 07h: high byte of the lower ramp bound
        uint8_t rampEnd = 0;     // 08h: high byte of the upper ramp bound
        // 09h bits 15..4, the 12-bit logarithmic volume, kept in 1/512 of a step so fractional
        // ramp rates accumulate exactly.
        int32_t volume = 0;
        uint8_t pan = 7;             // 0Ch: 0 left .. 15 right
        uint8_t rampControl = 0x03;  // 0Dh: bit 0 stopped, bit 1 stop, 3 loop, 4 bidi, 6 down

        bool operator==(const Voice&) const = default;
    };

    uint16_t basePort() const { return base_; }
    // Render output samples up to time t and pass them to the host.
    void Sync(Time t);

    // The state of the card, for tests and tools.
    int activeVoices() const { return activeVoices_; }
    // Output rate, rounded to whole hertz (exact for 14 and 20 voices).
    uint32_t outputRate() const;
    // Output samples produced since the card was created, over all rate segments.
    uint64_t samplesRendered() const { return segmentFirstSample_ + segmentRendered_; }
    uint8_t PeekMemory(uint32_t address) const { return memory_[address & (kMemoryBytes - 1)]; }
    const Voice& voice(int n) const { return voices_[n & (kVoiceCount - 1)]; }

    // Sample synthesis: on by default. Switched off, the voices still run exactly as they would
    // (positions, end and loop handling, volume ramps, every register), but no sample is read
    // or mixed and the host gets silence. For runs that want the card's behaviour, not its
    // sound (fuzzing the player).
    void SetSynthesis(bool on);
    bool synthesis() const { return synthesis_; }
    // The steady-volume mix runs on the processor's vector unit where it has one (AVX2), eight
    // samples at a time; off, sample by sample. The output is the same to the bit either way.
    void SetVectorMix(bool on) { vectorMix_ = on; }
    // Each voice's share of every block from now on (null: none, the default, which costs the
    // mix nothing). The mix is the same to the bit either way.
    void SetVoiceTap(VoiceTap* tap);

    // A listener's mute, not a card register: the voice runs exactly as it would, but what it
    // plays is left out of the output (a player's channel mute keys). No voice is muted at first.
    void SetVoiceMuted(int voice, bool muted);
    bool voiceMuted(int voice) const { return (muted_ >> (voice & (kVoiceCount - 1))) & 1; }

  private:
    void WriteRegister(bool highByte, uint8_t value);
    uint8_t ReadRegister(bool highByte);
    void SetActiveVoices(uint8_t value);
    // Mixes `frames` output samples into mix_ (cleared first) and advances the voices.
    void Render(size_t frames);
    // Each voice into a buffer of its own, then added into mix_ in voice order: what the tap sees.
    void RenderTapped(size_t frames, bool audible);
    // Adds voice v's `frames` samples into `out` and advances it; true if it added any.
    bool RenderVoice(Voice& v, float* out, size_t frames);
    // Neither the wave nor the volume ramp runs: RenderVoice would return at once.
    static bool Idle(const Voice& v);
    // Time of sample n of the current rate segment.
    Time SampleTime(int64_t n) const;

    Machine& m_;
    uint16_t base_;
    // The card's memory, zero at power-on. Taken from calloc, whose large blocks are pages the
    // system zeroes when first touched: a run pays only for the pages its samples fill, not for
    // a megabyte cleared up front.
    struct FreeMemory {
        void operator()(int8_t* p) const { std::free(p); }
    };
    std::unique_ptr<int8_t[], FreeMemory> memory_;
    std::array<Voice, kVoiceCount> voices_{};
    uint8_t voiceSelect_ = 0;
    uint8_t registerSelect_ = 0;
    uint32_t dramAddress_ = 0;        // 43h (low 16 bits) and 44h (bits 16..23)
    uint8_t reset_ = 0;               // 4Ch: bit 0 run, bit 1 DAC enable
    uint8_t activeVoicesReg_ = 0xCD;  // 0Eh as written
    int activeVoices_ = kMinActiveVoices;
    uint8_t mixControl_ = 0;
    std::array<uint16_t, 256> otherRegisters_{};  // stored, not acted on (DMA, timers, ...)

    // Output timing: sample n of the current segment is due at segmentStart_ + SampleTime(n).
    Time segmentStart_ = 0;
    int64_t segmentRendered_ = 0;
    uint64_t segmentFirstSample_ = 0;
    Time nextSampleTime_ = 0;  // when the next output sample is due: Sync waits until then

    bool synthesis_ = true;
    uint32_t muted_ = 0;          // bit n: voice n is left out of the output
    std::vector<float> discard_;  // where a muted voice mixes to
    bool vectorMix_ = true;

    std::vector<float> mix_;  // kBlockFrames interleaved stereo frames
    VoiceTap* tap_ = nullptr;
    std::vector<float> voiceMix_;  // with a tap: kBlockFrames stereo frames per voice
    std::array<const float*, kVoiceCount> voiceShares_{};
    const std::array<float, 4096>& gain_;  // linear gain of each 12-bit volume
    std::array<float, 16> panLeft_{}, panRight_{};
};

}  // namespace pc
