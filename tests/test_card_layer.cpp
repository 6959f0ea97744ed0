// links: intro_lib pc_lib
// The player's card layer, checked on the port log: which registers of which voice get which
// values, in which order.
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "intro/music/card.h"
#include "intro/music/player.h"
#include "pc/machine.h"
#include "pc/pic.h"
#include "pc/pit.h"
#include "pc/ultrasound.h"
#include "tests/support/module_rig.h"

namespace {

using intro::music::AddressPair;
using intro::music::Card;
using testing_support::DecodeCardWrites;
using testing_support::VoiceWrite;

// The last value each register got: voice registers per voice, global ones (40h and up) once.
struct RegisterState {
    std::map<std::pair<int, uint8_t>, uint16_t> voice;
    std::map<uint8_t, std::vector<uint16_t>> global;  // every value, in order

    // Later writes to a voice register replace earlier ones, so order and repeats are lost there;
    // tests that care about them look at the list of writes instead. Global registers keep their
    // whole history.
    explicit RegisterState(const std::vector<VoiceWrite>& writes) {
        for (const VoiceWrite& w : writes) {
            if (w.reg >= 0x40) {
                global[w.reg].push_back(w.value);
            } else {
                voice[{w.voice, w.reg}] = w.value;
            }
        }
    }
    bool Has(int v, uint8_t reg) const { return voice.count({v, reg}) != 0; }
    // at() throws for a register that was not written, which is why the tests assert Has before
    // they loop over Get.
    uint16_t Get(int v, uint8_t reg) const { return voice.at({v, reg}); }
};

// Keeps the order of the writes and leaves reads out. It serves the ports whose bytes are checked
// directly, such as 220h and the memory data port 327h.
std::vector<uint8_t> WritesTo(const std::vector<pc::PortAccess>& log, uint16_t port) {
    std::vector<uint8_t> out;
    for (const pc::PortAccess& a : log) {
        if (a.write && a.port == port) out.push_back(static_cast<uint8_t>(a.value));
    }
    return out;
}

// Joins a card to a machine whose port accesses all land in log. The log runs from construction
// on, so a test that does some setup first clears it before the call it checks.
class CardLayer : public ::testing::Test {
  protected:
    CardLayer() {
        card.m = &m;
        m.SetPortLog(&log);
    }
    std::vector<VoiceWrite> Writes() const { return DecodeCardWrites(log, card.BasePort); }

