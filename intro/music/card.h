// The player's access to the UltraSound card: ports, registers, voice operations.
#pragma once

#include <array>
#include <cstdint>

#include "pc/machine.h"

namespace intro::music {

// The card as the player sees it: the machine and the base port.
struct Card {
    pc::Machine* m = nullptr;
    uint16_t BasePort = 0x220;
};

// Register pairs that hold a card memory address (high part first).
enum class AddressPair : uint8_t {
    LoopStart = 0x02,  // 02h/03h
    End = 0x04,        // 04h/05h
    Position = 0x0A,   // 0Ah/0Bh
};

extern const std::array<uint16_t, 64> VolumeTable;

void SelectVoice(Card& c, uint8_t voice);
void CardDelay(Card& c);
void StopVoice(Card& c, uint8_t voice);
// Acts on the voice selected last.
void SetVoiceAddress(Card& c, AddressPair pair, uint32_t address);
void SetVoiceControl(Card& c, uint8_t voice, uint8_t control);  // register 00h
void SetFrequency(Card& c, uint8_t voice, uint16_t fc);
void SetPan(Card& c, uint8_t voice, uint8_t pan);
void SetVolume(Card& c, uint8_t voice, uint16_t word);
void RampVolume(Card& c, uint8_t voice, uint16_t from, uint16_t to);
void PokeCardMemory(Card& c, uint32_t address, uint8_t value);
uint16_t ReadVoicePosition(Card& c, uint8_t voice);
void ResetCard(Card& c);
void WriteMixControl(Card& c, uint8_t value);

}  // namespace intro::music
