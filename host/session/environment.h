// The host process's environment, the way a DOS program is handed its own.
#pragma once

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <utility>

namespace host {

// Every NAME=VALUE entry of this process's environment.
std::map<std::string, std::string> HostEnvironment();

// What the card's installation put in a PC's environment: the base port 220h, DMA 1 and
// IRQ 5 for both playback and MIDI.
inline constexpr const char* kDefaultUltrasnd = "220,1,1,5,5";

// The environment a program on the emulated PC starts with: this process's, with ULTRASND set to
// kDefaultUltrasnd unless this process has its own.
std::map<std::string, std::string> DosEnvironment();

// A variable that takes one of a few named values; unset or empty leaves `value` as it is. A bad
// value gives false and a line naming the variable and its choices.
template <typename T, size_t N>
bool ReadChoice(const char* name, const std::pair<const char*, T> (&choices)[N], T& value,
                std::string* error) {
    const char* text = std::getenv(name);
    if (!text || !*text) return true;
    std::string names;
    for (size_t i = 0; i < N; ++i) {
        if (std::strcmp(text, choices[i].first) == 0) {
            value = choices[i].second;
            return true;
        }
        names += i == 0 ? "" : i + 1 == N ? " or " : ", ";
        names += choices[i].first;
    }
    if (error) *error = std::string(name) + "=" + text + ": expected " + names;
    return false;
}

// An on/off setting: 1, yes, on or true sets `value`, 0, no, off or false clears it (in any case);
// unset or empty leaves it as it is. Any other value gives false and a line naming the variable
// and the words it takes.
bool ReadSwitch(const char* name, bool& value, std::string* error);

}  // namespace host
