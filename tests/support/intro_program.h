// The intro as the viewer's tests run it: its entry in the programs' table, and the machine's
// set-up a session gives it with no settings of its own.
#pragma once

#include "host/session/programs.h"
#include "host/session/session.h"
#include "pc/machine.h"

namespace testing_support {

inline const host::Program& Intro() {
    return *host::FindProgram("intro");
}

inline pc::Config IntroConfig() {
    host::SessionSettings s;
    s.program = &Intro();
    return host::MakeConfig(s, nullptr);
}

}  // namespace testing_support