    pc::Machine m;
    Card card;
    std::vector<pc::PortAccess> log;
};

// All 32 voices are stopped, but the ramp rate (06h) and volume (09h) are written just for voices
// 0 to 19. The volume 4E20h is the volume table's entry for 0.
TEST_F(CardLayer, ResetStopsEveryVoiceAndQuietsThePlayersTwenty) {
    intro::music::ResetCard(card);
    RegisterState r(Writes());
    for (int v = 0; v < 32; ++v) {
        ASSERT_TRUE(r.Has(v, 0x00)) << v;
        EXPECT_EQ(r.Get(v, 0x00), 3) << "voice control of voice " << v;
        EXPECT_EQ(r.Get(v, 0x0D), 3) << "ramp control of voice " << v;
    }
    for (int v = 0; v < 20; ++v) {
        ASSERT_TRUE(r.Has(v, 0x06) && r.Has(v, 0x09)) << v;
        EXPECT_EQ(r.Get(v, 0x06), 0x3F) << v;
        EXPECT_EQ(r.Get(v, 0x09), 0x4E20) << v;
    }
    for (int v = 20; v < 32; ++v) EXPECT_FALSE(r.Has(v, 0x06) || r.Has(v, 0x09)) << v;
    EXPECT_EQ(r.global[0x4C], (std::vector<uint16_t>{0, 1, 3}));
    EXPECT_EQ(r.global[0x41], (std::vector<uint16_t>{0}));
    EXPECT_EQ(r.global[0x45], (std::vector<uint16_t>{0}));
    EXPECT_EQ(r.global[0x49], (std::vector<uint16_t>{0}));
    // 0Eh is a voice-register number but sets the card's voice count, whichever voice is selected.
    std::vector<uint16_t> voiceCount;
    // Taken from the writes themselves: RegisterState would file 0Eh under the selected voice and
    // hide a second write.
    for (const VoiceWrite& w : Writes()) {
        if (w.reg == 0x0E) voiceCount.push_back(w.value);
    }
    EXPECT_EQ(voiceCount, (std::vector<uint16_t>{0xD3}));
    EXPECT_EQ(WritesTo(log, 0x220), (std::vector<uint8_t>{3, 0}));
}

// The emulated card takes the reset's voice count: 20 voices, the rate the frequencies are for.
TEST_F(CardLayer, ResetLeavesTheCardAtTwentyVoices) {
    intro::music::ResetCard(card);
    EXPECT_EQ(m.ultrasound().activeVoices(), 20);
    // The card's rate falls as voices are added: 14 run at 44100 Hz, so 20 give 44100 * 14 / 20 =
    // 30870.
    EXPECT_EQ(m.ultrasound().outputRate(), 30870u);
}

TEST_F(CardLayer, ResetRunsItsStepsInOrder) {
    intro::music::ResetCard(card);
    std::vector<VoiceWrite> w = Writes();
    // Finds the first write of that value to that register, or -1 if there is none; voice -2
    // stands for any voice.
    auto indexOf = [&](uint8_t reg, uint16_t value, int voice = -2) {
        for (size_t i = 0; i < w.size(); ++i) {
            if (w[i].reg == reg && w[i].value == value && (voice == -2 || w[i].voice == voice)) {
                return static_cast<long>(i);
            }
        }
        return -1L;
    };
    long run = indexOf(0x4C, 1), voices = indexOf(0x0E, 0xD3), dacs = indexOf(0x4C, 3);
    long stop31 = indexOf(0x00, 3, 31), stop0 = indexOf(0x00, 3, 0);
    long rate0 = indexOf(0x06, 0x3F, 0);
    // With run at 0 or more and each later step required to come after the one before, a missing
    // step, at -1, breaks the chain below.
    ASSERT_GE(run, 0);
    EXPECT_LT(indexOf(0x4C, 0), run);
    EXPECT_LT(run, voices);
    EXPECT_LT(voices, stop31);
    EXPECT_LT(stop31, stop0);  // voice 31 down to voice 0
    EXPECT_LT(stop0, dacs);
    EXPECT_LT(dacs, rate0);
    // The status reads: +6 once, then 41h, 49h and 8Fh before and after the stops.
    int statusReads = 0;
    for (const pc::PortAccess& a : log) statusReads += !a.write && a.port == 0x226;
    EXPECT_EQ(statusReads, 1);
    std::vector<uint8_t> readRegs;
    // A read of 325h does not say which register it is from, so the last byte written to the
    // select port 323h is followed along the log.
    uint8_t selected = 0;
    for (const pc::PortAccess& a : log) {
        if (a.write && a.port == 0x323) selected = static_cast<uint8_t>(a.value);
        if (!a.write && a.port == 0x325) readRegs.push_back(selected);
    }
    EXPECT_EQ(readRegs, (std::vector<uint8_t>{0x41, 0x49, 0x8F, 0x41, 0x49, 0x8F}));
}

// The timer must not get in between a register select and its data write while the card resets.
TEST_F(CardLayer, ResetRunsWithInterruptsDisabled) {
    std::vector<pc::Time> interrupts;
    // The end-of-interrupt command is needed: without it the interrupt controller would hold back
    // the timer's next interrupts, and the test would see one at most.
    m.SetVector(0x08, [&] {
        interrupts.push_back(m.Now());
        m.Out(pc::Pic::kCommandPort, pc::Pic::kNonSpecificEoi);
    });
    // About 12 kHz: many interrupts fall due while the reset's several hundred port accesses run.
    m.Out(pc::Pit::kControlPort, 0x36);
    // The divisor goes in low byte first, as control byte 36h sets: 1193182 Hz / 100 is about
    // 11932 interrupts a second, one every 84 microseconds.
    m.Out(pc::Pit::kChannel0Port, 100);
    m.Out(pc::Pit::kChannel0Port, 0);
    log.clear();
    intro::music::ResetCard(card);
    // The handler's own end-of-interrupt writes are in the log too: look at the card's ports only.
    std::vector<pc::Time> cardAccesses;
    for (const pc::PortAccess& a : log) {
        // The range covers both of the card's port groups, 220h and 320h up, and leaves out the
        // interrupt controller at 20h.
        if (a.port >= 0x220 && a.port < 0x330) cardAccesses.push_back(a.time);
    }
    ASSERT_GE(cardAccesses.size(), 2u);
    const pc::Time first = cardAccesses.front(), last = cardAccesses.back();
    // 200 microseconds hold at least two timer periods of 84, so with interrupts enabled one would
    // fall inside the reset. On a shorter reset the loop below could pass without proving
    // anything.
    ASSERT_GT(last - first, 200 * pc::kMicrosecond) << "the reset should span several periods";
    for (pc::Time t : interrupts) EXPECT_FALSE(t > first && t < last) << t;
    EXPECT_TRUE(m.InterruptFlag());
    // Each Halt waits for an interrupt, so the timer gets its chance to be heard once the reset
    // has enabled them again.
    for (int i = 0; i < 20; ++i) m.Halt();
    EXPECT_FALSE(interrupts.empty()) << "interrupts come back after the reset";
}

// The player finds its card by LocateUltrasound, and the log is cleared of that search.
// ResetPlayer then writes the 3 and 0 of ResetCard and adds a final 1.
TEST_F(CardLayer, ResetPlayerLeavesTheMixControlAtOne) {
    intro::music::Player p;
    intro::music::LocateUltrasound(p, m);
    log.clear();
    intro::music::ResetPlayer(p);
    EXPECT_EQ(WritesTo(log, 0x220), (std::vector<uint8_t>{3, 0, 1}));
}

// The ramp is stopped (0Dh = 3) before its bounds change. Registers 07h and 08h take the high
// bytes of the lower and the higher volume, 4Eh and DFh here, whichever way the ramp goes; the
// last write to 0Dh starts it, with 40h for downwards.
TEST_F(CardLayer, RampVolumeProgramsBoundsAndDirection) {
    struct Case {
        uint16_t from, to;
        uint16_t direction;
    };
    for (Case c : {Case{0x4E20, 0xDF80, 0x00}, Case{0xDF80, 0x4E20, 0x40}}) {
        log.clear();
        intro::music::RampVolume(card, 5, c.from, c.to);
        std::vector<VoiceWrite> expected = {
            {5, 0x0D, 0x03, 0}, {5, 0x07, 0x4E, 0}, {5, 0x08, 0xDF, 0}, {5, 0x0D, c.direction, 0}};
        EXPECT_EQ(Writes(), expected) << std::hex << c.from << " -> " << c.to;
    }
}

TEST_F(CardLayer, SetVolumeStopsTheRampAndSetsTheWord) {
    // Volumes 29 and 30 share the high byte D0h: the engine sets such a change directly.
    ASSERT_EQ(intro::music::VolumeTable[29], 0xD040);
    ASSERT_EQ(intro::music::VolumeTable[30], 0xD0C0);
    intro::music::SetVolume(card, 3, intro::music::VolumeTable[30]);
    // A ramp's bounds hold high bytes only, so D040h and D0C0h would both become D0h. Register 09h
    // takes the whole word, and the ramp is stopped first so that it does not go on moving the
    // volume.
    std::vector<VoiceWrite> expected = {{3, 0x0D, 0x03, 0}, {3, 0x09, 0xD0C0, 0}};
    EXPECT_EQ(Writes(), expected);
}

TEST_F(CardLayer, AddressesAreSplitIntoHighAndLowParts) {
    struct Case {
        AddressPair pair;
        uint32_t address;
        uint16_t high, low;
    };
    // The high part is address bits 19 to 7, the low part bits 6 to 0 moved up by 9: 12345h >> 7
    // is 0246h, and 45h << 9 is 8A00h. In 112345h bit 20 is dropped, giving the same pair.
    const Case cases[] = {
        {AddressPair::LoopStart, 0x12345, 0x0246, 0x8A00},
        {AddressPair::End, 0x12345, 0x0246, 0x8A00},
        {AddressPair::Position, 0x12345, 0x0246, 0x8A00},
        {AddressPair::Position, 0xFFFFF, 0x1FFF, 0xFE00},
        // Bits above 19 are beyond the card's address lines.
        {AddressPair::Position, 0x112345, 0x0246, 0x8A00},
        {AddressPair::End, 0x7F, 0x0000, 0xFE00},
    };
    for (const Case& c : cases) {
        log.clear();
        // SetVoiceAddress takes no voice and writes to the one selected, so the selection must
        // come first.
        intro::music::SelectVoice(card, 2);
        intro::music::SetVoiceAddress(card, c.pair, c.address);
        // The pair's value is the number of its high register; the low part goes to the next one.
        uint8_t reg = static_cast<uint8_t>(c.pair);
        std::vector<VoiceWrite> expected = {{2, reg, c.high, 0},
                                            {2, static_cast<uint8_t>(reg + 1), c.low, 0}};
        EXPECT_EQ(Writes(), expected) << std::hex << c.address;
    }
}

// Address 0A1234h is split into 1234h for register 43h and 0Ah for 44h, and the data byte then
// goes to port 327h. The second byte sets both registers again, although its address is just one
// higher.
TEST_F(CardLayer, PokeCardMemorySetsTheAddressForEveryByte) {
    intro::music::PokeCardMemory(card, 0x0A1234, 0x5A);
    intro::music::PokeCardMemory(card, 0x0A1235, 0xA5);
    std::vector<VoiceWrite> w = Writes();
    ASSERT_EQ(w.size(), 4u);
    EXPECT_EQ(w[0].reg, 0x43);
    EXPECT_EQ(w[0].value, 0x1234);
    EXPECT_EQ(w[1].reg, 0x44);
    EXPECT_EQ(w[1].value, 0x0A);
    EXPECT_EQ(w[2].reg, 0x43);
    EXPECT_EQ(w[2].value, 0x1235);
    EXPECT_EQ(WritesTo(log, 0x327), (std::vector<uint8_t>{0x5A, 0xA5}));
    // The data byte follows its own address.
    size_t second43 = 0, firstData = 0;
    // Finds the second select of 43h and the first data byte. Index 0 can mean "not found yet" for
    // the data, as a register select comes before it in the log; the check of port 327h above has
    // shown that the data bytes are there.
    for (size_t i = 0, n43 = 0; i < log.size(); ++i) {
        if (log[i].write && log[i].port == 0x323 && log[i].value == 0x43 && ++n43 == 2)
            second43 = i;
        if (log[i].write && log[i].port == 0x327 && firstData == 0) firstData = i;
    }
    EXPECT_LT(firstData, second43);
}

TEST_F(CardLayer, StopVoiceStopsVoiceAndRampWithADelay) {
    intro::music::StopVoice(card, 7);
    std::vector<VoiceWrite> expected = {{7, 0x00, 0x03, 0}, {7, 0x0D, 0x03, 0}};
    EXPECT_EQ(Writes(), expected);
    // Guards front(), which is undefined on an empty vector.
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.front().port, 0x322);  // the voice is selected first
    // The delay is made of reads of the base port, so it shows in the log as reads of 220h.
    int delayReads = 0;
    for (const pc::PortAccess& a : log) delayReads += !a.write && a.port == 0x220;
    EXPECT_GE(delayReads, 6);
}

