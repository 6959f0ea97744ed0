// The effect commands of a pattern cell. Each command's row action (on the row tick) and tick
// action (on each later tick of the row) sit side by side; RowAction and TickAction dispatch.
#include <algorithm>
#include <array>

#include "intro/music/engine.h"

namespace intro::music {

namespace {

constexpr int kMaxVolume = 63;
constexpr int kLastNote = 35;

int High(uint8_t parameter) {
    return parameter >> 4;
}
int Low(uint8_t parameter) {
    return parameter & 0x0F;
}

// Slides keep the period inside the notes of the channel's finetune row.
uint16_t BoundPeriod(const ChannelState& ch, int period) {
    return static_cast<uint16_t>(std::clamp<int>(period, LowestPeriod(ch), HighestPeriod(ch)));
}

void SetPitch(Engine& e, ChannelState& ch, int period) {
    ch.period = static_cast<uint16_t>(period);
    ch.frequency = FrequencyOf(e, ch.period);
}

void SetVolumeBounded(ChannelState& ch, int volume) {
    ch.volume = static_cast<uint16_t>(std::clamp(volume, 0, kMaxVolume));
}

// --- shared steps ---

void TonePortamentoStep(Engine& e, ChannelState& ch, int speed) {
    int period = ch.period;
    int goal = ch.notePeriod;
    if (period < goal) {
        period = std::min(period + speed, goal);
    } else if (period > goal) {
        period = std::max(period - speed, goal);  // an underflow also ends at the goal
    }
    SetPitch(e, ch, period);
}

void VibratoStep(Engine& e, ChannelState& ch, int speed, int depth) {
    ch.vibratoPosition = static_cast<uint8_t>(ch.vibratoPosition + 4 * speed);
    int delta = VibratoSine[(ch.vibratoPosition / 4) % 32] * depth / 128;
    // The first half of the cycle raises the pitch (shorter period), the second lowers it.
    int q = (ch.vibratoPosition & 0x80) ? ch.period + delta : ch.period - delta;
    // The channel's period stays as it was, so vibrato leaves no trace on later slides.
    ch.frequency = FrequencyOf(e, BoundPeriod(ch, q));
}

// Commands 5 and 6: both nibbles count.
void CombinedVolumeSlide(ChannelState& ch, uint8_t parameter) {
    SetVolumeBounded(ch, ch.volume + High(parameter) - Low(parameter));
}

// --- 0xy arpeggio ---
void ArpeggioRow(Engine& e, ChannelState& ch) {
    // From the note table: a period a slide left between two notes snaps to the note at or below
    // its pitch.
    int n = NoteOf(ch.period);
    const auto& row = PeriodTable[ch.finetune & 0x0F];
    ch.arpeggioPeriods = {row[n], row[std::min(n + High(ch.parameter), kLastNote)],
                          row[std::min(n + Low(ch.parameter), kLastNote)]};
}
void ArpeggioTick(Engine& e, ChannelState& ch) {
    ch.frequency = FrequencyOf(e, ch.arpeggioPeriods[ch.arpeggioStep % 3]);
}

// --- 1xx portamento up, 2xx portamento down ---
void PortamentoUpTick(Engine& e, ChannelState& ch) {
    SetPitch(e, ch, std::max<int>(ch.period - ch.parameter, LowestPeriod(ch)));
}
void PortamentoDownTick(Engine& e, ChannelState& ch) {
    SetPitch(e, ch, std::min<int>(ch.period + ch.parameter, HighestPeriod(ch)));
}

// --- 3xx tone portamento ---
void TonePortamentoRow(Engine& e, ChannelState& ch) {
    if (ch.parameter != 0) ch.portamentoSpeed = ch.parameter;
    ch.parameter = ch.portamentoSpeed;
}
void TonePortamentoTick(Engine& e, ChannelState& ch) {
    TonePortamentoStep(e, ch, ch.parameter);
}

// --- 4xy vibrato ---
void VibratoRow(Engine& e, ChannelState& ch) {
    if (Low(ch.parameter) != 0) ch.vibratoDepth = static_cast<uint8_t>(Low(ch.parameter));
    if (High(ch.parameter) != 0) ch.vibratoSpeed = static_cast<uint8_t>(High(ch.parameter));
    ch.parameter = static_cast<uint8_t>(16 * ch.vibratoSpeed + ch.vibratoDepth);
}
void VibratoTick(Engine& e, ChannelState& ch) {
    VibratoStep(e, ch, High(ch.parameter), Low(ch.parameter));
}

// --- 5xy tone portamento and volume slide, 6xy vibrato and volume slide ---
void TonePortamentoSlideTick(Engine& e, ChannelState& ch) {
    CombinedVolumeSlide(ch, ch.parameter);
    TonePortamentoStep(e, ch, ch.portamentoSpeed);
}
void VibratoSlideTick(Engine& e, ChannelState& ch) {
    CombinedVolumeSlide(ch, ch.parameter);
    VibratoStep(e, ch, ch.vibratoSpeed, ch.vibratoDepth);
}

// --- 9xx sample offset ---
void SampleOffsetRow(Engine& e, ChannelState& ch) {
    uint32_t offset = ch.parameter * 256u;
    // Past the end, start on the last byte (of the sample, or of its loop).
    if (offset >= ch.sampleEnd) offset = ch.sampleEnd > 0 ? ch.sampleEnd - 1u : 0u;
    ch.sampleOffset = static_cast<uint16_t>(offset);
}

// --- Axy volume slide: x wins when it is not 0 ---
void VolumeSlideTick(Engine& e, ChannelState& ch) {
    if (High(ch.parameter) != 0) {
        SetVolumeBounded(ch, ch.volume + High(ch.parameter));
    } else {
        SetVolumeBounded(ch, ch.volume - Low(ch.parameter));
    }
}

// --- Bxx position jump, Dxy pattern break ---
void PositionJumpRow(Engine& e, ChannelState& ch) {
    e.SongPosition = ch.parameter;  // a position past the song wraps at the next pattern start
    e.Row = 63;
}
void PatternBreakRow(Engine& e, ChannelState& ch) {
    e.Row = 63;
    // The parameter is two decimal digits; 64h and up count as 63h.
    uint8_t digits = ch.parameter >= 0x64 ? 0x63 : ch.parameter;
    e.BreakRow = static_cast<uint8_t>(std::min(10 * High(digits) + Low(digits), 63));
}

// --- Cxx set volume ---
void SetVolumeRow(Engine& e, ChannelState& ch) {
    ch.volume = std::min<uint16_t>(ch.parameter, kMaxVolume);
}

// --- Exy extended commands ---
constexpr int kFinePortamentoUp = 0x1;
constexpr int kFinePortamentoDown = 0x2;
constexpr int kRetrigger = 0x9;
constexpr int kFineVolumeUp = 0xA;
constexpr int kFineVolumeDown = 0xB;
constexpr int kNoteCut = 0xC;
constexpr int kNoteDelay = 0xD;

void ExtendedRow(Engine& e, ChannelState& ch) {
    const int y = Low(ch.parameter);
    switch (High(ch.parameter)) {
        case kFinePortamentoUp:
            SetPitch(e, ch, std::max<int>(ch.period - y, LowestPeriod(ch)));
            break;
        case kFinePortamentoDown:
            SetPitch(e, ch, std::min<int>(ch.period + y, HighestPeriod(ch)));
            break;
        case kFineVolumeUp:
            SetVolumeBounded(ch, ch.volume + y);
            break;
        case kFineVolumeDown:
            SetVolumeBounded(ch, ch.volume - y);
            break;
        default:
            break;  // E9, EC, ED act on later ticks; the rest have no action
    }
}

// The tick in row is at least 1 here, so E90, EC0 and ED0 never act.
void ExtendedTick(Engine& e, ChannelState& ch) {
    const int y = Low(ch.parameter);
    switch (High(ch.parameter)) {
        case kRetrigger:
            if (ch.tickInRow == y) {
                ch.tickInRow = 0;
                ch.trigger = Trigger::Start;
            }
            break;
        case kNoteCut:
            // The voice stops advancing; its volume is left alone.
            if (ch.tickInRow == y) {
                ch.period = 0;
                ch.frequency = 0;
            }
            break;
        case kNoteDelay:
            if (ch.tickInRow == y) {
                ch.trigger = Trigger::Start;
                ch.vibratoPosition = 0;
                SetPitch(e, ch, ch.notePeriod);
            }
            break;
        default:
            break;
    }
}

// --- Fxx set speed (1..31) or tempo (32..255) ---
void SetSpeedRow(Engine& e, ChannelState& ch) {
    if (ch.parameter == 0) return;
    if (ch.parameter < 32) {
        e.Speed = ch.parameter;
        e.TickCountdown = ch.parameter;  // the current row already lasts that long
    } else {
        e.TickIncrement = TickIncrementForTempo(ch.parameter);
    }
}

void NoAction(Engine& e, ChannelState& ch) {}

struct CommandActions {
    void (*row)(Engine&, ChannelState&);
    void (*tick)(Engine&, ChannelState&);
};

// By command number: row action, tick action.
constexpr std::array<CommandActions, 16> kCommands = {{
    {ArpeggioRow, ArpeggioTick},              // 0xy arpeggio
    {NoAction, PortamentoUpTick},             // 1xx portamento up
    {NoAction, PortamentoDownTick},           // 2xx portamento down
    {TonePortamentoRow, TonePortamentoTick},  // 3xx tone portamento
    {VibratoRow, VibratoTick},                // 4xy vibrato
    {NoAction, TonePortamentoSlideTick},      // 5xy tone portamento and volume slide
    {NoAction, VibratoSlideTick},             // 6xy vibrato and volume slide
    {NoAction, NoAction},                     // 7xy not played
    {NoAction, NoAction},                     // 8xy not played
    {SampleOffsetRow, NoAction},              // 9xx sample offset
    {NoAction, VolumeSlideTick},              // Axy volume slide
    {PositionJumpRow, NoAction},              // Bxx position jump
    {SetVolumeRow, NoAction},                 // Cxx set volume
    {PatternBreakRow, NoAction},              // Dxy pattern break
    {ExtendedRow, ExtendedTick},              // Exy extended commands
    {SetSpeedRow, NoAction},                  // Fxx set speed or tempo
}};

}  // namespace

void RowAction(Engine& e, ChannelState& ch) {
    kCommands[ch.effect & 0x0F].row(e, ch);
}

void TickAction(Engine& e, ChannelState& ch) {
    kCommands[ch.effect & 0x0F].tick(e, ch);
}

}  // namespace intro::music
