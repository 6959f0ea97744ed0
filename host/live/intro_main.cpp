// The intro in a window. It takes no arguments but --help; settings come from VORTANE_*
// variables. Its module is looked for in the current directory, then beside this executable.
#include <cstdio>

#include "host/live/live.h"
#include "host/live/live_usage.h"
#include "host/session/programs.h"
#include "host/text/version.h"

int main(int argc, char** argv) {
    if (host::AsksForHelp(argc, argv)) {
        std::fputs(host::LiveUsage("intro").c_str(), stdout);
        return 0;
    }
    if (host::AsksForVersion(argc, argv)) {
        std::fputs(host::VersionText("vortane").c_str(), stdout);
        return 0;
    }
    return host::RunLive(*host::FindProgram("intro"), "");
}
