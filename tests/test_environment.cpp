// links: host_lib
// Settings read from the environment: the on/off words, and the live programs reading them.
#include <cstdlib>
#include <string>

#include "gtest/gtest.h"
#include "host/environment.h"
#include "host/live.h"

namespace {

// Sets a variable for one scope and puts back what was there.
class ScopedEnv {
  public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old, had_ = true;
        if (value) {
            setenv(name, value, 1);
        } else {
            unsetenv(name);
        }
    }
    ~ScopedEnv() {
        if (had_) {
            setenv(name_, old_.c_str(), 1);
        } else {
            unsetenv(name_);
        }
    }

  private:
    const char* name_;
    std::string old_;
    bool had_ = false;
};

TEST(ReadSwitch, TakesTheUsualWordsAndRefusesTheRest) {
    struct Case {
        const char* text;  // nullptr: unset
        bool ok;
        bool value;  // what a value that started out as `start` ends up as
        bool start;
    };
    const Case cases[] = {
        {"1", true, true, false},      {"yes", true, true, false},   {"on", true, true, false},
        {"true", true, true, false},   {"YES", true, true, false},   {"On", true, true, false},
        {"0", true, false, true},      {"no", true, false, true},    {"off", true, false, true},
        {"false", true, false, true},  {"FALSE", true, false, true}, {nullptr, true, true, true},
        {"", true, false, false},      {"2", false, false, false},   {"y", false, true, true},
        {"enabled", false, false, false}, {"1 ", false, false, false}, {"-1", false, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text ? c.text : "(unset)");
        ScopedEnv env("VORTANE_TEST_SWITCH", c.text);
        bool value = c.start;
        std::string error;
        EXPECT_EQ(host::ReadSwitch("VORTANE_TEST_SWITCH", value, &error), c.ok);
        EXPECT_EQ(value, c.value);
        if (c.ok) {
            EXPECT_TRUE(error.empty()) << error;
        } else {
            EXPECT_EQ(error, std::string("VORTANE_TEST_SWITCH=") + c.text +
                                 ": expected 1, 0, yes, no, on, off, true or false");
        }
    }
}

TEST(ReadSwitch, TheLiveProgramsReadTheirOnOffSettingsWithIt) {
    for (const char* name : {"VORTANE_STATS", "VORTANE_FULLSCREEN", "VORTANE_WINDOWS"}) {
        SCOPED_TRACE(name);
        {
            ScopedEnv env(name, "yes");
            host::LiveSettings s;
            std::string error;
            ASSERT_TRUE(host::LiveSettingsFromEnvironment(s, &error)) << error;
            const bool set = std::string(name) == "VORTANE_STATS"        ? s.stats
                             : std::string(name) == "VORTANE_FULLSCREEN" ? s.fullscreen
                                                                         : s.windows;
            EXPECT_TRUE(set);
        }
        ScopedEnv env(name, "2");
        host::LiveSettings s;
        std::string error;
        EXPECT_FALSE(host::LiveSettingsFromEnvironment(s, &error));
        EXPECT_EQ(error.rfind(std::string(name) + "=2: expected", 0), 0u) << error;
    }
}

}  // namespace
