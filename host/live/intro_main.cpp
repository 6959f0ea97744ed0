// The intro in a window. It takes no arguments; settings come from VORTANE_* variables. Its
// module is looked for in the current directory, then beside this executable.
#include "host/live/live.h"
#include "host/session/programs.h"

int main() {
    return host::RunLive(*host::FindProgram("intro"), "");
}
