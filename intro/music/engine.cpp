// The playback engine. The timer runs at about 1000 Hz; a 32-bit phase accumulator turns that
// into the module's tick rate, and the card work that follows a tick is spread over the 4th and
// 5th interrupt after it so no single interrupt does much.
#include "intro/music/engine.h"

#include <algorithm>
#include <string>

#include "intro/music/card.h"
#include "intro/music/module.h"
#include "intro/music/player.h"
#include "pc/bios.h"
#include "pc/pic.h"
#include "pc/pit.h"

namespace intro::music {

namespace {

// PIT channel 0: control word 36h = channel 0, low byte then high byte, mode 3 (square wave),
// binary count. Divisor 1193 gives 1193182 / 1193 = 1000.15 interrupts a second; 0 is 65536,
// the BIOS's own 18.2 Hz.
constexpr uint8_t kPitChannel0Mode3 = 0x36;
constexpr uint16_t kFastDivisor = 1193;
constexpr uint8_t kTimerVector = 0x08;
// Every 55th interrupt goes on to the BIOS handler: 1000.15 / 55 = 18.18 time-of-day ticks a
// second, close to the BIOS's 18.2.
constexpr uint16_t kChainInterval = 55;
// InterruptsSinceTick starts here so that neither card pass runs before the first tick.
constexpr uint16_t kInterruptsAtInstall = 20;
constexpr uint16_t kVolumePrePassInterrupt = 4;
constexpr uint16_t kVoicePassInterrupt = 5;
// 50 ticks a second (tempo 125): floor(50 * 2^32 / 1000).
constexpr uint32_t kDefaultTickIncrement = 0x0CCCCCCC;

constexpr uint8_t kVoiceStop = 3;  // voice control: stop the voice
constexpr int kLastNote = 35;
constexpr uint16_t kMaxVolume = 63;
constexpr uint8_t kMaxSamples = 31;
constexpr uint8_t kPositions = 128;     // entries of the order list
constexpr uint8_t kRestartLimit = 120;  // restart bytes from here on mean "from the start"

constexpr std::array<uint8_t, 857> BuildNoteOfPeriod() {
    std::array<uint8_t, 857> t{};
    for (int p = 0; p <= 856; ++p) {
        int n = 0;
        // Largest n whose finetune-0 period is still at least p; periods of 113 and below (above
        // the highest note) all give the top note.
        for (int k = 0; k <= kLastNote; ++k) {
            if (PeriodTable[0][k] >= p) n = k;
        }
        t[p] = static_cast<uint8_t>(n);
    }
    return t;
}

// The channel count the engine works with: what the module says, kept to the 8 records there are.
int ChannelsOf(const Module& mod) {
    return std::min<int>(mod.ChannelCount, kMaxChannels);
}

// Volume 0..63 to a VolumeTable index, scaled for the channel count and rounded half up.
uint16_t ScaledVolumeWord(const Module& mod, uint16_t volume) {
    int index = (std::min<int>(volume, kMaxVolume) * mod.VolumeScale + 32) / 64;
    return VolumeTable[std::min(index, 63)];
}

// The four bytes of the cell at `offset` in the pattern block; a cell that lies outside the
// block (an order entry past the loaded patterns) reads as an empty cell.
std::array<uint8_t, kCellBytes> ReadCell(Player& p, uint32_t offset) {
    std::array<uint8_t, kCellBytes> cell{};
    const Module& mod = p.module;
    uint32_t base = static_cast<uint32_t>(mod.PatternSegment) * 16;
    if (base >= pc::Machine::kRamBytes) return cell;
    uint32_t size = std::min<uint32_t>(mod.PatternBytes, pc::Machine::kRamBytes - base);
    if (offset > size || size - offset < kCellBytes) return cell;
    const uint8_t* src = p.m->Ram(base + offset);
    std::copy(src, src + kCellBytes, cell.begin());
    return cell;
}

void StartNextPattern(Player& p) {
    Engine& e = p.engine;
    const Module& mod = p.module;
    // Past the song's end, or past the order list itself (a position jump beyond 127, a song
    // length above 128): go on at the restart position.
    if (e.SongPosition >= mod.SongLength || e.SongPosition >= kPositions) {
        e.SongPosition = mod.RestartPosition < kRestartLimit ? mod.RestartPosition : 0;
    }
    uint32_t rowBytes = static_cast<uint32_t>(ChannelsOf(mod)) * kCellBytes;
    e.rowPointer =
        mod.OrderList[e.SongPosition] * rowBytes * kRowsPerPattern + e.BreakRow * rowBytes;
    e.playingPosition = e.SongPosition;
    e.Row = e.BreakRow;
    e.BreakRow = 0;
    e.SongPosition += 1;
}

// A cell's sample number takes the channel to that sample. Numbers the module does not have
// (above its sample count; 0 is "no sample") are ignored, as if the cell gave none.
void TakeSample(const Module& mod, ChannelState& ch, uint8_t s) {
    if (s == 0 || s > std::min(mod.SampleCount, kMaxSamples)) return;
    ch.previousSample = ch.sample;
    ch.sample = s;
    ch.volume = std::min<uint16_t>(mod.SampleVolume[s], kMaxVolume);  // 64 plays as 63
    ch.trigger = Trigger::SampleSet;
    ch.sampleAddress = mod.SampleStart[s];
    ch.finetune = mod.SampleFinetune[s] & 0x0F;
    ch.loopMode = LoopMode::Once;
    ch.sampleEnd = mod.SampleLength[s];
    ch.loopStart = mod.LoopStart[s];
    ch.loopLength = mod.LoopLength[s];
    // A loop of one word (2 bytes) is the format's way of saying "no loop".
    if (ch.loopLength > 2) {
        ch.loopMode = LoopMode::Looped;
        uint32_t loopEnd = static_cast<uint32_t>(ch.loopStart) + ch.loopLength;
        if (loopEnd <= ch.sampleEnd) ch.sampleEnd = static_cast<uint16_t>(loopEnd);
    }
}

void RowTick(Player& p) {
    Engine& e = p.engine;
    const Module& mod = p.module;
    e.TickCountdown = e.Speed;
    if (e.Row >= kRowsPerPattern) StartNextPattern(p);
    e.playingRow = e.Row;
    e.songEnd.Visit(e.playingPosition, e.playingRow);
    for (int c = 0; c < ChannelsOf(mod); ++c) {
        ChannelState& ch = e.channels[c];
        std::array<uint8_t, kCellBytes> cell = ReadCell(p, e.rowPointer);
        ch.previousVolume = ch.volume;
        TakeSample(mod, ch, static_cast<uint8_t>((cell[0] & 0xF0) | (cell[2] >> 4)));
        uint8_t effect = cell[2] & 0x0F;
        uint8_t parameter = cell[3];
        bool noteDelay = effect == 0x0E && (parameter >> 4) == 0x0D;
        bool noteCut = effect == 0x0E && (parameter >> 4) == 0x0C;
        uint16_t period = static_cast<uint16_t>((cell[0] & 0x0F) << 8 | cell[1]);
        if (period != 0) {
            ch.notePeriod = PeriodTable[ch.finetune][NoteOf(period)];
            if (effect == 0x03 || effect == 0x05) {
                // Tone portamento: the note is only the slide's goal.
            } else if (noteDelay) {
                ch.trigger = Trigger::None;  // started later by the command's tick action
            } else {
                ch.trigger = Trigger::Start;
                ch.vibratoPosition = 0;
                ch.period = ch.notePeriod;
                ch.frequency = FrequencyOf(e, ch.period);
            }
        }
        ch.arpeggioStep = 0;
        ch.effect = effect;
        ch.parameter = parameter;
        // Commands 0..6 keep the pitch the last tick left (an arpeggio or vibrato offset); the
        // others return to the channel's period.
        if (effect >= 0x07 && !noteCut && !noteDelay) ch.frequency = FrequencyOf(e, ch.period);
        RowAction(e, ch);
        ch.tickInRow = 0;
        e.rowPointer += kCellBytes;
    }
    e.Row += 1;
}

void EffectTick(Player& p) {
    Engine& e = p.engine;
    for (int c = 0; c < ChannelsOf(p.module); ++c) {
        ChannelState& ch = e.channels[c];
        ch.previousVolume = ch.volume;
        ch.tickInRow += 1;
        ch.arpeggioStep = static_cast<uint8_t>((ch.arpeggioStep + 1) % 3);
        if (ch.effect != 0 || ch.parameter != 0) TickAction(e, ch);
    }
}

// Does the voice pass restart or reposition this channel's voice?
bool WillReposition(const ChannelState& ch) {
    return ch.trigger == Trigger::Start ||
           (ch.trigger == Trigger::SampleSet && ch.sample != ch.previousSample) ||
           (ch.trigger == Trigger::None && ch.sampleOffset != 0);
}

// Fade every voice that is about to jump down to the floor first, so the jump does not click;
// the voice pass then ramps it up again from there.
void VolumePrePass(Player& p) {
    Engine& e = p.engine;
    for (int c = 0; c < ChannelsOf(p.module); ++c) {
        ChannelState& ch = e.channels[c];
        if (!WillReposition(ch)) continue;
        RampVolume(p.card, static_cast<uint8_t>(c), ScaledVolumeWord(p.module, ch.previousVolume),
                   VolumeTable[0]);
        ch.previousVolume = 0;
    }
}

void SetSampleBounds(Card& card, const ChannelState& ch) {
    SetVoiceAddress(card, AddressPair::End, ch.sampleAddress + ch.sampleEnd);
    SetVoiceAddress(card, AddressPair::LoopStart, ch.sampleAddress + ch.loopStart);
}

void VoicePass(Player& p) {
    Engine& e = p.engine;
    Card& card = p.card;
    const Module& mod = p.module;
    const int channels = ChannelsOf(mod);
    for (int c = 0; c < channels; ++c) {
        ChannelState& ch = e.channels[c];
        const uint8_t voice = static_cast<uint8_t>(c);
        if (ch.trigger == Trigger::Start) {
            // Stopped here, started together with the row's other notes below.
            SetVoiceControl(card, voice, kVoiceStop);
            CardDelay(card);
            SetVoiceAddress(card, AddressPair::Position, ch.sampleAddress + ch.sampleOffset);
            CardDelay(card);
            if (ch.sample != ch.previousSample) {
                SetSampleBounds(card, ch);
                SetVoiceControl(card, voice, kVoiceStop);
            }
        } else if (ch.trigger == Trigger::SampleSet && ch.sample != ch.previousSample) {
            // A new sample without a note carries on from the old sample's place. The card gives
            // back the low 16 bits of the position only; samples are at most 64 KiB.
            uint16_t q =
                static_cast<uint16_t>(ReadVoicePosition(card, voice) -
                                      static_cast<uint16_t>(mod.SampleStart[ch.previousSample]));
            if (q >= ch.sampleEnd) q = ch.sampleEnd > 0 ? ch.sampleEnd - 1 : 0;
            if (ch.sampleOffset == 0) ch.sampleOffset = q;
            SelectVoice(card, voice);
            SetVoiceAddress(card, AddressPair::Position, ch.sampleAddress + ch.sampleOffset);
            CardDelay(card);
            SetSampleBounds(card, ch);
            SetVoiceControl(card, voice, static_cast<uint8_t>(ch.loopMode));
            CardDelay(card);
        } else if (ch.trigger == Trigger::None && ch.sampleOffset != 0) {
            SelectVoice(card, voice);
            SetVoiceAddress(card, AddressPair::Position, ch.sampleAddress + ch.sampleOffset);
            CardDelay(card);
        }
        uint16_t from = ScaledVolumeWord(mod, ch.previousVolume);
        uint16_t to = ScaledVolumeWord(mod, ch.volume);
        // Words with the same high byte are less than one ramp step apart: set them directly.
        if ((from >> 8) == (to >> 8)) {
            SetVolume(card, voice, to);
        } else {
            RampVolume(card, voice, from, to);
        }
        SetFrequency(card, voice, ch.frequency);
    }
    for (int c = 0; c < channels; ++c) {
        ChannelState& ch = e.channels[c];
        if (ch.trigger == Trigger::Start) {
            SetVoiceControl(card, static_cast<uint8_t>(c), static_cast<uint8_t>(ch.loopMode));
            CardDelay(card);
        }
    }
    for (int c = 0; c < channels; ++c) {
        e.channels[c].trigger = Trigger::None;
        e.channels[c].sampleOffset = 0;
    }
}

}  // namespace

const std::array<std::array<uint16_t, 36>, 16> PeriodTable = {{
    // finetune 0
    {856, 808, 762, 720, 678, 640, 604, 570, 538, 508, 480, 453, 428, 404, 381, 360, 339, 320,
     302, 285, 269, 254, 240, 226, 214, 202, 190, 180, 170, 160, 151, 143, 135, 127, 120, 113},
    // finetune +1
    {850, 802, 757, 715, 674, 637, 601, 567, 535, 505, 477, 450, 425, 401, 379, 357, 337, 318,
     300, 284, 268, 253, 239, 225, 213, 201, 189, 179, 169, 159, 150, 142, 134, 126, 119, 113},
    // finetune +2
    {844, 796, 752, 709, 670, 632, 597, 563, 532, 502, 474, 447, 422, 398, 376, 355, 335, 316,
     298, 282, 266, 251, 237, 224, 211, 199, 188, 177, 167, 158, 149, 141, 133, 125, 118, 112},
    // finetune +3
    {838, 791, 746, 704, 665, 628, 592, 559, 528, 498, 470, 444, 419, 395, 373, 352, 332, 314,
     296, 280, 264, 249, 235, 222, 209, 198, 187, 176, 166, 157, 148, 140, 132, 125, 118, 111},
    // finetune +4
    {832, 785, 741, 699, 660, 623, 588, 555, 524, 495, 467, 441, 416, 392, 370, 350, 330, 312,
     294, 278, 262, 247, 233, 220, 208, 196, 185, 175, 165, 156, 147, 139, 131, 124, 117, 110},
    // finetune +5
    {826, 779, 736, 694, 655, 619, 584, 551, 520, 491, 463, 437, 413, 390, 368, 347, 328, 309,
     292, 276, 260, 245, 232, 219, 206, 195, 184, 174, 164, 155, 146, 138, 130, 123, 116, 109},
    // finetune +6
    {820, 774, 730, 689, 651, 614, 580, 547, 516, 487, 460, 434, 410, 387, 365, 345, 325, 307,
     290, 274, 258, 244, 230, 217, 205, 193, 183, 172, 163, 154, 145, 137, 129, 122, 115, 109},
    // finetune +7
    {814, 768, 725, 684, 646, 610, 575, 543, 513, 484, 457, 431, 407, 384, 363, 342, 323, 305,
     288, 272, 256, 242, 228, 216, 204, 192, 181, 171, 161, 152, 144, 136, 128, 121, 114, 108},
    // finetune -8
    {907, 856, 808, 762, 720, 678, 640, 604, 570, 538, 508, 480, 453, 428, 404, 381, 360, 339,
     320, 302, 285, 269, 254, 240, 226, 214, 202, 190, 180, 170, 160, 151, 143, 135, 127, 120},
    // finetune -7
    {900, 850, 802, 757, 715, 675, 636, 601, 567, 535, 505, 477, 450, 425, 401, 379, 357, 337,
     318, 300, 284, 268, 253, 238, 225, 212, 200, 189, 179, 169, 159, 150, 142, 134, 126, 119},
    // finetune -6
    {894, 844, 796, 752, 709, 670, 632, 597, 563, 532, 502, 474, 447, 422, 398, 376, 355, 335,
     316, 298, 282, 266, 251, 237, 223, 211, 199, 188, 177, 167, 158, 149, 141, 133, 125, 118},
    // finetune -5
    {887, 838, 791, 746, 704, 665, 628, 592, 559, 528, 498, 470, 444, 419, 395, 373, 352, 332,
     314, 296, 280, 264, 249, 235, 222, 209, 198, 187, 176, 166, 157, 148, 140, 132, 125, 118},
    // finetune -4
    {881, 832, 785, 741, 699, 660, 623, 588, 555, 524, 494, 467, 441, 416, 392, 370, 350, 330,
     312, 294, 278, 262, 247, 233, 220, 208, 196, 185, 175, 165, 156, 147, 139, 131, 123, 117},
    // finetune -3
    {875, 826, 779, 736, 694, 655, 619, 584, 551, 520, 491, 463, 437, 413, 390, 368, 347, 328,
     309, 292, 276, 260, 245, 232, 219, 206, 195, 184, 174, 164, 155, 146, 138, 130, 123, 116},
    // finetune -2
    {868, 820, 774, 730, 689, 651, 614, 580, 547, 516, 487, 460, 434, 410, 387, 365, 345, 325,
     307, 290, 274, 258, 244, 230, 217, 205, 193, 183, 172, 163, 154, 145, 137, 129, 122, 115},
    // finetune -1
    {862, 814, 768, 725, 684, 646, 610, 575, 543, 513, 484, 457, 431, 407, 384, 363, 342, 323,
     305, 288, 272, 256, 242, 228, 216, 203, 192, 181, 171, 161, 152, 144, 136, 128, 121, 114},
}};

const std::array<uint8_t, 857> NoteOfPeriod = BuildNoteOfPeriod();

const std::array<uint8_t, 32> VibratoSine = {
    0,   25,  50,  74,  98,  120, 142, 162, 180, 197, 212, 225, 236, 244, 250, 254,
    255, 254, 250, 244, 236, 225, 212, 197, 180, 162, 142, 120, 98,  74,  50,  25,
};

uint8_t NoteOf(uint16_t period) {
    // Periods above the lowest note of the table (857 and up; a standard table never writes them)
    // play as that lowest note.
    return period < NoteOfPeriod.size() ? NoteOfPeriod[period] : 0;
}

uint16_t FrequencyOf(const Engine& e, uint16_t period) {
    return period < e.FrequencyTable.size() ? e.FrequencyTable[period] : 0;
}

uint16_t HighestPeriod(const ChannelState& ch) {
    return PeriodTable[ch.finetune & 0x0F][0];
}
uint16_t LowestPeriod(const ChannelState& ch) {
    return PeriodTable[ch.finetune & 0x0F][kLastNote];
}

uint32_t TickIncrementForTempo(uint8_t tempo) {
    // A tempo of b beats a minute is b * 2 / 5 ticks a second (125 gives 50).
    uint64_t ticksPerSecond = 2u * tempo / 5;
    return static_cast<uint32_t>((ticksPerSecond << 32) / 1000);
}

void BuildFrequencyTable(Engine& e) {
    e.FrequencyTable.fill(0);
    for (uint32_t p = kLowestTabledPeriod; p < kFrequencyTableSize; ++p) {
        uint32_t scaled = kAmigaClock / p * 100;
        uint32_t value = scaled / kFrequencyDivisor;
        if (scaled % kFrequencyDivisor >= kFrequencyDivisor / 2) value += 1;  // halves upwards
        e.FrequencyTable[p] = static_cast<uint16_t>(value);
    }
}

void ResetSong(Engine& e) {
    e.Row = kRowsPerPattern;
    e.SongPosition = 0;
    e.Speed = 6;
    e.TickCountdown = 1;
    // A break or the channels of the module played before would otherwise leak into this one.
    e.BreakRow = 0;
    e.playingPosition = 0;
    e.playingRow = 0;
    e.songEnd.Reset();
    e.channels.fill(ChannelState{});
}

void InstallTimer(Player& p) {
    pc::Machine& m = *p.m;
    Engine& e = p.engine;
    if (e.timerInstalled) return;
    m.Cli();
    e.ChainCountdown = kChainInterval;
    for (int c = 0; c < ChannelsOf(p.module); ++c) {
        e.channels[c].frequency = 0;
        e.channels[c].volume = 0;
    }
    e.previousTimerHandler = m.GetVector(kTimerVector);
    m.SetVector(kTimerVector, [&p] { TimerHandler(p); });
    m.Out(pc::Pit::kControlPort, kPitChannel0Mode3);
    m.Out(pc::Pit::kChannel0Port, kFastDivisor & 0xFF);
    m.Out(pc::Pit::kChannel0Port, kFastDivisor >> 8);
    e.TickIncrement = kDefaultTickIncrement;
    e.TickAccumulator = 0;
    e.InterruptsSinceTick = kInterruptsAtInstall;
    e.timerInstalled = true;
    m.Sti();
}

void RemoveTimer(Player& p) {
    pc::Machine& m = *p.m;
    Engine& e = p.engine;
    if (!e.timerInstalled) return;
    m.Cli();
    m.Out(pc::Pit::kControlPort, kPitChannel0Mode3);
    m.Out(pc::Pit::kChannel0Port, 0);  // divisor 0 = 65536, the standard rate
    m.Out(pc::Pit::kChannel0Port, 0);
    m.SetVector(kTimerVector, e.previousTimerHandler);
    e.previousTimerHandler = nullptr;
    e.timerInstalled = false;
    m.Sti();
    for (int c = ChannelsOf(p.module) - 1; c >= 0; --c) StopVoice(p.card, static_cast<uint8_t>(c));
}

void TimerHandler(Player& p) {
    pc::Machine& m = *p.m;
    Engine& e = p.engine;
    // Acknowledge first and let other interrupts (the keyboard) in while we work.
    m.Out(pc::Pic::kCommandPort, pc::Pic::kNonSpecificEoi);
    m.Sti();
    e.InterruptsSinceTick += 1;
    uint32_t before = e.TickAccumulator;
    e.TickAccumulator += e.TickIncrement;
    if (e.TickAccumulator < before) {
        SongTick(p);  // carry out of 32 bits
    } else if (e.InterruptsSinceTick == kVolumePrePassInterrupt) {
        VolumePrePass(p);
    } else if (e.InterruptsSinceTick == kVoicePassInterrupt) {
        VoicePass(p);
    }
    e.ChainCountdown -= 1;
    if (e.ChainCountdown == 0) {
        e.ChainCountdown = kChainInterval;
        // The previous handler (the BIOS tick) sees this interrupt as if it came from the timer
        // and sends its own end of interrupt, which the controller takes as a no-op.
        if (e.previousTimerHandler) e.previousTimerHandler();
    }
}

void SongTick(Player& p) {
    Engine& e = p.engine;
    e.InterruptsSinceTick = 0;
    e.TickCountdown -= 1;
    if (e.TickCountdown == 0) {
        RowTick(p);
    } else {
        EffectTick(p);
    }
    e.songTicks += 1;
    if (e.onSongTick) e.onSongTick();
}

std::string TraceLine(const Player& p) {
    const Engine& e = p.engine;
    std::string line = std::to_string(e.songTicks > 0 ? e.songTicks - 1 : 0) + ' ' +
                       std::to_string(e.playingPosition) + ' ' + std::to_string(e.playingRow);
    for (int c = 0; c < ChannelsOf(p.module); ++c) {
        const ChannelState& ch = e.channels[c];
        line += ' ' + std::to_string(ch.sample) + ':' + std::to_string(ch.period) + ':' +
                std::to_string(ch.frequency) + ':' + std::to_string(ch.volume);
    }
    return line;
}

void PlayForFuzz(Player& p, double seconds) {
    if (p.m == nullptr) return;
    pc::Machine& m = *p.m;
    // Nothing watches the screen: a graphics mode with the refresh off is the cheapest for the
    // VGA to scan out, so the emulated seconds pass quickly.
    m.bios().SetVideoMode(0x13);
    m.bios().SetRefresh(false);
    StartMusic(p);
    const pc::Time end = m.Now() + static_cast<pc::Time>(seconds * pc::kSecond);
    // Halt jumps to the next device event, so every timer interrupt is delivered in turn.
    while (m.Now() < end) m.Halt();
    StopMusic(p);
}

}  // namespace intro::music
