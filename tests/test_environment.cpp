// links: host_live_lib intro_lib reader_lib pc_lib
// Settings read from the environment: the on/off words, the live programs reading them, and the
// DOS environment the programs start with.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "host/capture/capture.h"
#include "host/live/live_settings.h"
#include "host/session/environment.h"
#include "tests/support/scoped_env.h"

namespace {

using testing_support::ScopedEnv;

// Each case seeds the switch, reads it and checks three things: the result, the value afterwards
// and the exact error text. Unset leaves the seed alone and an empty string turns the switch off,
// both without an error. Refused text also leaves the seed alone.
TEST(ReadSwitch, TakesTheUsualWordsAndRefusesTheRest) {
    struct Case {
        const char* text;  // nullptr: unset
        bool ok;
        bool value;  // what a value that started out as `start` ends up as
        bool start;
    };
    // Accepted words start from the opposite value, so a read that stored nothing would fail:
    // "off" starts true and must end false. "1 " is refused, so trailing space is not trimmed.
    const Case cases[] = {
        {"1", true, true, false},         {"yes", true, true, false},   {"on", true, true, false},
        {"true", true, true, false},      {"YES", true, true, false},   {"On", true, true, false},
        {"0", true, false, true},         {"no", true, false, true},    {"off", true, false, true},
        {"false", true, false, true},     {"FALSE", true, false, true}, {nullptr, true, true, true},
        {"", true, false, false},         {"2", false, false, false},   {"y", false, true, true},
        {"enabled", false, false, false}, {"1 ", false, false, false},  {"-1", false, true, true},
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
            // c.text cannot be null here, because the only nullptr case has ok set; appending a
            // null pointer to a std::string would be undefined.
            EXPECT_EQ(error, std::string("VORTANE_TEST_SWITCH=") + c.text +
                                 ": expected 1, 0, yes, no, on, off, true or false");
        }
    }
}

// Each name is read once with an accepted word and once with a refused one, to show that the error
// from a single switch fails the whole settings read.
TEST(ReadSwitch, TheLiveProgramsReadTheirOnOffSettingsWithIt) {
    for (const char* name : {"VORTANE_STATS", "VORTANE_FULLSCREEN", "VORTANE_WINDOWS"}) {
        SCOPED_TRACE(name);
        {
            ScopedEnv env(name, "yes");
            host::LiveSettings s;
            std::string error;
            ASSERT_TRUE(host::LiveSettingsFromEnvironment(s, &error)) << error;
            // The last branch takes whatever name is left, so a name added to the loop needs its
            // own branch here or it would be checked against s.windows.
            const bool set = std::string(name) == "VORTANE_STATS"        ? s.stats
                             : std::string(name) == "VORTANE_FULLSCREEN" ? s.fullscreen
                                                                         : s.windows;
            EXPECT_TRUE(set);
        }
        ScopedEnv env(name, "2");
        host::LiveSettings s;
        std::string error;
        EXPECT_FALSE(host::LiveSettingsFromEnvironment(s, &error));
        // rfind with position 0 matches only at the start, so this pins the name and value but not
        // the list of words after them.
        EXPECT_EQ(error.rfind(std::string(name) + "=2: expected", 0), 0u) << error;
    }
}

// The programs find the card where its installation put it unless the user says otherwise: the
// host's own ULTRASND wins, --clean-env starts from nothing and --env sets it again.
TEST(DosEnvironment, HasTheCardsDefaultUnlessTheHostSetsItsOwn) {
    {
        ScopedEnv env("ULTRASND", nullptr);
        EXPECT_EQ(host::DosEnvironment().at("ULTRASND"), "220,1,1,5,5");
    }
    ScopedEnv env("ULTRASND", "260,1,1,7,7");
    EXPECT_EQ(host::DosEnvironment().at("ULTRASND"), "260,1,1,7,7");
}

std::string IntroLines(const std::vector<std::string>& args) {
    host::CaptureOptions o;
    std::string error;
    // EXPECT rather than ASSERT, since ASSERT returns without a value and so cannot be used in a
    // function returning a string.
    EXPECT_EQ(host::ParseCaptureArgs(args, o, &error), host::ParseResult::Run) << error;
    char* text = nullptr;
    size_t size = 0;
    std::FILE* out = open_memstream(&text, &size);
    std::FILE* err = std::fopen("/dev/null", "w");
    host::RunCapture(o, out, err);
    // The stream must be closed before text and size are read: open_memstream only brings them up
    // to date on a flush or close. The buffer then belongs to the caller, hence the free.
    std::fclose(out);
    std::fclose(err);
    std::string s(text, size);
    std::free(text);
    return s;
}

TEST(DosEnvironment, ReachesTheIntroInCapture) {
    struct Case {
        const char* host;  // the host's ULTRASND; nullptr: unset
        std::vector<std::string> options;
        const char* line;  // the player's first line
    };
    const std::string kFound = "Hey! I've found an Ultrasound at ";
    // With --clean-env a host value of 240 is dropped and no card is found, while a later --env
    // brings one back at 250h.
    const Case cases[] = {
        {nullptr, {}, "220h"},
        {"240,1,1,5,5", {}, "240h"},
        {nullptr, {"--clean-env"}, nullptr},
        {"240,1,1,5,5", {"--clean-env"}, nullptr},
        {nullptr, {"--clean-env", "--env", "ULTRASND=250,1,1,5,5"}, "250h"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.host ? c.host : "(unset)") + " " +
                     (c.options.empty() ? "" : c.options[0]));
        ScopedEnv env("ULTRASND", c.host);
        // Three frames are enough because only the start of the output is compared. The program
        // name goes last, after the options of the case.
        std::vector<std::string> args = {"--quiet", "--max-frames", "3"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.push_back("intro");
        const std::string out = IntroLines(args);
        if (c.line) {
            EXPECT_EQ(out.rfind(kFound + c.line, 0), 0u) << out;
        } else {
            EXPECT_EQ(out.rfind("Hee, mafkees waar is je Ultrasound???\n", 0), 0u) << out;
        }
    }
}

}  // namespace
