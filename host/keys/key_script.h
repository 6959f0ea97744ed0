// Scripted key presses for unattended runs: "FRAME:KEY[,FRAME:KEY...]", each key entering the
// keyboard when frame FRAME begins; "FRAMEr:KEY" enters it when frame FRAME is handed on, at the
// start of its vertical retrace. Used by capture's --keys and the web page's test mode.
//
// A recording of a live session is a script too, written one key a line to a file and read back
// with "@FILE". Keys are kept by frame and by the point in it where they entered rather than by
// machine time: a window hands the machine its keys once a frame, as each frame is handed on, so
// its recording says "FRAMEr" and the replay enters each key at that same point of the run. The
// program sees the same input, and no wait is added: the reader looks for keys just after the
// retrace, so a key held back to the next frame's beginning would be read a frame later. Frame
// numbers also read and edit easily, and a seek to a frame knows at once which keys came first.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "host/session/numbers.h"

namespace host {

// A key that enters the keyboard when frame `frame` begins, or with `atRetrace` when that frame
// is handed on.
struct ScriptedKey {
    uint64_t frame;
    uint8_t scanCode;
    uint8_t character;
    bool atRetrace = false;
};

// "FRAME:KEY[,FRAME:KEY...]", FRAME from 1 and "r" after it for the frame's retrace, KEY as
// pc::KeyByName knows it (a letter, a digit, Up, Esc, ...) or any key as the BIOS key word 0xSSCC:
// scan code SS, character CC, in hex; spaces around an item are left out. The keys go in the order
// they enter the run (a frame's start before its retrace). Appends to `out`; false with a message
// at the first bad item.
bool ParseKeyScript(std::string_view text, std::vector<ScriptedKey>& out, std::string* error);

// A script as capture's --keys takes it: the items themselves, or "@FILE", a file of items, one
// or more a line (commas between those on one line), "#" starting a comment to the line's end.
bool ParseKeysOption(std::string_view value, std::vector<ScriptedKey>& out, std::string* error);
// A file is read whole but refused past these bounds, as a device or an endless pipe would pass
// them: a recording takes some 16 bytes a key, so an hour's game at ten keys a second is 600 kB.
inline constexpr size_t kMaxKeyScriptBytes = size_t{16} << 20;
inline constexpr size_t kMaxKeyScriptLine = size_t{64} << 10;
bool ReadKeyScriptFile(const std::string& path, std::vector<ScriptedKey>& out, std::string* error);

// The name a script gives a key: the name pc::KeyByName reads back as the same scan code and
// character where there is one, else the BIOS key word.
std::string KeyName(uint8_t scanCode, uint8_t character);

// A session's keys as they entered the machine, written as a script file ParseKeysOption reads
// back: a comment line, then "FRAME:KEY" or "FRAMEr:KEY" a line.
class KeyRecording {
  public:
    void Add(uint64_t frame, uint8_t scanCode, uint8_t character, bool atRetrace) {
        keys_.push_back({frame, scanCode, character, atRetrace});
    }
    const std::vector<ScriptedKey>& keys() const { return keys_; }
    // Only the keys that entered before frame `frame` began (those at the retrace before it
    // included): after a seek back, the run goes on from there with new keys in place of the old.
    void KeepBefore(uint64_t frame);
    std::string Text() const;
    bool Write(const std::string& path, std::string* error) const;

  private:
    std::vector<ScriptedKey> keys_;
};

}  // namespace host

namespace pc {
class Machine;
}

namespace host {

// A key script played into a machine: the keys of each frame enter its keyboard as the frame
// begins (call Feed from Host::FrameBegins) or as it is handed on (FeedAtRetrace from
// Host::FrameDone).
class KeyFeeder {
  public:
    explicit KeyFeeder(const std::vector<ScriptedKey>& keys) {
        for (const ScriptedKey& k : keys) (k.atRetrace ? atRetrace_ : atStart_).emplace(k.frame, k);
    }
    void Feed(pc::Machine& m, uint64_t frame) const { Enter(atStart_, m, frame); }
    void FeedAtRetrace(pc::Machine& m, uint64_t frame) const { Enter(atRetrace_, m, frame); }

  private:
    static void Enter(const std::multimap<uint64_t, ScriptedKey>& keys, pc::Machine& m,
                      uint64_t frame);
    std::multimap<uint64_t, ScriptedKey> atStart_;
    std::multimap<uint64_t, ScriptedKey> atRetrace_;
};

// A list cut at `sep`, which the option parsers share.
std::vector<std::string_view> Split(std::string_view text, char sep);

}  // namespace host
