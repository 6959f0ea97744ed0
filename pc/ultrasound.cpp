// UltraSound wavetable card: register decoding and the voice mixer.
#include "pc/ultrasound.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <numbers>

#include "pc/cpu_features.h"

#if VORTANE_X86_KERNELS
#include <immintrin.h>
#endif

namespace pc {

namespace {

// Voice registers (write numbers; reads are 80h + n).
constexpr uint8_t kVoiceControl = 0x00;   // 8: bit 0 stopped, 1 stop, 3 loop
constexpr uint8_t kFrequency = 0x01;      // 16: increment, bits 15..1 in 1/512 sample
constexpr uint8_t kLoopStartHigh = 0x02;  // 16: address bits 19..7 in bits 12..0
constexpr uint8_t kLoopStartLow = 0x03;   // 16: address bits 6..0 in 15..9, fraction in 8..0
constexpr uint8_t kEndHigh = 0x04;
constexpr uint8_t kEndLow = 0x05;
constexpr uint8_t kRampRate = 0x06;   // 8: bits 7..6 scale (1, 1/8, 1/64, 1/512), 5..0 step
constexpr uint8_t kRampStart = 0x07;  // 8: high byte of the lower bound
constexpr uint8_t kRampEnd = 0x08;    // 8: high byte of the upper bound
constexpr uint8_t kVolume = 0x09;     // 16: bits 15..12 exponent, 11..4 mantissa
constexpr uint8_t kPositionHigh = 0x0A;
constexpr uint8_t kPositionLow = 0x0B;
constexpr uint8_t kPan = 0x0C;          // 8: 0 left .. 15 right
constexpr uint8_t kRampControl = 0x0D;  // 8: bit 0 stopped, 1 stop, 3 loop, 4 bidi, 6 down
constexpr uint8_t kLastVoiceRegister = kRampControl;
constexpr uint8_t kReadBase = 0x80;  // 80h + n reads voice register n

// Global registers.
constexpr uint8_t kActiveVoices = 0x0E;  // 8: bits 5..0 = voices - 1
constexpr uint8_t kDramLow = 0x43;       // 16: sample memory address bits 15..0
constexpr uint8_t kDramHigh = 0x44;      // 8: sample memory address bits 23..16
constexpr uint8_t kReset = 0x4C;         // 8: bit 0 run (0 holds in reset), bit 1 DAC enable
constexpr uint8_t kActiveVoicesRead = 0x8E;
constexpr uint8_t kIrqSource = 0x8F;  // 8: bits 7/6 low = wave/ramp interrupt due; bits 4..0 voice

constexpr uint8_t kStopped = 0x01;  // voice and ramp control
constexpr uint8_t kStop = 0x02;
constexpr uint8_t kLoop = 0x08;
constexpr uint8_t kBidirectional = 0x10;
constexpr uint8_t kRampDown = 0x40;
constexpr uint8_t kResetRun = 0x01;
constexpr uint8_t kResetDacEnable = 0x02;
// No voice interrupt is ever due: both active-low pending bits set, bit 5 reads as 1.
constexpr uint8_t kNoIrqSource = 0xE0;

constexpr uint32_t kAddressMask = (1u << 29) - 1;  // 20-bit address and 9-bit fraction
constexpr int kFractionBits = 9;                   // positions and volumes in 1/512
constexpr int kVolumeSteps = 4096;

bool IsSixteenBit(uint8_t reg) {
    switch (reg) {
        case kFrequency:
        case kLoopStartHigh:
        case kLoopStartLow:
        case kEndHigh:
        case kEndLow:
        case kVolume:
        case kPositionHigh:
        case kPositionLow:
        case kDramLow:
            return true;
        default:
            return false;
    }
}

// One byte of a 16-bit register: the low byte lands through +104h, the high byte through +105h.
uint16_t WithByte(uint16_t word, bool highByte, uint8_t value) {
    return highByte ? static_cast<uint16_t>((word & 0x00FF) | value << 8)
                    : static_cast<uint16_t>((word & 0xFF00) | value);
}

// An address in 1/512 sample is exactly (high part & 1FFFh) << 16 | low part.
uint16_t HighPart(uint32_t a) {
    return static_cast<uint16_t>(a >> 16);
}
uint16_t LowPart(uint32_t a) {
    return static_cast<uint16_t>(a);
}
uint32_t Join(uint16_t high, uint16_t low) {
    return (static_cast<uint32_t>(high & 0x1FFF) << 16) | low;
}

// Linear gain of each 12-bit volume, the same for every card: worked out once.
const std::array<float, kVolumeSteps>& VolumeGains() {
    static const std::array<float, kVolumeSteps> gains = [] {
        // Logarithmic volume: each exponent step doubles, the mantissa divides the octave into
        // 256 equal steps (6.02 dB / 256 = 0.0235 dB). Folded in: the sample scale (8-bit value
        // times 512 for the interpolation fraction), so that a full-scale sample at volume FFF0h
        // gives 1.0 and volume DF80h (about -12 dB, the loudest the player uses) leaves room for
        // four voices panned to one side without clipping.
        constexpr double kSampleScale = 1.0 / (128.0 * 512.0);
        std::array<float, kVolumeSteps> g{};
        for (int v = 0; v < kVolumeSteps; ++v) {
            const int exponent = v >> 8;
            const int mantissa = v & 0xFF;
            g[v] = static_cast<float>(std::ldexp((256.0 + mantissa) / 256.0, exponent - 16) *
                                      kSampleScale);
        }
        g[0] = 0.0f;
        return g;
    }();
    return gains;
}

#if VORTANE_X86_KERNELS
// The steady-volume mix of RenderVoice eight output samples at a time, for processors with AVX2:
// the same integer interpolation and the same float multiplications and additions per sample, in
// the same order, so the mix is bit for bit what the plain loop makes (no fused multiply-add
// here). Eight sample pairs within 16 bytes (a pitch up to about two samples per output sample)
// come from one load, shuffled; faster voices take one 32-bit gather per pair, starting two bytes
// before it. A group whose bytes come within 16 bytes of either end of the memory, or whose
// positions wrap, is left to the plain loop. Returns how many samples it mixed (a multiple of 8, at
// most `run`).
__attribute__((target("avx2"))) size_t MixSteadyAvx2(const int8_t* memory, uint32_t memoryMask,
                                                     uint32_t position, uint32_t increment,
                                                     float gain, float left, float right, float* o,
                                                     size_t run) {
    const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    const __m256i frac511 = _mm256_set1_epi32(511);
    const __m256i two = _mm256_set1_epi32(2);
    const __m128i one = _mm_set1_epi8(1);
    const __m256 g = _mm256_set1_ps(gain), l = _mm256_set1_ps(left), r = _mm256_set1_ps(right);
    const int* base = reinterpret_cast<const int*>(memory);
    size_t i = 0;
    for (; i + 8 <= run; i += 8) {
        const uint32_t first = position + static_cast<uint32_t>(i) * increment;
        const uint32_t last = first + 7 * increment;
        const uint32_t a0 = first >> 9, a7 = last >> 9;
        if (last < first || a0 < 2 || a7 + 1 > memoryMask || a0 + 16 > memoryMask + 1) break;
        const __m256i pos = _mm256_add_epi32(
            _mm256_set1_epi32(static_cast<int>(first)),
            _mm256_mullo_epi32(lane, _mm256_set1_epi32(static_cast<int>(increment))));
        __m256i s0, s1;
        if (a7 - a0 <= 14) {
            // The eight pairs lie in 16 bytes from the first: one load and two byte shuffles.
            const __m256i offset = _mm256_sub_epi32(_mm256_srli_epi32(pos, 9),
                                                    _mm256_set1_epi32(static_cast<int>(a0)));
            const __m128i packed = _mm_packus_epi32(_mm256_castsi256_si128(offset),
                                                    _mm256_extracti128_si256(offset, 1));
            const __m128i index = _mm_packus_epi16(packed, packed);  // 8 byte offsets, twice
            const __m128i data = _mm_loadu_si128(reinterpret_cast<const __m128i*>(memory + a0));
            s0 = _mm256_cvtepi8_epi32(_mm_shuffle_epi8(data, index));
            s1 = _mm256_cvtepi8_epi32(_mm_shuffle_epi8(data, _mm_add_epi8(index, one)));
        } else {
            const __m256i address = _mm256_sub_epi32(_mm256_srli_epi32(pos, 9), two);
            const __m256i bytes = _mm256_i32gather_epi32(base, address, 1);
            s0 = _mm256_srai_epi32(_mm256_slli_epi32(bytes, 8), 24);
            s1 = _mm256_srai_epi32(bytes, 24);
        }
        const __m256i frac = _mm256_and_si256(pos, frac511);
        const __m256i value = _mm256_add_epi32(_mm256_slli_epi32(s0, 9),
                                               _mm256_mullo_epi32(_mm256_sub_epi32(s1, s0), frac));
        const __m256 sample = _mm256_mul_ps(g, _mm256_cvtepi32_ps(value));
        const __m256 ls = _mm256_mul_ps(sample, l), rs = _mm256_mul_ps(sample, r);
        const __m256 lo = _mm256_unpacklo_ps(ls, rs), hi = _mm256_unpackhi_ps(ls, rs);
        float* out = o + 2 * i;
        _mm256_storeu_ps(out,
                         _mm256_add_ps(_mm256_loadu_ps(out), _mm256_permute2f128_ps(lo, hi, 0x20)));
        _mm256_storeu_ps(
            out + 8, _mm256_add_ps(_mm256_loadu_ps(out + 8), _mm256_permute2f128_ps(lo, hi, 0x31)));
    }
    return i;
}

const bool kHaveAvx2 = HostCpu().avx2;
#endif

}  // namespace

uint16_t Ultrasound::PortFromEnvironment(const Config& config) {
    // The card's jumpers offer 210h..260h; ULTRASND starts with the port in hex ("240,1,1,5,5").
    constexpr uint16_t kDefault = 0x220;
    auto it = config.environment.find("ULTRASND");
    if (it == config.environment.end()) return kDefault;
    const std::string& s = it->second;
    if (s.size() < 3 || s[0] != '2' || s[1] < '1' || s[1] > '6' || s[2] != '0') return kDefault;
    return static_cast<uint16_t>(0x200 + (s[1] - '0') * 0x10);
}

Ultrasound::Ultrasound(Machine& m, uint16_t basePort)
    : m_(m),
      base_(basePort),
      memory_(static_cast<int8_t*>(std::calloc(kMemoryBytes, 1))),
      mix_(2 * kBlockFrames),
      gain_(VolumeGains()) {
    if (!memory_) throw std::bad_alloc();
    // The card decodes base+0..0Fh (mix control, status, timers) and base+100h..10Fh (the
    // synthesiser); everything else at other ports is someone else's or nobody's.
    m.MapPorts(base_, 0x10, this);
    m.MapPorts(base_ + 0x100, 0x10, this);

    // Equal-power pan: 0 is hard left, 15 hard right, 7 a shade left of the middle.
    for (int p = 0; p < 16; ++p) {
        const double angle = p / 15.0 * std::numbers::pi / 2.0;
        panLeft_[p] = static_cast<float>(std::cos(angle));
        panRight_[p] = static_cast<float>(std::sin(angle));
    }
}

void Ultrasound::SetVoiceMuted(int voice, bool muted) {
    const uint32_t bit = 1u << (voice & (kVoiceCount - 1));
    muted_ = muted ? muted_ | bit : muted_ & ~bit;
}

void Ultrasound::SetSynthesis(bool on) {
    synthesis_ = on;
    if (!on) std::fill(mix_.begin(), mix_.end(), 0.0f);
}

uint32_t Ultrasound::outputRate() const {
    return static_cast<uint32_t>((kVoiceClockHz + activeVoices_ / 2) / activeVoices_);
}

Time Ultrasound::SampleTime(int64_t n) const {
    // n samples at kVoiceClockHz / activeVoices_ Hz, rounded up to the picosecond.
    const Wide num = static_cast<Wide>(n) * kSecond * activeVoices_;
    return static_cast<Time>((num + kVoiceClockHz - 1) / kVoiceClockHz);
}

void Ultrasound::Sync(Time t) {
    // Most port accesses fall between two output samples: nothing is due yet.
    if (t < nextSampleTime_) return;
    // Sample n is due at ceil(n * period), which is <= t exactly when n * period <= t.
    const int64_t due = static_cast<int64_t>(static_cast<Wide>(t - segmentStart_) * kVoiceClockHz /
                                             (kSecond * activeVoices_)) +
                        1;
    while (segmentRendered_ < due) {
        const size_t n = static_cast<size_t>(
            std::min<int64_t>(static_cast<int64_t>(kBlockFrames), due - segmentRendered_));
        Render(n);
        segmentRendered_ += static_cast<int64_t>(n);
        if (tap_) tap_->Voices(voiceShares_.data(), n, outputRate());
        if (m_.host()) m_.host()->Audio(mix_.data(), n, outputRate());
    }
    nextSampleTime_ = segmentStart_ + SampleTime(segmentRendered_);
}

void Ultrasound::SetActiveVoices(uint8_t value) {
    activeVoicesReg_ = value;
    // Bits 5..0 hold the count minus one; the card never runs fewer than 14 or more than 32.
    const int count = std::clamp((value & 0x3F) + 1, kMinActiveVoices, kVoiceCount);
    if (count == activeVoices_) return;
    // The next sample not yet rendered opens a new segment at the new rate, so neither rate's
    // sample times drift from their exact values.
    segmentStart_ += SampleTime(segmentRendered_);
    segmentFirstSample_ += static_cast<uint64_t>(segmentRendered_);
    segmentRendered_ = 0;
    activeVoices_ = count;
    nextSampleTime_ = segmentStart_;
}

// --- ports ---

uint8_t Ultrasound::In(uint16_t port) {
    Sync(m_.Now());
    switch (static_cast<uint16_t>(port - base_)) {
        case kIrqStatus:
            return 0x00;  // no MIDI, timer, voice or DMA interrupt due
        case kDataLow:
            return ReadRegister(false);
        case kDataHigh:
            return ReadRegister(true);
        case kDramData:
            return static_cast<uint8_t>(memory_[dramAddress_ & (kMemoryBytes - 1)]);
        default:
            // Write-only and unused ports read as the idle bus; the player reads +0 as a delay.
            return 0xFF;
    }
}

void Ultrasound::Out(uint16_t port, uint8_t value) {
    Sync(m_.Now());
    switch (static_cast<uint16_t>(port - base_)) {
        case kMixControl:
            mixControl_ = value;  // line in/out and microphone switches: no effect on the voices
            break;
        case kVoiceSelect:
            voiceSelect_ = value & (kVoiceCount - 1);
            break;
        case kRegisterSelect:
            registerSelect_ = value;
            break;
        case kDataLow:
            WriteRegister(false, value);
            break;
        case kDataHigh:
            WriteRegister(true, value);
            break;
        case kDramData:
            memory_[dramAddress_ & (kMemoryBytes - 1)] = static_cast<int8_t>(value);
            break;
        default:
            break;
    }
}

void Ultrasound::WriteRegister(bool highByte, uint8_t value) {
    const uint8_t reg = registerSelect_;
    Voice& v = voices_[voiceSelect_];
    // An 8-bit register takes its value from +105h; a byte written to +104h for it is dropped.
    if (!IsSixteenBit(reg) && !highByte) return;
    switch (reg) {
        case kVoiceControl:
            v.control = value;
            break;
        case kFrequency:
            v.frequency = WithByte(v.frequency, highByte, value);
            break;
        case kLoopStartHigh:
            v.loopStart =
                Join(WithByte(HighPart(v.loopStart), highByte, value), LowPart(v.loopStart));
            break;
        case kLoopStartLow:
            v.loopStart =
                Join(HighPart(v.loopStart), WithByte(LowPart(v.loopStart), highByte, value));
            break;
        case kEndHigh:
            v.end = Join(WithByte(HighPart(v.end), highByte, value), LowPart(v.end));
            break;
        case kEndLow:
            v.end = Join(HighPart(v.end), WithByte(LowPart(v.end), highByte, value));
            break;
        case kPositionHigh:
            v.position = Join(WithByte(HighPart(v.position), highByte, value), LowPart(v.position));
            break;
        case kPositionLow:
            v.position = Join(HighPart(v.position), WithByte(LowPart(v.position), highByte, value));
            break;
        case kRampRate:
            v.rampRate = value;
            break;
        case kRampStart:
            v.rampStart = value;
            break;
        case kRampEnd:
            v.rampEnd = value;
            break;
        case kVolume: {
            // Bits 3..0 are not part of the volume; a direct write drops any ramp fraction.
            const uint16_t word = static_cast<uint16_t>((v.volume >> kFractionBits) << 4);
            v.volume = (WithByte(word, highByte, value) >> 4) << kFractionBits;
            break;
        }
        case kPan:
            v.pan = value & 0x0F;
            break;
        case kRampControl:
            v.rampControl = value;
            break;
        case kActiveVoices:
            SetActiveVoices(value);
            break;
        case kDramLow:
            dramAddress_ = (dramAddress_ & 0xFF0000) |
                           WithByte(static_cast<uint16_t>(dramAddress_), highByte, value);
            break;
        case kDramHigh:
            dramAddress_ = (dramAddress_ & 0xFFFF) | static_cast<uint32_t>(value) << 16;
            break;
        case kReset:
            reset_ = value;
            break;
        default:
            otherRegisters_[reg] = WithByte(otherRegisters_[reg], highByte, value);
            break;
    }
}

uint8_t Ultrasound::ReadRegister(bool highByte) {
    const uint8_t reg = registerSelect_;
    const Voice& v = voices_[voiceSelect_];
    uint16_t word = 0;    // for 16-bit registers
    uint8_t byte = 0xFF;  // for 8-bit registers
    bool sixteen = false;
    if (reg >= kReadBase && reg <= kReadBase + kLastVoiceRegister) {
        const uint8_t n = reg - kReadBase;
        sixteen = IsSixteenBit(n);
        switch (n) {
            case kVoiceControl:
                byte = v.control;
                break;
            case kFrequency:
                word = v.frequency;
                break;
            case kLoopStartHigh:
                word = HighPart(v.loopStart);
                break;
            case kLoopStartLow:
                word = LowPart(v.loopStart);
                break;
            case kEndHigh:
                word = HighPart(v.end);
                break;
            case kEndLow:
                word = LowPart(v.end);
                break;
            case kRampRate:
                byte = v.rampRate;
                break;
            case kRampStart:
                byte = v.rampStart;
                break;
            case kRampEnd:
                byte = v.rampEnd;
                break;
            case kVolume:
                word = static_cast<uint16_t>((v.volume >> kFractionBits) << 4);
                break;
            case kPositionHigh:
                word = HighPart(v.position);
                break;
            case kPositionLow:
                word = LowPart(v.position);
                break;
            case kPan:
                byte = v.pan;
                break;
            case kRampControl:
                byte = v.rampControl;
                break;
            default:
                break;
        }
    } else if (reg == kActiveVoicesRead) {
        byte = activeVoicesReg_;
    } else if (reg == kIrqSource) {
        byte = kNoIrqSource;
    } else if (reg == kReset) {
        byte = reset_;
    } else if (reg == kDramLow) {
        sixteen = true;
        word = static_cast<uint16_t>(dramAddress_);
    } else if (reg == kDramHigh) {
        byte = static_cast<uint8_t>(dramAddress_ >> 16);
    } else {
        // Stored registers read back as written (DMA and sampling control, timers).
        sixteen = true;
        word = otherRegisters_[reg];
        if (!IsSixteenBit(reg)) return static_cast<uint8_t>(word >> 8);
    }
    if (!sixteen) return byte;
    return highByte ? static_cast<uint8_t>(word >> 8) : static_cast<uint8_t>(word);
}

// --- mixer ---

bool Ultrasound::Idle(const Voice& v) {
    return (v.control & (kStopped | kStop)) != 0 && (v.rampControl & (kStopped | kStop)) != 0;
}

void Ultrasound::Render(size_t frames) {
    if (tap_) voiceShares_.fill(nullptr);
    if (!synthesis_) {
        // Nothing is mixed: the buffer keeps the silence it was left with.
        if (!(reset_ & kResetRun)) return;
        for (int i = 0; i < activeVoices_; ++i) {
            if (!Idle(voices_[i])) RenderVoice(voices_[i], mix_.data(), frames);
        }
        return;
    }
    std::fill(mix_.begin(), mix_.begin() + static_cast<ptrdiff_t>(2 * frames), 0.0f);
    if (!(reset_ & kResetRun)) return;  // held in reset: the synthesiser does not run
    if (tap_) {
        RenderTapped(frames, (reset_ & kResetDacEnable) != 0);
        return;
    }
    for (int i = 0; i < activeVoices_; ++i) {
        // A voice whose wave and ramp are both stopped adds nothing and changes nothing (most
        // of the twenty, most of the time): not even called.
        if (Idle(voices_[i])) continue;
        float* out = mix_.data();
        if ((muted_ >> i) & 1) {
            discard_.assign(2 * frames, 0.0f);
            out = discard_.data();
        }
        RenderVoice(voices_[i], out, frames);
    }
    if (!(reset_ & kResetDacEnable)) {
        // The voices run on, but nothing reaches the output converters.
        std::fill(mix_.begin(), mix_.begin() + static_cast<ptrdiff_t>(2 * frames), 0.0f);
    }
}

void Ultrasound::RenderTapped(size_t frames, bool audible) {
    // A voice adds one product to each of its samples, so its share alone is that product
    // (0 + x is x) and the mix, the shares added in voice order, gets the very sums Render makes.
    const size_t samples = 2 * frames;
    for (int i = 0; i < activeVoices_; ++i) {
        float* share = voiceMix_.data() + static_cast<size_t>(i) * 2 * kBlockFrames;
        std::fill(share, share + samples, 0.0f);
        // A muted voice runs on but, as in the mix, has no share.
        if (!RenderVoice(voices_[i], share, frames) || !audible || ((muted_ >> i) & 1)) continue;
        for (size_t j = 0; j < samples; ++j) mix_[j] += share[j];
        voiceShares_[static_cast<size_t>(i)] = share;
    }
}

void Ultrasound::SetVoiceTap(VoiceTap* tap) {
    tap_ = tap;
    voiceShares_.fill(nullptr);
    voiceMix_.assign(tap ? 2 * kBlockFrames * kVoiceCount : 0, 0.0f);
}

bool Ultrasound::RenderVoice(Voice& v, float* out, size_t frames) {
    const uint32_t increment = v.frequency >> 1;  // in 1/512 sample per output sample
    const float left = panLeft_[v.pan];
    const float right = panRight_[v.pan];
    const int8_t* memory = memory_.get();
    constexpr uint32_t kMemoryMask = kMemoryBytes - 1;

    bool added = false;
    size_t done = 0;
    while (done < frames) {
        const bool running = (v.control & (kStopped | kStop)) == 0;
        const bool ramping = (v.rampControl & (kStopped | kStop)) == 0;
        if (!running && !ramping) return added;

        // The run ends at the block's end, at the sample that reaches the end address, or at the
        // sample that reaches the ramp's bound, whichever comes first; events happen between runs.
        size_t run = frames - done;
        if (running && increment > 0) {
            const uint32_t toEnd =
                v.position < v.end ? (v.end - v.position + increment - 1) / increment : 1;
            run = std::min<size_t>(run, toEnd);
        }
        int32_t step = 0;  // volume change per sample, in 1/512 of a volume step
        const int32_t lower = (v.rampStart << 4) << kFractionBits;
        const int32_t upper = (v.rampEnd << 4) << kFractionBits;
        const bool down = (v.rampControl & kRampDown) != 0;
        if (ramping) {
            const int scale = v.rampRate >> 6;  // 1, 1/8, 1/64 or 1/512 of the increment
            step = (v.rampRate & 0x3F) << (kFractionBits - 3 * scale);
            if (step > 0) {
                const int32_t distance = down ? v.volume - lower : upper - v.volume;
                const int32_t toBound = distance > 0 ? (distance + step - 1) / step : 1;
                run = std::min<size_t>(run, static_cast<size_t>(toBound));
                if (down) step = -step;
            }
        }

        const float steadyGain = gain_[(v.volume >> kFractionBits) & (kVolumeSteps - 1)];
        if (running && !synthesis_) {
            // The same walk as the loop below makes, sample by sample: 32-bit position sums wrap
            // alike, and the volume stays between the ramp's bounds over the run.
            v.position += increment * static_cast<uint32_t>(run);
            v.volume += step * static_cast<int32_t>(run);
        } else if (running && step == 0 && steadyGain == 0.0f) {
            // Silent at a steady volume: only the position moves (adding zeros to the mix
            // would change nothing).
            v.position += increment * static_cast<uint32_t>(run);
        } else if (running && step == 0) {
            added = true;
            uint32_t position = v.position;
            float* o = out + 2 * done;
            size_t i = 0;
#if VORTANE_X86_KERNELS
            if (kHaveAvx2 && vectorMix_) {
                i = MixSteadyAvx2(memory, kMemoryMask, position, increment, steadyGain, left, right,
                                  o, run);
                position += increment * static_cast<uint32_t>(i);
            }
#endif
            for (; i < run; ++i) {
                const uint32_t a = position >> kFractionBits;
                const int32_t s0 = memory[a & kMemoryMask];
                const int32_t s1 = memory[(a + 1) & kMemoryMask];
                const int32_t frac = static_cast<int32_t>(position & 511);
                const float s = steadyGain * static_cast<float>(s0 * 512 + (s1 - s0) * frac);
                o[2 * i] += s * left;
                o[2 * i + 1] += s * right;
                position += increment;
            }
            v.position = position;
        } else if (running) {
            added = true;
            uint32_t position = v.position;
            int32_t volume = v.volume;
            float* o = out + 2 * done;
            for (size_t i = 0; i < run; ++i) {
                const uint32_t a = position >> kFractionBits;
                const int32_t s0 = memory[a & kMemoryMask];
                const int32_t s1 = memory[(a + 1) & kMemoryMask];
                const int32_t frac = static_cast<int32_t>(position & 511);
                const float s = gain_[(volume >> kFractionBits) & (kVolumeSteps - 1)] *
                                static_cast<float>(s0 * 512 + (s1 - s0) * frac);
                o[2 * i] += s * left;
                o[2 * i + 1] += s * right;
                position += increment;
                volume += step;
            }
            v.position = position;
            v.volume = volume;
        } else {
            v.volume += step * static_cast<int32_t>(run);
        }
        done += run;

        if (running && increment > 0 && v.position >= v.end) {
            if (v.control & kLoop) {
                // Keep the overshoot, so a looped waveform keeps its exact pitch.
                const uint32_t over = v.position - v.end;
                const uint32_t length = v.end > v.loopStart ? v.end - v.loopStart : 0;
                v.position = length > 0 ? v.loopStart + over % length : v.loopStart;
            } else {
                v.position = v.end;
                v.control |= kStopped;
            }
            v.position &= kAddressMask;
        }
        if (ramping && step != 0 && (down ? v.volume <= lower : v.volume >= upper)) {
            v.volume = down ? lower : upper;
            if (v.rampControl & kLoop) {
                if (v.rampControl & kBidirectional) {
                    v.rampControl ^= kRampDown;
                } else {
                    v.volume = down ? upper : lower;
                }
            } else {
                v.rampControl |= kStopped;
            }
        }
    }
    return added;
}

}  // namespace pc