TEST_F(CardLayer, EveryAccessUsesTheBasePort) {
    card.BasePort = 0x240;
    intro::music::ResetCard(card);
    intro::music::PokeCardMemory(card, 1, 2);
    intro::music::SetFrequency(card, 1, 0x1234);
    intro::music::SetPan(card, 1, 7);
    for (const pc::PortAccess& a : log) {
        // The ports 220h to 226h and 322h to 327h, moved up by 20h with the base. An access that
        // still used a fixed 220h or 32xh number would fall outside.
        const bool inRange =
            (a.port >= 0x240 && a.port <= 0x246) || (a.port >= 0x342 && a.port <= 0x347);
        EXPECT_TRUE(inRange) << std::hex << a.port;
    }
    RegisterState r(DecodeCardWrites(log, 0x240));
    EXPECT_EQ(r.Get(1, 0x01), 0x1234);
    EXPECT_EQ(r.Get(1, 0x0C), 7);
}

// Answers the position read-back registers as a card would.
class PositionCard : public pc::PortDevice {
  public:
    uint8_t In(uint16_t port) override { return 0; }
    void Out(uint16_t port, uint8_t value) override {
        if (port == 0x323) reg = value;
        if (port == 0x322) voice = value;
    }
    // Answers word reads at 324h for the register selected last, 8Ah or 8Bh, and notes the voice
    // selected at that moment, so a read made before the voice select would show up in readVoices.
    uint16_t InW(uint16_t port) override {
        if (port != 0x324) return 0xFFFF;
        readVoices.push_back(voice);
        return reg == 0x8A ? high : reg == 0x8B ? low : 0xFFFF;
    }
    uint8_t reg = 0, voice = 0;
    uint16_t high = 0, low = 0;
    std::vector<uint8_t> readVoices;
};

