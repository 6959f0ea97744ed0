// The reader in a window. Its command line is the program's own (-BLIEP, -POING) but --help;
// settings come from VORTANE_* variables.
#include <cstdio>
#include <string>

#include "host/live/live.h"
#include "host/live/live_usage.h"
#include "host/session/programs.h"
#include "host/text/version.h"

int main(int argc, char** argv) {
    if (host::AsksForHelp(argc, argv)) {
        std::fputs(host::LiveUsage("reader").c_str(), stdout);
        return 0;
    }
    if (host::AsksForVersion(argc, argv)) {
        std::fputs(host::VersionText("vortane-reader").c_str(), stdout);
        return 0;
    }
    // DOS hands a program its command tail with the separating space in front.
    std::string tail;
    for (int i = 1; i < argc; ++i) {
        tail += ' ';
        tail += argv[i];
    }
    return host::RunLive(*host::FindProgram("reader"), tail);
}
