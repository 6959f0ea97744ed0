/*
 * Turns key script text into ScriptedKey lists, writes recorded keys back as such text, and
 * presses a list's keys into a machine frame by frame. ParseKeysOption sends "@" values to the
 * file reader and the rest to ParseKeyScript; the file reader also hands its items to
 * ParseKeyScript, so both forms share one grammar. The parsers append as they go, so after a
 * failure the caller's list still holds the keys before the bad item.
 */
#include "host/keys/key_script.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <system_error>

#include "pc/keyboard.h"
#include "pc/machine.h"

namespace host {

// Accepts digits alone: from_chars takes no sign or leading space for an unsigned type and reports
// overflow, and the end check refuses "12x". In that last case `value` has already become 12, so
// use it only on true.
bool ParseUnsigned(std::string_view text, uint64_t& value) {
    if (text.empty()) return false;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && end == text.data() + text.size();
}

// Empty parts are kept: "a,,b" gives three parts and an empty text gives one. The parts are views
// into `text`, whose characters must outlive them.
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
    // The fixed length means exactly four hex digits, so the word fits 16 bits: 0x1E61 gives scan
    // code 1E and character 61. The outputs are untouched on failure.
    if (text.size() != 6 || text[0] != '0' || (text[1] != 'x' && text[1] != 'X')) return false;
    unsigned word = 0;
    for (char c : text.substr(2)) {
        const int d = HexDigit(c);
        if (d < 0) return false;
        word = word << 4 | static_cast<unsigned>(d);
    }
    scanCode = static_cast<uint8_t>(word >> 8);
    character = static_cast<uint8_t>(word);
    return true;
}

// '\r' counts as blank because script files are opened in binary, where lines ending in CR LF keep
// it.
std::string_view Trim(std::string_view text) {
    const size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) return {};
    const size_t last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

}  // namespace

bool ParseKeyScript(std::string_view text, std::vector<ScriptedKey>& out, std::string* error) {
    for (std::string_view item : Split(text, ',')) {
        const size_t colon = item.find(':');
        ScriptedKey k{};
        // Without a colon this takes the whole item; the npos test below then refuses it before
        // the key part is cut.
        std::string_view frame = item.substr(0, colon);
        if (!frame.empty() && frame.back() == 'r') {
            k.atRetrace = true;
            frame.remove_suffix(1);
        }
        bool ok = colon != std::string_view::npos && ParseUnsigned(frame, k.frame) && k.frame > 0;
        if (ok) {
            const std::string_view key = item.substr(colon + 1);
            ok = pc::KeyByName(key, k.scanCode, k.character) ||
                 ParseKeyWord(key, k.scanCode, k.character);
        }
        if (!ok) {
            if (error) {
                *error = "bad key script \"" + std::string(text) + "\" at \"" + std::string(item) +
                         "\": expected FRAME:KEY, FRAME from 1 (FRAMEr: at its retrace), "
                         "KEY a letter, a digit, Up, Down, Left, Right, Esc, Enter, Space or a "
                         "BIOS key word 0xSSCC";
            }
            return false;
        }
        out.push_back(k);
    }
    return true;
}

bool ReadKeyScriptFile(const std::string& path, std::vector<ScriptedKey>& out, std::string* error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        if (error) *error = "cannot read the key script " + path;
        return false;
    }
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        // This views `line`, so it holds only until the next getline; the parsed keys keep no
        // views.
        const std::string_view items = Trim(std::string_view(line).substr(0, line.find('#')));
        if (items.empty()) continue;
        for (std::string_view item : Split(items, ',')) {
            std::string why;
            // Trimming here allows "10:Up, 20:Esc" in a file; ParseKeyScript itself refuses the
            // blank before 20.
            if (!ParseKeyScript(Trim(item), out, &why)) {
                if (error) *error = path + ":" + std::to_string(number) + ": " + why;
                return false;
            }
        }
    }
    // getline stops alike at the file's end and on a read error; bad() tells them apart.
    if (in.bad()) {
        if (error) *error = "cannot read the key script " + path;
        return false;
    }
    return true;
}

bool ParseKeysOption(std::string_view value, std::vector<ScriptedKey>& out, std::string* error) {
    if (!value.empty() && value[0] == '@') {
        return ReadKeyScriptFile(std::string(value.substr(1)), out, error);
    }
    return ParseKeyScript(value, out, error);
}

std::string KeyName(uint8_t scanCode, uint8_t character) {
    static constexpr const char* kNames[] = {"Up",  "Down",  "Left", "Right",
                                             "Esc", "Enter", "Space"};
    // Both codes must match, or reading the name back would press a different key.
    auto same = [&](std::string_view name) {
        uint8_t s = 0, c = 0;
        return pc::KeyByName(name, s, c) && s == scanCode && c == character;
    };
    for (const char* name : kNames) {
        if (same(name)) return name;
    }
    if (character > ' ' && character < 0x7F) {
        const std::string one(1, static_cast<char>(character));
        if (same(one)) return one;
    }
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string word = "0x";
    for (int shift = 12; shift >= 0; shift -= 4) {
        // Takes four bits at a time from the top: scan code 3B with character 0 gives 0x3B00.
        word += kHex[((scanCode << 8 | character) >> shift) & 0xF];
    }
    return word;
}

void KeyRecording::KeepBefore(uint64_t frame) {
    std::erase_if(keys_, [frame](const ScriptedKey& k) { return k.frame >= frame; });
}

std::string KeyRecording::Text() const {
    // Only ReadKeyScriptFile skips "#" lines, so this text must be read back as a file.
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
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    const std::string text = Text();
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    // Closing flushes the buffer first, so a write that fails only then still shows in the test
    // below.
    out.close();
    if (!out) {
        if (error) *error = "cannot write the key recording " + path;
        return false;
    }
    return true;
}

void KeyFeeder::Enter(const std::multimap<uint64_t, ScriptedKey>& keys, pc::Machine& m,
                      uint64_t frame) {
    // Equal keys in a multimap stay in insertion order, so one frame's keys enter in script order.
    // Only an exact frame number matches.
    auto [first, last] = keys.equal_range(frame);
    for (auto it = first; it != last; ++it) {
        m.keyboard().Press(it->second.scanCode, it->second.character);
    }
}

}  // namespace host
