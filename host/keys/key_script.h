// Scripted key presses for unattended runs: "FRAME:KEY[,FRAME:KEY...]", each key entering the
// keyboard when frame FRAME begins. Used by capture's --keys and the web page's test mode.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace host {

// A key that enters the keyboard when frame `frame` begins.
struct ScriptedKey {
    uint64_t frame;
    uint8_t scanCode;
    uint8_t character;
};

// "FRAME:KEY[,FRAME:KEY...]", KEY as pc::KeyByName knows it, FRAME from 1. Appends to `out`;
// false with a message at the first bad item.
bool ParseKeyScript(std::string_view text, std::vector<ScriptedKey>& out, std::string* error);

}  // namespace host

namespace pc {
class Machine;
}

namespace host {

// A key script played into a machine: the keys of each frame enter its keyboard as the frame
// begins (call Feed from Host::FrameBegins).
class KeyFeeder {
  public:
    explicit KeyFeeder(const std::vector<ScriptedKey>& keys) {
        for (const ScriptedKey& k : keys) keys_.emplace(k.frame, k);
    }
    void Feed(pc::Machine& m, uint64_t frame) const;

  private:
    std::multimap<uint64_t, ScriptedKey> keys_;
};

// Helpers the option parsers share: a whole decimal number, and a list cut at `sep`.
bool ParseUnsigned(std::string_view text, uint64_t& value);
std::vector<std::string_view> Split(std::string_view text, char sep);

}  // namespace host
