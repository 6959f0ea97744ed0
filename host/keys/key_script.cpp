#include "host/keys/key_script.h"

#include <charconv>
#include <system_error>

#include "pc/keyboard.h"
#include "pc/machine.h"

namespace host {

bool ParseUnsigned(std::string_view text, uint64_t& value) {
    if (text.empty()) return false;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && end == text.data() + text.size();
}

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

bool ParseKeyScript(std::string_view text, std::vector<ScriptedKey>& out, std::string* error) {
    for (std::string_view item : Split(text, ',')) {
        const size_t colon = item.find(':');
        ScriptedKey k{};
        bool ok = colon != std::string_view::npos &&
                  ParseUnsigned(item.substr(0, colon), k.frame) && k.frame > 0 &&
                  pc::KeyByName(item.substr(colon + 1), k.scanCode, k.character);
        if (!ok) {
            if (error) {
                *error = "bad key script \"" + std::string(text) + "\" at \"" + std::string(item) +
                         "\": expected FRAME:KEY, FRAME from 1, KEY a letter, a digit, Up, Down, "
                         "Left, Right, Esc, Enter or Space";
            }
            return false;
        }
        out.push_back(k);
    }
    return true;
}

void KeyFeeder::Feed(pc::Machine& m, uint64_t frame) const {
    auto [first, last] = keys_.equal_range(frame);
    for (auto it = first; it != last; ++it) {
        m.keyboard().Press(it->second.scanCode, it->second.character);
    }
}

}  // namespace host
