// The live player's keys: bytes from a terminal in raw mode turned into the player's commands.
// Arrow keys come as escape sequences (ESC [ C, or ESC O C in the terminal's application mode,
// with modifiers as ESC [ 1 ; 5 C); Esc alone is the same first byte with nothing after it, so
// it is only known once the terminal has gone quiet.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace modplay {

enum class Command {
    Pause,         // Space: pause or go on
    Back,          // Left: one order position back
    Forward,       // Right: one order position on
    NextFile,      // Up, n
    PreviousFile,  // Down, p
    VolumeUp,      // +, =
    VolumeDown,    // -, _
    ToggleLoop,    // l: loop the current song, or stop at its end
    ShowSamples,   // i: the sample list again
    Mute,          // 1..8: mute or unmute that channel
    UnmuteAll,     // 0
    NextSong,      // >, .: the module's next song
    PreviousSong,  // <, ,: its previous song
    Help,          // h, ?: the keys
    SeekTime,      // [ ] 10 s back, on; { } a minute back, on (`seconds`)
    Quit,          // q, Esc
};

struct KeyPress {
    Command command;
    int channel = 0;  // 0..7 for Mute
    int seconds = 0;  // SeekTime: how far, back below 0
    bool operator==(const KeyPress&) const = default;
};

class KeyDecoder {
  public:
    // Takes bytes as they arrive (a sequence may be split between calls) and appends the
    // commands they complete. Bytes that are no command are dropped.
    void Feed(const char* bytes, size_t n, std::vector<KeyPress>& out);
    void Feed(const std::string& bytes, std::vector<KeyPress>& out) {
        Feed(bytes.data(), bytes.size(), out);
    }
    // The terminal had nothing more to say: a lone Esc waiting for the rest of a sequence is
    // the Esc key after all.
    void Quiet(std::vector<KeyPress>& out);
    bool pending() const { return state_ != State::Ground; }

  private:
    enum class State { Ground, Escape, Sequence };
    void Plain(char c, std::vector<KeyPress>& out);
    void Final(char c, std::vector<KeyPress>& out);

    State state_ = State::Ground;
};

// Waits up to `timeoutMs` for bytes on `fd` (0: just looks) and decodes what is there. A lone
// Esc is taken as Esc when no more bytes follow within a short grace period.
std::vector<KeyPress> ReadKeys(int fd, KeyDecoder& decoder, int timeoutMs);

}  // namespace modplay
