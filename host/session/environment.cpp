#include "host/session/environment.h"

#include <cstring>

extern char** environ;

namespace host {

std::map<std::string, std::string> HostEnvironment() {
    std::map<std::string, std::string> env;
    for (char** e = environ; e && *e; ++e) {
        const char* eq = std::strchr(*e, '=');
        if (!eq || eq == *e) continue;
        env.emplace(std::string(*e, static_cast<size_t>(eq - *e)), std::string(eq + 1));
    }
    return env;
}

}  // namespace host
