// The UltraSound card as a program sees it through its ports: sample memory, voice pitch, loops,
// volume ramps, pan, output rate and the exact timing of register writes.
// links: pc_lib
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>
#include <set>
#include <string>
#include <vector>

#include "pc/machine.h"
#include "pc/ultrasound.h"

namespace {

using pc::Ultrasound;

// Keeps every output sample the card hands over.
class AudioHost : public pc::Host {
  public:
    void Audio(const float* stereo, size_t n, uint32_t rate) override {
        samples.insert(samples.end(), stereo, stereo + 2 * n);
        rates.push_back(rate);
    }
    size_t frames() const { return samples.size() / 2; }
    float Left(size_t i) const { return samples[2 * i]; }
    float Right(size_t i) const { return samples[2 * i + 1]; }

    std::vector<float> samples;
    std::vector<uint32_t> rates;
};

// Register numbers, as the card's programming interface names them.
constexpr uint8_t kVoiceControl = 0x00, kFrequency = 0x01, kLoopStart = 0x02, kEnd = 0x04,
                  kRampRate = 0x06, kRampStart = 0x07, kRampEnd = 0x08, kVolume = 0x09,
                  kPosition = 0x0A, kPan = 0x0C, kRampControl = 0x0D, kActiveVoices = 0x0E,
                  kDramLow = 0x43, kDramHigh = 0x44, kReset = 0x4C;

class Card {
  public:
    explicit Card(std::string ultrasnd = "220,1,1,5,5") {
        pc::Config config;
        if (!ultrasnd.empty()) config.environment["ULTRASND"] = ultrasnd;
        m = std::make_unique<pc::Machine>(config);
        m->SetHost(&host);
        // No timer interrupts: their handlers' port accesses would move the clock under us.
        m->Cli();
        base = m->ultrasound().basePort();
    }

    void Reg8(uint8_t reg, uint8_t value) {
        m->Out(base + Ultrasound::kRegisterSelect, reg);
        m->Out(base + Ultrasound::kDataHigh, value);
    }
    void Reg16(uint8_t reg, uint16_t value) {
        m->Out(base + Ultrasound::kRegisterSelect, reg);
        m->OutW(base + Ultrasound::kDataLow, value);
    }
    uint8_t Read8(uint8_t reg) {
        m->Out(base + Ultrasound::kRegisterSelect, reg);
        return m->In(base + Ultrasound::kDataHigh);
    }
    uint16_t Read16(uint8_t reg) {
        m->Out(base + Ultrasound::kRegisterSelect, reg);
        return m->InW(base + Ultrasound::kDataLow);
    }
    void Select(uint8_t voice) { m->Out(base + Ultrasound::kVoiceSelect, voice); }
    // Encoded as the card wants it: address bits 19..7 in the high part, 6..0 at bits 15..9.
    void Address(uint8_t pair, uint32_t a) {
        Reg16(pair, static_cast<uint16_t>(a >> 7));
        Reg16(pair + 1, static_cast<uint16_t>((a & 0x7F) << 9));
    }
    uint32_t Position() {
        const uint16_t high = Read16(0x80 + kPosition);
        const uint16_t low = Read16(0x80 + kPosition + 1);
        return (static_cast<uint32_t>(high & 0x1FFF) << 7) | (low >> 9);
    }
    void Poke(uint32_t a, uint8_t b) {
        Reg16(kDramLow, static_cast<uint16_t>(a));
        Reg8(kDramHigh, static_cast<uint8_t>(a >> 16));
        m->Out(base + Ultrasound::kDramData, b);
    }
    uint8_t Peek(uint32_t a) {
        Reg16(kDramLow, static_cast<uint16_t>(a));
        Reg8(kDramHigh, static_cast<uint8_t>(a >> 16));
        return m->In(base + Ultrasound::kDramData);
    }
    void Run(uint8_t voicesRegister = 0xD3) {
        Reg8(kReset, 0x03);  // running, DAC on
        Reg8(kActiveVoices, voicesRegister);
    }
    // Start a voice on memory [start, end) with the given control (0 once, 8 looped).
    void Play(uint8_t voice, uint32_t start, uint32_t loopStart, uint32_t end, uint16_t fc,
              uint16_t volume, uint8_t pan, uint8_t control) {
        Select(voice);
        Reg8(kVoiceControl, 0x03);
        Reg8(kRampControl, 0x03);
        Address(kLoopStart, loopStart);
        Address(kEnd, end);
        Address(kPosition, start);
        Reg16(kFrequency, fc);
        Reg16(kVolume, volume);
        Reg8(kPan, pan);
        Reg8(kVoiceControl, control);
    }
    void Wait(pc::Time dt) {
        m->Spend(dt);
        m->ultrasound().Sync(m->Now());
    }

