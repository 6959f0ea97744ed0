// The intro in a window. It takes no arguments; settings come from VORTANE_* variables. Its
// module is looked for in the current directory, then beside this executable.
#include "host/session/intro_directory.h"
#include "host/live/live.h"
#include "intro/intro.h"

int main() {
    std::string missing;
    const auto directory = host::IntroDirectory({}, ".", host::ExecutableDirectory(), &missing);
    return host::RunLive("intro", "", intro::Main, directory, missing);
}
