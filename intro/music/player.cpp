// The player's operations. Two flags make every operation safe in any state: a call with nothing
// to do returns quietly, and nothing checks whether a card is really there.
#include "intro/music/player.h"

#include <string>

#include "intro/music/loader.h"
#include "pc/dos.h"

namespace intro::music {

namespace {

constexpr uint16_t kDefaultBasePort = 0x220;
// ULTRASND is "2X0,dma,dma,irq,irq": the base port's middle digit is the second character.
constexpr size_t kEnvironmentLimit = 255;  // a short string
constexpr size_t kPortDigit = 1;
constexpr size_t kFirstComma = 3;
// A file name is a short string, and DOS needs room for the terminating zero.
constexpr size_t kLongestFileName = 254;

}  // namespace

void LocateUltrasound(Player& p, pc::Machine& m) {
    p.m = &m;
    p.card.m = &m;
    p.card.BasePort = kDefaultBasePort;
    std::string value = m.dos().GetEnv("ULTRASND").value_or("");
    if (value.size() > kEnvironmentLimit) value.resize(kEnvironmentLimit);
    if (value.empty()) m.dos().WriteLine("Hee, mafkees waar is je Ultrasound???");
    if (value.size() <= kFirstComma || value[kFirstComma] != ',') return;
    // Any character is taken as the digit, as the card's own setup writes only 1..6 there.
    const uint8_t c = static_cast<uint8_t>(value[kPortDigit]);
    p.card.BasePort = static_cast<uint16_t>(0x200 + 16 * (c - '0'));
    m.dos().WriteLine(std::string("Hey! I've found an Ultrasound at 2") + value[kPortDigit] +
                      "0h... You rule!");
}

void ResetPlayer(Player& p) {
    if (p.m == nullptr) return;
    if (p.MusicPlaying) StopMusic(p);
    BuildFrequencyTable(p.engine);
    ResetCard(p.card);
    SetMixControl(p, p.MixControl);
}

void LoadModule(Player& p, std::string_view fileName) {
    if (p.m == nullptr) return;
    StopMusic(p);
    p.ModuleLoaded = false;
    if (fileName.size() > kLongestFileName) return;
    ResetSong(p.engine);
    p.ModuleLoaded = LoadModuleFile(*p.m, p.card, p.module, fileName) == kLoadOk;
}

void StartMusic(Player& p) {
    if (p.m == nullptr || !p.ModuleLoaded || p.MusicPlaying) return;
    InstallTimer(p);
    p.MusicPlaying = true;
}

void StopMusic(Player& p) {
    if (p.m == nullptr) return;
    if (p.MusicPlaying) RemoveTimer(p);
    if (p.ModuleLoaded) ReleaseModule(*p.m, p.module);
    p.MusicPlaying = false;
    p.ModuleLoaded = false;
}

void SetMixControl(Player& p, uint8_t value) {
    p.MixControl = value;
    if (p.m != nullptr) WriteMixControl(p.card, value);
}

}  // namespace intro::music