    AudioHost host;
    std::unique_ptr<pc::Machine> m;
    uint16_t base = 0;
};

// One cycle of a sine, `length` bytes at card address `at`.
void PokeSine(Card& c, uint32_t at, int length) {
    for (int i = 0; i < length; ++i) {
        const double s = std::sin(2.0 * std::numbers::pi * i / length);
        c.Poke(at + i, static_cast<uint8_t>(static_cast<int8_t>(std::lround(120.0 * s))));
    }
}

double Peak(const AudioHost& h, size_t from) {
    double peak = 0;
    for (size_t i = 2 * from; i < h.samples.size(); ++i)
        peak = std::max(peak, std::fabs(static_cast<double>(h.samples[i])));
    return peak;
}

// Linear level of a 12-bit card volume, relative to the loudest.
double Level(int volume12) {
    return std::ldexp((256.0 + (volume12 & 0xFF)) / 256.0, (volume12 >> 8) - 16);
}

TEST(UltrasoundPort, BaseFromUltrasndTakesOnlyValidCardPorts) {
    struct Case {
        const char* value;  // nullptr: ULTRASND absent
        uint16_t port;
    };
    const Case cases[] = {
        {"240,1,1,5,5", 0x240}, {"260,1,1,11,7", 0x260}, {"210", 0x210}, {"2A0,1,1,5,5", 0x220},
        {"270,1,1,5,5", 0x220}, {"200,1,1,5,5", 0x220},  {"24", 0x220},  {"", 0x220},
        {nullptr, 0x220},
    };
    for (const Case& c : cases) {
        pc::Config config;
        if (c.value) config.environment["ULTRASND"] = c.value;
        EXPECT_EQ(Ultrasound::PortFromEnvironment(config), c.port)
            << (c.value ? c.value : "absent");
    }
}

TEST(UltrasoundPort, OnlyTheCardsOwnPortsReachIt) {
    Card c("240,1,1,5,5");
    ASSERT_EQ(c.base, 0x240);
    c.Poke(0x1234, 0x5A);
    EXPECT_EQ(c.Peek(0x1234), 0x5A);
    // A program that assumes the default port talks to nothing.
    c.m->Out(0x220 + Ultrasound::kRegisterSelect, kDramLow);
    EXPECT_EQ(c.m->In(0x220 + Ultrasound::kDramData), 0xFF);
}

TEST(UltrasoundMemory, AddressesWrapAtOneMebibyte) {
    Card c;
    c.Poke(0x000005, 0x11);
    c.Poke(0x100005, 0x22);  // bit 20 lies outside the card's memory: same cell
    EXPECT_EQ(c.Peek(0x000005), 0x22);
    c.Poke(0x0FFFFF, 0x33);
    EXPECT_EQ(c.Peek(0xFFFFF), 0x33);
    EXPECT_EQ(c.Peek(0x000000), 0x00);
}

TEST(UltrasoundRate, ActiveVoiceCountSetsTheOutputRate) {
    struct Case {
        uint8_t reg;
        int voices;
        uint32_t rate;
    };
    const Case cases[] = {
        {0xCD, 14, 44100}, {0xD3, 20, 30870}, {0xC0, 14, 44100},  // fewer than 14 count as 14
        {0xDF, 32, 19294}, {0xFF, 32, 19294},                     // at most 32
    };
    for (const Case& k : cases) {
        Card c;
        c.Run(k.reg);
        EXPECT_EQ(c.m->ultrasound().activeVoices(), k.voices);
        const size_t before = c.host.frames();
        c.Wait(100 * pc::kMillisecond);
        const double rendered = static_cast<double>(c.host.frames() - before);
        EXPECT_NEAR(rendered, 617400.0 / k.voices * 0.1, 1.0) << std::hex << int(k.reg);
        EXPECT_EQ(c.host.rates.back(), k.rate);
    }
}

TEST(UltrasoundRate, SampleTimesStayExactAcrossRateChanges) {
    Card c;
    c.Reg8(kReset, 0x03);
    // Alternate between 14 and 20 voices; the total sample count is what each segment's exact
    // rate gives for its duration, with no drift from rounded periods.
    for (int i = 0; i < 10; ++i) {
        c.Reg8(kActiveVoices, i % 2 ? 0xCD : 0xD3);
        c.Wait(10 * pc::kMillisecond + 7);
    }
    const double seconds = static_cast<double>(c.m->Now()) / pc::kSecond;
    const double expected = seconds / 2 * (44100.0 + 30870.0);
    EXPECT_NEAR(static_cast<double>(c.host.frames()), expected, 10.0);
}

// Pitch of the left channel from its rising zero crossings after sample `from`.
double MeasuredHz(const AudioHost& h, size_t from, double rate) {
    int crossings = 0;
    size_t first = 0, last = 0;
    for (size_t i = from + 1; i < h.frames(); ++i) {
        if (h.Left(i - 1) < 0 && h.Left(i) >= 0) {
            if (crossings == 0) first = i;
            last = i;
            ++crossings;
        }
    }
    if (crossings < 2) return 0;
    return (crossings - 1) * rate / static_cast<double>(last - first);
}

class UltrasoundVoice : public ::testing::Test {
  protected:
    Card c;
};

TEST(UltrasoundPitch, FrequencyValueGivesItsPitchAtTwentyVoices) {
    // The increment is fc bits 15..1 in 1/512 sample: a 32-byte sine cycle at fc sounds at
    // 30870 * (fc >> 1) / 512 / 32 Hz. Bit 0 is not part of the increment.
    const uint16_t values[] = {276, 277, 1094, 3000};
    for (uint16_t fc : values) {
        Card c;
        c.Run();
        PokeSine(c, 0x100, 32);
        c.Play(0, 0x100, 0x100, 0x120, fc, 0xDF80, 0, 0x08);
        const size_t from = c.host.frames();
        c.Wait(500 * pc::kMillisecond);
        const double expected = 30870.0 * (fc >> 1) / 512.0 / 32.0;
        EXPECT_NEAR(MeasuredHz(c.host, from, 30870.0), expected, expected * 0.002) << fc;
    }
}

TEST_F(UltrasoundVoice, LoopedVoiceKeepsPlayingInsideItsLoop) {
    c.Run();
    PokeSine(c, 0, 64);
    c.Play(0, 0, 32, 64, 1024, 0xDF80, 0, 0x08);
    c.Wait(200 * pc::kMillisecond);
    c.Select(0);
    EXPECT_EQ(c.Read8(0x80 + kVoiceControl) & 0x01, 0);
    const uint32_t position = c.Position();
    EXPECT_GE(position, 32u);
    EXPECT_LT(position, 64u);
    EXPECT_GT(Peak(c.host, c.host.frames() - 100), 0.1);
}

TEST_F(UltrasoundVoice, OneShotStopsAtItsEndAndSetsItsStoppedBit) {
    c.Run();
    for (uint32_t a = 0; a <= 100; ++a) c.Poke(0x2000 + a, 100);
    // One sample per output sample (fc 1024): exactly 100 samples sound, then silence.
    c.Play(0, 0x2000, 0x2000, 0x2000 + 100, 1024, 0xDF80, 0, 0x00);
    const size_t from = c.host.frames();
    c.Wait(10 * pc::kMillisecond);
    size_t sounding = 0;
    for (size_t i = from; i < c.host.frames(); ++i) sounding += c.host.Left(i) != 0.0f;
    EXPECT_EQ(sounding, 100u);
    EXPECT_EQ(c.host.Left(c.host.frames() - 1), 0.0f);
    c.Select(0);
    EXPECT_EQ(c.Read8(0x80 + kVoiceControl) & 0x01, 0x01);
    EXPECT_EQ(c.Position(), 0x2000u + 100);
    // The volume is held, not touched by the stop.
    EXPECT_EQ(c.Read16(0x80 + kVolume), 0xDF80);
}

TEST_F(UltrasoundVoice, StopRequestSilencesAtOnce) {
    c.Run();
    PokeSine(c, 0, 64);
    c.Play(0, 0, 0, 64, 1024, 0xDF80, 0, 0x08);
    c.Wait(5 * pc::kMillisecond);
    c.Select(0);
    c.Reg8(kVoiceControl, 0x03);
    const size_t from = c.host.frames();
    c.Wait(5 * pc::kMillisecond);
    EXPECT_EQ(Peak(c.host, from), 0.0);
}

TEST_F(UltrasoundVoice, PanZeroAndFifteenLandOnOneSideEach) {
    struct Case {
        uint8_t pan;
        bool left, right;
    };
    const Case cases[] = {{0, true, false}, {15, false, true}, {7, true, true}};
    for (const Case& k : cases) {
        Card d;
        d.Run();
        PokeSine(d, 0, 64);
        d.Play(3, 0, 0, 64, 1024, 0xDF80, k.pan, 0x08);
        d.Wait(20 * pc::kMillisecond);
        double left = 0, right = 0;
        for (size_t i = 0; i < d.host.frames(); ++i) {
            left = std::max(left, std::fabs(static_cast<double>(d.host.Left(i))));
            right = std::max(right, std::fabs(static_cast<double>(d.host.Right(i))));
        }
        EXPECT_EQ(left > 0.01, k.left) << int(k.pan) << " left " << left;
        EXPECT_EQ(right > 0.01, k.right) << int(k.pan) << " right " << right;
        if (k.pan == 7) {
            EXPECT_NEAR(left / right, 1.0, 0.15);
        }
    }
}

TEST_F(UltrasoundVoice, FourLoudVoicesOnOneSideDoNotClip) {
    c.Run();
    for (uint32_t a = 0; a < 64; ++a) c.Poke(a, a < 32 ? 127 : 0x80);  // full-scale square
    for (uint8_t v = 0; v < 4; ++v) c.Play(v, 0, 0, 64, 1024, 0xDF80, 0, 0x08);
    c.Wait(20 * pc::kMillisecond);
    const double peak = Peak(c.host, 0);
    EXPECT_GT(peak, 0.5);
    EXPECT_LT(peak, 1.0);
}

TEST_F(UltrasoundVoice, RampRisesAtItsRateAndStopsAtTheEndBound) {
    c.Run();
    for (uint32_t a = 0; a < 64; ++a) c.Poke(a, 127);  // constant level: output = gain
    c.Play(0, 0, 0, 64, 1024, 0x4E20, 0, 0x08);
    c.Wait(1 * pc::kMillisecond);
    c.Reg8(kRampRate, 0x3F);
    c.Reg8(kRampStart, 0x4E);
    c.Reg8(kRampEnd, 0xDF);
    c.Reg8(kRampControl, 0x00);
    const size_t start = c.host.frames();  // the first sample after the write
    c.Wait(5 * pc::kMillisecond);
    // 63 steps a sample from 4E2h reach DF0h after ceil((DF0h - 4E2h) / 63) = 37 samples.
    const double unit = c.host.Left(start) / Level(0x4E2);
    for (int i : {0, 1, 20, 36}) {
        EXPECT_NEAR(c.host.Left(start + i) / unit, Level(0x4E2 + 63 * i), 1e-6) << i;
    }
    for (int i : {37, 38, 120}) EXPECT_NEAR(c.host.Left(start + i) / unit, Level(0xDF0), 1e-6) << i;
    EXPECT_EQ(c.Read8(0x80 + kRampControl) & 0x01, 0x01);
    EXPECT_EQ(c.Read16(0x80 + kVolume), 0xDF00);
}

TEST_F(UltrasoundVoice, DownRampAtSlowRateEndsAtTheStartBound) {
    c.Run();
    for (uint32_t a = 0; a < 64; ++a) c.Poke(a, 127);
    c.Play(0, 0, 0, 64, 1024, 0xC000, 0, 0x08);
    c.Reg8(kRampRate, 0x48);  // 8 / 8 = one step a sample
    c.Reg8(kRampStart, 0xBE);
    c.Reg8(kRampEnd, 0xC0);
    c.Reg8(kRampControl, 0x40);
    c.Wait(1 * pc::kMillisecond);  // 30 samples: C00h - 30 steps, not yet at BE0h
    EXPECT_EQ(c.Read8(0x80 + kRampControl) & 0x01, 0x00);
    c.Wait(5 * pc::kMillisecond);
    EXPECT_EQ(c.Read16(0x80 + kVolume), 0xBE00);
    EXPECT_EQ(c.Read8(0x80 + kRampControl) & 0x01, 0x01);
}

TEST(UltrasoundTiming, RegisterWriteLandsOnItsExactSample) {
    // At 14 voices (the power-up count) sample n is due at ceil(n / 44100 s). A write at the
    // instant sample 1000 is due comes after it; a write one picosecond earlier comes before.
    const pc::Time due1000 = pc::CyclesToTime(1000, 44100);
    struct Case {
        pc::Time when;
        size_t firstChanged;
    };
    const Case cases[] = {{due1000, 1001}, {due1000 - 1, 1000}};
    for (const Case& k : cases) {
        Card c;
        c.Reg8(kReset, 0x03);
        for (uint32_t a = 0; a < 64; ++a) c.Poke(a, 127);
        c.Play(0, 0, 0, 64, 1024, 0xC000, 0, 0x08);
        c.Select(0);
        c.m->Out(c.base + Ultrasound::kRegisterSelect, kVolume);
        const pc::Time cost = c.m->config().costs.isaPort;
        ASSERT_LT(c.m->Now(), k.when - cost);
        c.m->Spend(k.when - cost - c.m->Now());
        c.m->Out(c.base + Ultrasound::kDataHigh, 0xD0);  // lands at k.when
        ASSERT_EQ(c.m->Now(), k.when);
        c.Wait(1 * pc::kMillisecond);
        const float before = c.host.Left(k.firstChanged - 1);
        const float after = c.host.Left(k.firstChanged);
        EXPECT_NEAR(after / before, Level(0xD00) / Level(0xC00), 1e-6);
        EXPECT_EQ(c.host.Left(k.firstChanged - 2), before);
    }
}

TEST(UltrasoundReset, OutputNeedsRunningCardAndEnabledConverters) {
    struct Case {
        uint8_t reset;
        bool sounds, advances;
    };
    const Case cases[] = {{0x00, false, false}, {0x01, false, true}, {0x03, true, true}};
    for (const Case& k : cases) {
        Card c;
        PokeSine(c, 0, 64);
        c.Play(0, 0, 0, 64, 1024, 0xDF80, 0, 0x08);
        c.Reg8(kReset, k.reset);
        c.Wait(1 * pc::kMillisecond + 1000);
        EXPECT_EQ(Peak(c.host, 0) > 0.01, k.sounds) << int(k.reset);
        c.Select(0);
        EXPECT_EQ(c.Position() != 0, k.advances) << int(k.reset);
    }
}

TEST(UltrasoundRegisters, ReadBackAsWrittenOrAsTheCardKeepsThem) {
    Card c;
    c.Select(5);
    c.Reg16(kFrequency, 0x1234);
    c.Reg8(kPan, 0x1B);  // only 4 bits of pan
    c.Reg16(kVolume, 0xABCD);
    c.Address(kEnd, 0x12345);
    c.Reg8(0x41, 0x00);
    c.Reg8(0x49, 0x5A);  // not acted on, but stored
    EXPECT_EQ(c.Read16(0x81), 0x1234);
    EXPECT_EQ(c.Read8(0x8C), 0x0B);
    EXPECT_EQ(c.Read16(0x89), 0xABC0);  // bits 3..0 are not part of the volume
    EXPECT_EQ(c.Read16(0x84), 0x0246);
    EXPECT_EQ(c.Read16(0x85), 0x8A00);
    EXPECT_EQ(c.Read8(0x49), 0x5A);
    EXPECT_EQ(c.Read8(0x8F) & 0xC0, 0xC0);  // no voice interrupt due
    c.Select(6);
    EXPECT_EQ(c.Read16(0x81), 0x0000);  // registers are per voice
}

// With synthesis off the voices must run exactly as with it on, or a fuzz run without it would
// walk other paths than the card does. A script of everything that moves a voice: looped and
// one-shot voices, a loop shorter than one step, a position written mid-run, a stop request,
// ramps up, down, looping and bidirectional, a rate change, the card held in reset and released.
// After every step all 32 voices and the sample count are the same; only the sound differs.
TEST(UltrasoundSynthesis, SwitchedOffTheVoicesRunExactlyAsTheyWould) {
    struct Run {
        std::vector<std::array<Ultrasound::Voice, Ultrasound::kVoiceCount>> voices;
        std::vector<uint64_t> samples;
        size_t frames = 0;
        double peak = 0;
    };
    auto play = [](bool synthesis) {
        Card c;
        c.m->ultrasound().SetSynthesis(synthesis);
        Run r;
        auto step = [&](pc::Time dt) {
            c.Wait(dt);
            const Ultrasound& u = c.m->ultrasound();
            std::array<Ultrasound::Voice, Ultrasound::kVoiceCount> v;
            for (int i = 0; i < Ultrasound::kVoiceCount; ++i) v[i] = u.voice(i);
            r.voices.push_back(v);
            r.samples.push_back(u.samplesRendered());
        };
        c.Run(0xD3);  // 20 voices
        PokeSine(c, 0, 64);
        for (uint32_t a = 0; a <= 300; ++a) c.Poke(0x1000 + a, static_cast<uint8_t>(a * 7));
        c.Play(0, 0, 16, 64, 1000, 0xD000, 3, 0x08);                      // looped
        c.Play(1, 0x1000, 0x1000, 0x1000 + 300, 3000, 0xC000, 12, 0x00);  // once, then stops
        c.Play(2, 0, 60, 61, 4000, 0xB000, 7, 0x08);                      // loop below one step
        c.Play(3, 0x1000, 0x1080, 0x1100, 777, 0xE000, 0, 0x08);
        step(3 * pc::kMillisecond);
        c.Select(3);  // a ramp that bounces between its bounds
        c.Reg8(kRampRate, 0x3F);
        c.Reg8(kRampStart, 0x40);
        c.Reg8(kRampEnd, 0xE0);
        c.Reg8(kRampControl, 0x18);
        c.Select(0);  // a slow ramp down that stops at its bound
        c.Reg8(kRampRate, 0x85);
        c.Reg8(kRampStart, 0x90);
        c.Reg8(kRampEnd, 0xD0);
        c.Reg8(kRampControl, 0x40);
        c.Select(4);  // a looping ramp on a stopped voice: the volume moves, the position not
        c.Play(4, 0, 0, 64, 1024, 0x8000, 7, 0x03);
        c.Reg8(kRampRate, 0x21);
        c.Reg8(kRampStart, 0x10);
        c.Reg8(kRampEnd, 0xF0);
        c.Reg8(kRampControl, 0x08);
        for (int i = 0; i < 10; ++i) step(7 * pc::kMillisecond);
        c.Select(2);
        c.Address(kPosition, 10);  // written while it runs
        c.Select(0);
        c.Reg8(kVoiceControl, 0x03);  // stop request
        step(5 * pc::kMillisecond);
        c.Reg8(kActiveVoices, 0xDF);  // 32 voices: another output rate
        step(20 * pc::kMillisecond);
        c.Reg8(kReset, 0x00);  // held in reset: nothing moves
        step(5 * pc::kMillisecond);
        c.Reg8(kReset, 0x01);  // running, converters off
        for (int i = 0; i < 5; ++i) step(11 * pc::kMillisecond);
        r.frames = c.host.frames();
        r.peak = Peak(c.host, 0);
        return r;
    };
    const Run on = play(true);
    const Run off = play(false);
    ASSERT_EQ(on.voices.size(), off.voices.size());
    for (size_t k = 0; k < on.voices.size(); ++k) {
        EXPECT_EQ(on.samples[k], off.samples[k]) << "step " << k;
        for (int i = 0; i < Ultrasound::kVoiceCount; ++i) {
            const Ultrasound::Voice& a = on.voices[k][i];
            const Ultrasound::Voice& b = off.voices[k][i];
            EXPECT_TRUE(a == b) << "step " << k << " voice " << i << ": position " << a.position
                                << " / " << b.position << ", volume " << a.volume << " / "
                                << b.volume << ", control " << int(a.control) << " / "
                                << int(b.control) << ", ramp " << int(a.rampControl) << " / "
                                << int(b.rampControl);
        }
    }
    // The script really moves the voices: the one-shot stopped, the bouncing ramp turned, the
    // voices ended up away from where they started.
    const auto& last = on.voices.back();
    EXPECT_EQ(last[1].control & 0x01, 0x01);
    std::set<int> directions;
    for (const auto& v : on.voices) directions.insert(v[3].rampControl & 0x40);
    EXPECT_EQ(directions.size(), 2u);
    EXPECT_NE(last[4].volume, on.voices.front()[4].volume);
    // Output keeps its timing either way, sound only with synthesis.
    EXPECT_EQ(on.frames, off.frames);
    EXPECT_GT(on.peak, 0.05);
    EXPECT_EQ(off.peak, 0.0);
}

}  // namespace

