// The intro in a window. It takes no arguments; settings come from VORTANE_* variables.
#include "host/live.h"
#include "intro/intro.h"

int main() {
    return host::RunLive("intro", "", intro::Main);
}
