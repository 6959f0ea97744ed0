// Tests that need something the build itself does not (the real modules of tecnoballz-data, an X
// server, xdotool, ffmpeg, the C library's IBM437 converter) go without it on a machine that
// lacks it, saying what is missing. A run that promises all of them (make test installs them and
// sets VORTANE_REQUIRE_ALL) fails such a test instead: there a skip would hide a broken setup.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace testing_support {

inline bool EverythingRequired() {
    const char* v = std::getenv("VORTANE_REQUIRE_ALL");
    return v != nullptr && *v != '\0' && std::strcmp(v, "0") != 0;
}

}  // namespace testing_support

// In a test body: skips (or, where everything is required, fails) the test unless `present`,
// naming `what` is missing.
#define VORTANE_NEEDS(present, what)                                                          \
    do {                                                                                      \
        if (!(present)) {                                                                     \
            if (testing_support::EverythingRequired()) {                                      \
                GTEST_FAIL() << what << " is missing, and VORTANE_REQUIRE_ALL says this run " \
                             << "has everything";                                             \
            }                                                                                 \
            GTEST_SKIP() << what << " is missing";                                            \
        }                                                                                     \
    } while (false)