namespace {

// A muted voice runs on exactly as it would; only what it plays is left out of the output.
TEST(UltrasoundMute, AMutedVoiceRunsOnButIsNotHeard) {
    auto play = [](bool muteRight) {
        Card c;
        c.Run(0xD3);
        PokeSine(c, 0, 64);
        c.Play(0, 0, 0, 64, 1000, 0xD000, 0, 0x08);   // hard left, looped
        c.Play(1, 0, 0, 64, 1500, 0xD000, 15, 0x08);  // hard right, looped
        c.m->ultrasound().SetVoiceMuted(1, muteRight);
        EXPECT_EQ(c.m->ultrasound().voiceMuted(1), muteRight);
        c.Wait(20 * pc::kMillisecond);
        const size_t mutedUntil = c.host.frames();
        c.m->ultrasound().SetVoiceMuted(1, false);
        c.Wait(20 * pc::kMillisecond);
        return std::make_pair(std::move(c.host), mutedUntil);
    };
    const auto [heard, until] = play(false);
    const auto [muted, mutedUntil] = play(true);
    ASSERT_EQ(until, mutedUntil);
    ASSERT_EQ(heard.frames(), muted.frames());
    double rightWhileMuted = 0, rightHeard = 0;
    for (size_t i = 0; i < heard.frames(); ++i) {
        ASSERT_EQ(heard.Left(i), muted.Left(i)) << "frame " << i;
        if (i < until) {
            rightWhileMuted = std::max(rightWhileMuted, std::fabs(double(muted.Right(i))));
            rightHeard = std::max(rightHeard, std::fabs(double(heard.Right(i))));
        } else {
            // Unmuted, the voice is where it would have been: the same samples as never muted.
            ASSERT_EQ(heard.Right(i), muted.Right(i)) << "frame " << i;
        }
    }
    EXPECT_GT(rightHeard, 0.01);
    EXPECT_LT(rightWhileMuted, 1e-6);
}

}  // namespace
// The steady-volume mix eight samples at a time gives the plain loop's bytes: slow and fast
// pitches (one load and shuffle, or a gather per pair), voices that start at the first bytes of
// the memory or loop up to its last, at different pans.
TEST(UltrasoundMix, VectorMixMakesThePlainMixBytes) {
    constexpr uint32_t kTop = Ultrasound::kMemoryBytes;
    auto play = [&](bool vector) {
        Card c;
        c.m->ultrasound().SetVectorMix(vector);
        c.Run(0xD3);  // 20 voices
        for (uint32_t a = 0; a < 4096; ++a) {
            c.Poke(a, static_cast<uint8_t>(a * 37 + a / 7));
            c.Poke(kTop - 4096 + a, static_cast<uint8_t>(a * 91 + a / 5));
        }
        c.Play(0, 0, 0, 3000, 100, 0xD000, 3, 0x08);            // 0.1 sample per sample
        c.Play(1, 1, 1, 2000, 1024, 0xC800, 12, 0x08);          // 1, from the second byte
        c.Play(2, 0x200, 0x100, 0xF00, 1700, 0xC000, 7, 0x08);  // 1.7: still one load
        c.Play(3, kTop - 3000, kTop - 3000, kTop - 1, 2500, 0xD800, 0, 0x08);  // 2.4: gathers
        c.Play(4, kTop - 600, kTop - 500, kTop - 1, 20000, 0xB000, 15, 0x08);  // 19.5
        c.Play(5, kTop - 40, kTop - 40, kTop - 1, 900, 0xC000, 9, 0x08);       // at the top
        c.Wait(300 * pc::kMillisecond);
        EXPECT_GT(Peak(c.host, 0), 0.05);
        return c.host.samples;
    };
    const std::vector<float> plain = play(false), vector = play(true);
    ASSERT_EQ(plain.size(), vector.size());
    size_t differ = 0;
    for (size_t i = 0; i < plain.size(); ++i) {
        if (std::memcmp(&plain[i], &vector[i], sizeof(float)) != 0) ++differ;
    }
    EXPECT_EQ(differ, 0u) << "of " << plain.size() << " samples";
}

