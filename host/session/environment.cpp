/*
 * Copies the process's environment into a map, adds the sound card's variable for the emulated PC,
 * and reads on/off settings straight from the process's own variables.
 */
#include "host/session/environment.h"

#include <strings.h>

#include <cstring>

extern char** environ;

namespace host {

std::map<std::string, std::string> HostEnvironment() {
    std::map<std::string, std::string> env;
    for (char** e = environ; e && *e; ++e) {
        const char* eq = std::strchr(*e, '=');
        // Entries without a name or without '=' are skipped. The first '=' splits the rest, so
        // "A=b=c" gives "A" the value "b=c".
        if (!eq || eq == *e) continue;
        env.emplace(std::string(*e, static_cast<size_t>(eq - *e)), std::string(eq + 1));
    }
    return env;
}

std::map<std::string, std::string> DosEnvironment() {
    std::map<std::string, std::string> env = HostEnvironment();
    // emplace leaves an existing entry alone, so the user's own ULTRASND wins, even an empty one.
    env.emplace("ULTRASND", kDefaultUltrasnd);
    return env;
}

bool ReadSwitch(const char* name, bool& value, std::string* error) {
    static const std::pair<const char*, bool> kWords[] = {
        {"1", true},  {"0", false},   {"yes", true},  {"no", false},
        {"on", true}, {"off", false}, {"true", true}, {"false", false},
    };
    const char* text = std::getenv(name);
    if (!text || !*text) return true;
    for (const auto& [word, meaning] : kWords) {
        if (strcasecmp(text, word) == 0) {
            value = meaning;
            return true;
        }
    }
    if (error) {
        *error =
            std::string(name) + "=" + text + ": expected 1, 0, yes, no, on, off, true or false";
    }
    return false;
}

}  // namespace host
