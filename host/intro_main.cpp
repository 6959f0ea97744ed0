// The intro in a window. It takes no arguments but --help; settings come from VORTANE_*
// variables. Its module is looked for in the current directory, then beside this executable.
#include <cstdio>

#include "host/intro_directory.h"
#include "host/live.h"
#include "host/live_usage.h"
#include "intro/intro.h"

int main(int argc, char** argv) {
    if (host::AsksForHelp(argc, argv)) {
        std::fputs(host::LiveUsage("intro").c_str(), stdout);
        return 0;
    }
    std::string missing;
    const auto directory = host::IntroDirectory({}, ".", host::ExecutableDirectory(), &missing);
    return host::RunLive("intro", "", intro::Main, directory, missing);
}
