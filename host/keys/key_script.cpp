/*
 * Reads key scripts into lists of ScriptedKey, writes a session's keys back as such a script, and
 * presses scripted keys into a machine. Text from an option or a file ends up in ParseItems, which
 * cuts it at commas, has ParseItem read each piece and checks that the keys do not go back in the
 * run. KeyRecording::Text names keys through KeyName, whose names and key words ParseItem reads.
 * KeyFeeder holds the keys by frame and presses those of the frame it is asked for. Parsers append
 * to the caller's list and stop at the first error, leaving the keys read before it in place.
 */
#include "host/keys/key_script.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "pc/keyboard.h"
#include "pc/machine.h"

namespace host {

// The parts are views into `text`, so its characters must outlive them. There is one part more
// than there are separators: "a,,b" gives "a", "" and "b", and empty text gives one empty part,
// which lets ParseItem report a stray comma.
std::vector<std::string_view> Split(std::string_view text, char sep) {
    std::vector<std::string_view> parts;
    size_t start = 0;
    while (true) {
        const size_t at = text.find(sep, start);
        parts.push_back(text.substr(start, at == std::string_view::npos ? at : at - start));
        if (at == std::string_view::npos) break;
        start = at + 1;
    }
    return parts;
}

namespace {

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// "0xSSCC": the word the BIOS keyboard service returns, scan code in the high byte.
bool ParseKeyWord(std::string_view text, uint8_t& scanCode, uint8_t& character) {
    // Exactly four digits are required, so the word fits 16 bits. The outputs are written only
    // once all the digits are good.
    if (text.size() != 6 || text[0] != '0' || (text[1] != 'x' && text[1] != 'X')) return false;
    unsigned word = 0;
    for (char c : text.substr(2)) {
        const int d = HexDigit(c);
        if (d < 0) return false;
        word = word << 4 | static_cast<unsigned>(d);
    }
    // 0x1C0D gives scan code 0x1C and character 0x0D; the second cast keeps the low byte.
    scanCode = static_cast<uint8_t>(word >> 8);
    character = static_cast<uint8_t>(word);
    return true;
}

// Taking off '\r' as well lets a file with CRLF line ends read like any other.
std::string_view Trim(std::string_view text) {
    const size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) return {};
    const size_t last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

// What a message shows of an item: in quotes, cut short when long, bytes that are not printable
// ASCII (a binary file read as a script) as \xNN rather than raw to the terminal.
std::string Shown(std::string_view text) {
    // Counts bytes of the item, not of the result: an escaped byte takes four characters.
    constexpr size_t kShown = 40;
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string shown = "\"";
    for (size_t i = 0; i < text.size() && i < kShown; ++i) {
        // Where char is signed, a byte from 0x80 up would be negative and index outside kHex.
        const auto c = static_cast<unsigned char>(text[i]);
        // Quotes and backslashes are escaped too, so a \x in the message can only be an escape.
        if (c >= ' ' && c < 0x7F && c != '"' && c != '\\') {
            shown += static_cast<char>(c);
        } else {
            shown += "\\x";
            shown += kHex[c >> 4];
            shown += kHex[c & 15];
        }
    }
    if (text.size() > kShown) shown += "...";
    return shown + "\"";
}

// One item, "FRAME:KEY" or "FRAMEr:KEY": the key, or false with what is wrong with it.
bool ParseItem(std::string_view item, ScriptedKey& k, std::string& why) {
    if (item.empty()) {
        why = "empty (a comma too many?)";
        return false;
    }
    const size_t colon = item.find(':');
    if (colon == std::string_view::npos) {
        why = "expected FRAME:KEY (FRAMEr:KEY at the frame's retrace)";
        return false;
    }
    // Starts from a clean key, so atRetrace is false unless the "r" below sets it.
    k = ScriptedKey{};
    std::string_view frame = item.substr(0, colon);
    if (!frame.empty() && frame.back() == 'r') {
        k.atRetrace = true;
        frame.remove_suffix(1);
    }
    // Frames count from 1, so 0 is refused along with text that is not a number and frames past
    // the longest run.
    if (!ParseUnsigned(frame, k.frame) || k.frame == 0 || k.frame > kMaxRunFrame) {
        why = "the frame is a whole number from 1 to " + std::to_string(kMaxRunFrame) +
              ", with r after it for the frame's retrace";
        return false;
    }
    const std::string_view key = item.substr(colon + 1);
    if (!pc::KeyByName(key, k.scanCode, k.character) &&
        !ParseKeyWord(key, k.scanCode, k.character)) {
        why = "no key " + Shown(key) +
              ": a letter, a digit, Up, Down, Left, Right, Esc, Enter, Space or a BIOS key word "
              "0xSSCC";
        return false;
    }
    return true;
}

// Where a key enters in the run: by frame, and in a frame its start before its retrace.
bool Before(const ScriptedKey& a, const ScriptedKey& b) {
    // Orders 5, then 5r, then 6. Two keys at the same point are not before one another, so a
    // script may have several there and they keep their order.
    return a.frame < b.frame || (a.frame == b.frame && !a.atRetrace && b.atRetrace);
}

// The items of `text` after the keys out[first...] already read from the same script.
bool ParseItems(std::string_view text, size_t first, std::vector<ScriptedKey>& out,
                std::string* error) {
    const std::vector<std::string_view> items = Split(text, ',');
    for (size_t i = 0; i < items.size(); ++i) {
        const std::string_view item = Trim(items[i]);
        // The item's number, from 1, is given only when there are several to tell apart.
        const std::string where =
            "bad key script " +
            (items.size() > 1 ? "item " + std::to_string(i + 1) + " " : std::string()) +
            Shown(item) + ": ";
        ScriptedKey k{};
        std::string why;
        if (!ParseItem(item, k, why)) {
            if (error) *error = where + why;
            return false;
        }
        // A recording is in the order the keys entered; one that goes back in frames is not
        // what any run gave, and sorting it would hide a mistake in a hand-made script.
        if (out.size() > first && Before(k, out.back())) {
            if (error) {
                *error = where + "goes back to frame " + std::to_string(k.frame) +
                         (k.atRetrace ? "r" : "") + " after " + std::to_string(out.back().frame) +
                         (out.back().atRetrace ? "r" : "") +
                         ": a script's keys go in the order of their frames";
            }
            return false;
        }
        out.push_back(k);
    }
    return true;
}

// The whole of a script file, refusing what cannot be one: a device, or more bytes than any
// script has (a pipe that never ends).
bool ReadBounded(const std::string& path, std::string& text, std::string* error) {
    // Returns false so that a caller can set the message and leave in one statement.
    auto fail = [&](const std::string& why) {
        if (error) *error = "cannot read the key script " + path + ": " + why;
        return false;
    };
    struct stat st {};
    // The kind of file is checked before opening, as opening a device can already have an effect.
    // A pipe is let through, and the size bound in the read loop keeps it from running on.
    if (stat(path.c_str(), &st) != 0) return fail(std::strerror(errno));
    if (S_ISDIR(st.st_mode)) return fail("a directory");
    if (!S_ISREG(st.st_mode) && !S_ISFIFO(st.st_mode)) return fail("a device, not a file");
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return fail(std::strerror(errno));
    text.clear();
    char buffer[1 << 16];
    size_t n = 0;
    // Goes on while the bound is not exceeded, so a file of exactly 16 MiB passes and a longer one
    // is noticed after at most one buffer more.
    while (text.size() <= kMaxKeyScriptBytes && (n = std::fread(buffer, 1, sizeof buffer, f)) > 0) {
        text.append(buffer, n);
    }
    const bool failed = std::ferror(f) != 0;
    // Saved first, because fclose may change errno.
    const int code = errno;
    std::fclose(f);
    if (failed) return fail(std::strerror(code));
    if (text.size() > kMaxKeyScriptBytes) {
        text.clear();
        return fail("more than " + std::to_string(kMaxKeyScriptBytes >> 20) +
                    " MiB, far more than any key script");
    }
    return true;
}

}  // namespace

bool ParseKeyScript(std::string_view text, std::vector<ScriptedKey>& out, std::string* error) {
    // The present size marks where this script begins, so the order check starts afresh for it.
    return ParseItems(text, out.size(), out, error);
}

bool ReadKeyScriptFile(const std::string& path, std::vector<ScriptedKey>& out, std::string* error) {
    std::string text;
    if (!ReadBounded(path, text, error)) return false;
    // Taken once for the whole file, so the order of frames is checked across lines and not just
    // within one.
    const size_t first = out.size();
    std::string_view rest = text;
    // Blank and comment lines count too, so the number in a message is the one an editor shows.
    for (int number = 1; !rest.empty(); ++number) {
        const size_t end = rest.find('\n');
        const std::string_view line = rest.substr(0, end);
        // Takes the newline along; a file that ends in one therefore gives no extra line.
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
        auto fail = [&](const std::string& why) {
            if (error) *error = path + ":" + std::to_string(number) + ": " + why;
            return false;
        };
        // Measured on the raw line, so a long comment is refused as well.
        if (line.size() > kMaxKeyScriptLine) {
            return fail("a line of more than " + std::to_string(kMaxKeyScriptLine) +
                        " bytes, far more than any key script has");
        }
        const std::string_view items = Trim(line.substr(0, line.find('#')));
        // Has to come before ParseItems, which takes empty text as one empty item and reports an
        // error.
        if (items.empty()) continue;
        std::string why;
        // The message goes to a local string first, so that fail can put the path and line number
        // before it.
        if (!ParseItems(items, first, out, &why)) return fail(why);
    }
    return true;
}

bool ParseKeysOption(std::string_view value, std::vector<ScriptedKey>& out, std::string* error) {
    if (!value.empty() && value[0] == '@') {
        return ReadKeyScriptFile(std::string(value.substr(1)), out, error);
    }
    return ParseKeyScript(value, out, error);
}

// Asks pc::KeyByName what each candidate name would read back as, instead of keeping a second
// table that could drift from it.
std::string KeyName(uint8_t scanCode, uint8_t character) {
    static constexpr const char* kNames[] = {"Up",  "Down",  "Left", "Right",
                                             "Esc", "Enter", "Space"};
    auto same = [&](std::string_view name) {
        uint8_t s = 0, c = 0;
        // Both must agree: the digit 7 has scan code 0x08 in the main block and 0x47 on the
        // keypad, and the name can stand for only one of them.
        return pc::KeyByName(name, s, c) && s == scanCode && c == character;
    };
    for (const char* name : kNames) {
        if (same(name)) return name;
    }
    // Leaves out the space, which has its own name above, and characters that would not print.
    if (character > ' ' && character < 0x7F) {
        const std::string one(1, static_cast<char>(character));
        if (same(one)) return one;
    }
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string word = "0x";
    for (int shift = 12; shift >= 0; shift -= 4) {
        // Takes the four digits from the top and keeps leading zeros, as ParseKeyWord wants six
        // characters: F1, with scan code 0x3B and no character, becomes 0x3B00.
        word += kHex[((scanCode << 8 | character) >> shift) & 0xF];
    }
    return word;
}

void KeyRecording::KeepBefore(uint64_t frame) {
    // Looks at every key, so it does not rely on their order. For frame 100 a key at 99r stays and
    // one at 100 goes.
    std::erase_if(keys_, [frame](const ScriptedKey& k) { return k.frame >= frame; });
}

std::string KeyRecording::Text() const {
    // These lines start with "#", so reading the file back skips them.
    std::string text =
        "# keys of a session: FRAME:KEY enters as frame FRAME begins, FRAMEr:KEY as it is\n"
        "# handed on\n";
    for (const ScriptedKey& k : keys_) {
        text += std::to_string(k.frame) + (k.atRetrace ? "r:" : ":") +
                KeyName(k.scanCode, k.character) + "\n";
    }
    return text;
}

bool KeyRecording::Write(const std::string& path, std::string* error) const {
    // An existing file is replaced. Binary mode keeps the newlines as Text wrote them on every
    // platform.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    const std::string text = Text();
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    // Closing flushes what is still buffered, so the one check after it catches a failed open, a
    // failed write and a disk that fills at the end.
    out.close();
    if (!out) {
        if (error) *error = "cannot write the key recording " + path;
        return false;
    }
    return true;
}

void KeyFeeder::Enter(const std::multimap<uint64_t, ScriptedKey>& keys, pc::Machine& m,
                      uint64_t frame) {
    // Equal keys in a multimap stay in the order they were inserted, so several keys in one frame
    // enter in script order. A frame without keys gives an empty range. Nothing is used up: asking
    // for the same frame again presses its keys again, as a replay after a seek back needs.
    auto [first, last] = keys.equal_range(frame);
    for (auto it = first; it != last; ++it) {
        m.keyboard().Press(it->second.scanCode, it->second.character);
    }
}

}  // namespace host
