// The playback engine: timer interrupt, tick clock, rows and patterns, channel state.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "intro/music/song_end.h"
#include "pc/machine.h"

namespace intro::music {

struct Player;
struct Module;

// What the voice pass has to do for a channel after a row tick.
enum class Trigger : uint8_t {
    None,       // nothing: the voice keeps running
    SampleSet,  // a sample number without a note: switch sample, keep the place
    Start,      // a note: stop, reposition and restart the voice
};

// Voice-control values for the two ways a sample plays.
enum class LoopMode : uint8_t {
    Once = 0,    // run to the end address and stop
    Looped = 8,  // run and loop between loop start and end
};

struct ChannelState {
    uint32_t sampleAddress = 0;   // card address of the current sample
    uint16_t frequency = 0;       // the voice's frequency register value
    uint16_t volume = 0;          // 0..63, after this tick
    uint16_t previousVolume = 0;  // 0..63, what the voice had before this tick
    uint8_t finetune = 0;         // 0..15, row of PeriodTable
    uint16_t loopStart = 0;       // bytes
    uint16_t loopLength = 0;      // bytes
    uint16_t sampleEnd = 0;       // bytes: where the voice stops or loops
    uint16_t period = 0;          // what slides and vibrato work on
    uint16_t notePeriod = 0;      // last note given: portamento goal, delayed start
    uint8_t effect = 0;           // 0..15
    uint8_t parameter = 0;
    uint8_t vibratoPosition = 0;  // phase 0..255
    uint8_t vibratoSpeed = 0;     // 0..15, remembered
    uint8_t vibratoDepth = 0;     // 0..15, remembered
    uint8_t portamentoSpeed = 0;  // remembered tone-portamento speed
    uint16_t tickInRow = 0;       // 0 on the row tick, then 1, 2, ...
    uint8_t sample = 0;           // 1..31, 0 none yet
    uint8_t previousSample = 0;
    std::array<uint16_t, 3> arpeggioPeriods{};  // base, base + x, base + y semitones
    uint8_t arpeggioStep = 0;                   // 0..2
    Trigger trigger = Trigger::None;
    LoopMode loopMode = LoopMode::Once;
    uint16_t sampleOffset = 0;  // bytes; 0 when none
};

constexpr int kMaxChannels = 8;
constexpr int kRowsPerPattern = 64;
constexpr int kCellBytes = 4;

// Periods 108..908 have a frequency value; everything below plays as 0 (a voice that does not
// advance). Slides and vibrato keep periods inside the finetune rows (108..907), and every lookup
// is bounded anyway.
constexpr int kFrequencyTableSize = 909;
constexpr uint16_t kLowestTabledPeriod = 108;
// The card's output rate at 20 active voices times 512 (the frequency register counts 1/512 of a
// sample per output sample, bit 0 unused), over the Amiga colour clock: 3579364 / p Hz is the
// sample rate a period asks for, and value = rate * 1024 / (617400 / 20) = rate * 100 / 3030.
constexpr uint32_t kAmigaClock = 3579364;
constexpr uint32_t kFrequencyDivisor = 3030;

struct Engine {
    // Tick clock.
    uint32_t TickIncrement = 0;    // floor(ticks per second * 2^32 / 1000)
    uint32_t TickAccumulator = 0;  // a carry out of it makes a song tick
    uint16_t InterruptsSinceTick = 0;
    uint16_t ChainCountdown = 0;  // 55 down to 1; 0 hands the interrupt to the previous handler
    // Song position.
    uint16_t Speed = 6;  // ticks per row, 1..31
    uint16_t TickCountdown = 1;
    uint16_t SongPosition = 0;  // order-list index of the next pattern to start
    uint16_t Row = 64;          // row about to be played; 64: start the next pattern
    uint8_t BreakRow = 0;
    uint32_t rowPointer = 0;  // byte offset of the next row's first cell in the pattern block
    // Order-list index of the pattern now playing (what a status line or trace shows).
    uint16_t playingPosition = 0;
    uint16_t playingRow = 0;  // the row the last row tick played
    // Every row played since the song last came round: the song's end and how often it came.
    SongEnd songEnd;

    std::array<ChannelState, kMaxChannels> channels{};
    std::array<uint16_t, kFrequencyTableSize> FrequencyTable{};

    // The interrupt 08h handler found at install time, and whether ours is in place.
    pc::InterruptHandler previousTimerHandler;
    bool timerInstalled = false;
    // Song ticks since the program started (for observers; never wraps in practice).
    uint64_t songTicks = 0;
    // Called at the end of every song tick, after the tick's work (traces, tests).
    std::function<void()> onSongTick;
};

// ProTracker's finetune period table: row k is finetune k (0..7) or k - 16 (8..15 are -8..-1);
// entries 0..35 are C, C#, ... B of three octaves from the lowest note (highest period).
extern const std::array<std::array<uint16_t, 36>, 16> PeriodTable;
// Note index 0..35 of a period 0..856: the largest n with PeriodTable[0][n] >= p.
extern const std::array<uint8_t, 857> NoteOfPeriod;
// Half a sine wave, 255 * sin(pi * i / 32).
extern const std::array<uint8_t, 32> VibratoSine;

// Bounded lookups for values that come from module data.
uint8_t NoteOf(uint16_t period);
uint16_t FrequencyOf(const Engine& e, uint16_t period);
uint16_t HighestPeriod(const ChannelState& ch);
uint16_t LowestPeriod(const ChannelState& ch);

// Frequency table (built by ResetPlayer).
void BuildFrequencyTable(Engine& e);
// Song reset: position 0, row 64, speed 6, countdown 1 (done by LoadModule before the load).
void ResetSong(Engine& e);
void InstallTimer(Player& p);
void RemoveTimer(Player& p);

// The interrupt routine on vector 08h while the music plays.
void TimerHandler(Player& p);
// One song tick: a row tick or an effect tick.
void SongTick(Player& p);

// The effect commands: what a cell's command does on its row tick and on the later ticks.
void RowAction(Engine& e, ChannelState& ch);
void TickAction(Engine& e, ChannelState& ch);

// Tempo command value (32..255) to TickIncrement.
uint32_t TickIncrementForTempo(uint8_t tempo);

// One line of a playback trace, for the song tick just done: "TICK POSITION ROW" and per channel
// " SAMPLE:PERIOD:FREQ:VOLUME", all decimal. POSITION is the order-list index of the pattern
// playing, ROW the row the last row tick played, FREQ what the voice pass sends to the card.
std::string TraceLine(const Player& p);

// Plays `seconds` of emulated time of whatever the player has loaded (nothing when the load
// failed), then stops the music, which also releases the module: the fuzz target's way through
// the engine. It sets the VGA to mode 13h with the refresh off, the cheapest screen to emulate.
void PlayForFuzz(Player& p, double seconds);

}  // namespace intro::music