TEST_F(CardLayer, ReadVoicePositionKeepsTheLowSixteenAddressBits) {
    PositionCard fake;
    // Puts the fake on ports 322h to 325h: the voice select, the register select and the data
    // word.
    m.MapPorts(0x322, 4, &fake);
    // Position 12345h reads back as 0246h / 8A00h (the low part's bits 8..0 are a fraction).
    fake.high = 0x0246;
    // Sets all nine fraction bits, which must not reach the result: 0246h << 7 is 12300h, 8A00h >>
    // 9 is 45h, together 12345h, of which the low sixteen bits are 2345h.
    fake.low = 0x8A00 | 0x01FF;
    EXPECT_EQ(intro::music::ReadVoicePosition(card, 6), 0x2345);
    EXPECT_EQ(fake.readVoices, (std::vector<uint8_t>{6, 6}));
}

TEST(VolumeTable, HoldsTheDocumentedWordsInRisingOrder) {
    const auto& t = intro::music::VolumeTable;
    // The card's logarithmic volume words for module volumes 0..63, eight to a row.
    constexpr uint16_t kWords[64] = {
        0x4E20, 0x98D0, 0xA1A0, 0xA6A0, 0xABA0, 0xB010, 0xB280, 0xB4A0,  // 0..7
        0xB700, 0xB930, 0xBB50, 0xBD90, 0xBFB0, 0xC0D0, 0xC1E0, 0xC300,  // 8..15
        0xC3F0, 0xC500, 0xC610, 0xC6F0, 0xC7E0, 0xC8E0, 0xC9E0, 0xCAF0,  // 16..23
        0xCBC0, 0xCCE0, 0xCDC0, 0xCEB0, 0xCFA0, 0xD040, 0xD0C0, 0xD150,  // 24..31
        0xD1A0, 0xD230, 0xD2C0, 0xD320, 0xD380, 0xD410, 0xD480, 0xD4E0,  // 32..39
        0xD550, 0xD5C0, 0xD630, 0xD6A0, 0xD720, 0xD790, 0xD810, 0xD890,  // 40..47
        0xD900, 0xD990, 0xD9D0, 0xDA50, 0xDAD0, 0xDB20, 0xDBB0, 0xDBF0,  // 48..55
        0xDC80, 0xDCD0, 0xDD60, 0xDDB0, 0xDE40, 0xDE90, 0xDF30, 0xDF80,  // 56..63
    };
    // Must stop the test on a mismatch, as the loop below indexes kWords by the table's own size.
    ASSERT_EQ(t.size(), 64u);
    for (size_t i = 0; i < t.size(); ++i) {
        EXPECT_EQ(t[i], kWords[i])
            << "entry " << i << ": " << std::hex << t[i] << " against " << kWords[i];
    }
    // Strictly rising words mean that no two volumes share one, so comparing two words also tells
    // which volume is louder.
    for (size_t i = 1; i < t.size(); ++i) EXPECT_LT(t[i - 1], t[i]) << i;
}

}  // namespace
