#include "host/modplay/keys.h"

#include <poll.h>
#include <unistd.h>

namespace modplay {

namespace {

constexpr char kEscape = 0x1B;
// A terminal sends a whole escape sequence in one write; over a slow link the rest of it can lag
// a little behind the Esc byte, never this long.
constexpr int kEscapeGraceMs = 30;
// How far the time seeks go, in seconds.
constexpr int kSeekStep = 10;
constexpr int kSeekLongStep = 60;

}  // namespace

void KeyDecoder::Plain(char c, std::vector<KeyPress>& out) {
    switch (c) {
        case ' ':
            out.push_back({Command::Pause});
            return;
        case 'n':
        case 'N':
            out.push_back({Command::NextFile});
            return;
        case 'p':
        case 'P':
            out.push_back({Command::PreviousFile});
            return;
        case '+':
        case '=':
            out.push_back({Command::VolumeUp});
            return;
        case '-':
        case '_':
            out.push_back({Command::VolumeDown});
            return;
        case 'l':
        case 'L':
            out.push_back({Command::ToggleLoop});
            return;
        case 'i':
        case 'I':
            out.push_back({Command::ShowSamples});
            return;
        case 'q':
        case 'Q':
            out.push_back({Command::Quit});
            return;
        case '0':
            out.push_back({Command::UnmuteAll});
            return;
        case '[':
            out.push_back({Command::SeekTime, 0, -kSeekStep});
            return;
        case ']':
            out.push_back({Command::SeekTime, 0, kSeekStep});
            return;
        case '{':
            out.push_back({Command::SeekTime, 0, -kSeekLongStep});
            return;
        case '}':
            out.push_back({Command::SeekTime, 0, kSeekLongStep});
            return;
        case '>':
        case '.':
            out.push_back({Command::NextSong});
            return;
        case '<':
        case ',':
            out.push_back({Command::PreviousSong});
            return;
        case 'h':
        case 'H':
        case '?':
            out.push_back({Command::Help});
            return;
        default:
            break;
    }
    if (c >= '1' && c <= '8') out.push_back({Command::Mute, c - '1'});
}

// The last byte of a sequence names the key; the parameters before it (modifiers, key numbers)
// do not change what the arrows do here.
void KeyDecoder::Final(char c, std::vector<KeyPress>& out) {
    switch (c) {
        case 'A':
            out.push_back({Command::NextFile});
            break;
        case 'B':
            out.push_back({Command::PreviousFile});
            break;
        case 'C':
            out.push_back({Command::Forward});
            break;
        case 'D':
            out.push_back({Command::Back});
            break;
        default:
            break;  // Home, End, function keys: nothing here
    }
}

void KeyDecoder::Feed(const char* bytes, size_t n, std::vector<KeyPress>& out) {
    for (size_t i = 0; i < n; ++i) {
        const char c = bytes[i];
        switch (state_) {
            case State::Ground:
                if (c == kEscape) {
                    state_ = State::Escape;
                } else {
                    Plain(c, out);
                }
                break;
            case State::Escape:
                if (c == '[' || c == 'O') {
                    state_ = State::Sequence;
                } else if (c == kEscape) {
                    out.push_back({Command::Quit});  // Esc pressed twice: the first one was a key
                } else {
                    // Alt+key arrives as Esc then the key: take it as the key.
                    state_ = State::Ground;
                    Plain(c, out);
                }
                break;
            case State::Sequence:
                // Parameter and intermediate bytes are 20h..3Fh; the final byte is 40h..7Eh.
                if (c >= 0x40 && c <= 0x7E) {
                    state_ = State::Ground;
                    Final(c, out);
                } else if (c < 0x20 || c > 0x3F) {
                    state_ = c == kEscape ? State::Escape : State::Ground;  // a broken sequence
                }
                break;
        }
    }
}

void KeyDecoder::Quiet(std::vector<KeyPress>& out) {
    if (state_ == State::Escape) out.push_back({Command::Quit});
    state_ = State::Ground;
}

std::vector<KeyPress> ReadKeys(int fd, KeyDecoder& decoder, int timeoutMs) {
    std::vector<KeyPress> out;
    int wait = timeoutMs;
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        const int ready = poll(&p, 1, wait);
        if (ready <= 0 || !(p.revents & POLLIN)) break;
        char buffer[64];
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got <= 0) break;
        decoder.Feed(buffer, static_cast<size_t>(got), out);
        // Go on reading only to finish a sequence the last read cut off.
        if (!decoder.pending()) return out;
        wait = kEscapeGraceMs;
    }
    if (decoder.pending()) decoder.Quiet(out);
    return out;
}

}  // namespace modplay