namespace {

// Keeps every voice's share of every block, silence where the card gave none.
class SharesTap : public pc::VoiceTap {
  public:
    void Voices(const float* const* voices, size_t frames, uint32_t) override {
        for (int n = 0; n < Ultrasound::kVoiceCount; ++n) {
            auto& s = shares[static_cast<size_t>(n)];
            if (voices[n]) {
                s.insert(s.end(), voices[n], voices[n] + 2 * frames);
                heard.insert(n);
            } else {
                s.insert(s.end(), 2 * frames, 0.0f);
            }
        }
    }
    std::array<std::vector<float>, Ultrasound::kVoiceCount> shares;
    std::set<int> heard;
};

}  // namespace

// Each voice's share, summed in voice order, is the mix to the bit, and watching the shares
// leaves the mix as it was: steady and ramping voices, pans apart, a voice at volume 0 and a
// stopped one (neither has a share), the converters switched off for a while (no shares then).
TEST(UltrasoundMix, VoiceSharesSumToTheMixAndLeaveItUnchanged) {
    size_t offFrom = 0, offTo = 0;  // the samples made while the converters were off
    auto play = [&](SharesTap* tap) {
        Card c;
        if (tap) c.m->ultrasound().SetVoiceTap(tap);
        c.Run(0xCD);  // 14 voices
        PokeSine(c, 0, 64);
        for (uint32_t a = 64; a < 4096; ++a) c.Poke(a, static_cast<uint8_t>(a * 37 + a / 7));
        c.Play(0, 0, 0, 64, 1024, 0xD000, 0, 0x08);
        c.Play(1, 100, 100, 3000, 1700, 0xC800, 12, 0x08);
        c.Play(2, 64, 64, 4000, 700, 0xE000, 7, 0x08);
        c.Play(3, 0, 0, 64, 1024, 0x0000, 7, 0x08);  // silent
        c.Play(5, 0, 0, 64, 1024, 0xD000, 3, 0x03);  // stopped
        // Voice 4 ramps up and down between two bounds.
        c.Play(4, 200, 200, 2000, 2500, 0x4000, 15, 0x08);
        c.Select(4);
        c.Reg8(kRampStart, 0x40);
        c.Reg8(kRampEnd, 0xE0);
        c.Reg8(kRampRate, 0x3F);
        c.Reg8(kRampControl, 0x18);
        c.Wait(100 * pc::kMillisecond);
        c.Reg8(kReset, 0x01);  // converters off
        offFrom = c.host.frames() + 1;
        c.Wait(20 * pc::kMillisecond);
        offTo = c.host.frames();
        c.Reg8(kReset, 0x03);
        c.Wait(100 * pc::kMillisecond);
        return c.host.samples;
    };
    SharesTap tap;
    const std::vector<float> plain = play(nullptr), tapped = play(&tap);
    ASSERT_EQ(plain.size(), tapped.size());
    EXPECT_EQ(std::memcmp(plain.data(), tapped.data(), plain.size() * sizeof(float)), 0);
    EXPECT_EQ(tap.heard, (std::set<int>{0, 1, 2, 4}));
    size_t differ = 0, loud = 0;
    for (size_t i = 0; i < plain.size(); ++i) {
        float sum = 0.0f;
        for (const auto& s : tap.shares) sum += s[i];
        if (sum != plain[i]) ++differ;
        if (std::fabs(plain[i]) > 0.01f) ++loud;
    }
    EXPECT_EQ(differ, 0u) << "of " << plain.size() << " samples";
    EXPECT_GT(loud, plain.size() / 2);
    // While the converters are off, nothing reaches the mix or the shares.
    ASSERT_GT(offTo, offFrom + 800);
    for (size_t i = 2 * offFrom; i < 2 * offTo; ++i) {
        ASSERT_EQ(plain[i], 0.0f) << i;
        ASSERT_EQ(tap.shares[0][i], 0.0f) << i;
    }
}
