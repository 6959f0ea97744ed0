// links: modplay_lib host_lib intro_lib reader_lib pc_lib z
// modplay's number options at their edges: on each side the last value taken and the first
// refused, and the loose spellings a general number reader would take (hexadecimal, exponents,
// spaces, a point in a whole number).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/modplay/command_line.h"

namespace {

using modplay::ParseCommandLine;

struct Bound {
    const char* option;
    const char* value;
    bool taken;
};

const Bound kBounds[] = {
    {"--loops", "1", true},
    {"--loops", "0", false},
    {"--loops", "1000", true},
    {"--loops", "1001", false},
    {"--rate", "8000", true},
    {"--rate", "7999", false},
    {"--rate", "192000", true},
    {"--rate", "192001", false},
    {"--seconds", "0.001", true},
    {"--seconds", "0", false},
    {"--seconds", "1000000", true},
    {"--seconds", "1000000.001", false},
    {"--stereo", "0", true},
    {"--stereo", "-0.001", false},
    {"--stereo", "100", true},
    {"--stereo", "100.001", false},
    {"--gain", "-60", true},
    {"--gain", "-60.001", false},
    {"--gain", "24", true},
    {"--gain", "24.001", false},
    // Loose spellings of numbers that are in range.
    {"--loops", "0x10", false},
    {"--loops", "1e3", false},
    {"--loops", "2.0", false},
    {"--loops", " 3", false},
    {"--loops", "3 ", false},
    {"--loops", "+3", false},
    {"--rate", "0x5622", false},
    {"--rate", "22050.0", false},
    {"--rate", "2.205e4", false},
    {"--seconds", "1e2", false},
    {"--seconds", "0x10", false},
    {"--seconds", "inf", false},
    {"--seconds", "5.", false},
    {"--seconds", ".5", true},
    {"--gain", "nan", false},
    {"--gain", "- 3", false},
    {"--gain", "+3", true},
    {"--stereo", "50%", false},
    {"--loops", "99999999999", false},
};

TEST(ModplayOptionBounds, TheLastValueTakenAndTheFirstRefusedOnEachSide) {
    for (const Bound& b : kBounds) {
        const auto p = ParseCommandLine({b.option, b.value, "x.mod"});
        if (b.taken) {
            EXPECT_EQ(p.error, "") << b.option << " '" << b.value << "'";
        } else {
            // The refusal names the option and quotes the value as given.
            EXPECT_NE(p.error.find(std::string(b.option) + " wants"), std::string::npos)
                << b.option << " '" << b.value << "' said: " << p.error;
            EXPECT_NE(p.error.find(std::string("'") + b.value + "'"), std::string::npos) << p.error;
        }
    }
}

TEST(ModplayOptionBounds, TakenValuesAreReadExactly) {
    EXPECT_EQ(ParseCommandLine({"--rate", "8000", "x.mod"}).line.rate, 8000);
    EXPECT_EQ(ParseCommandLine({"--rate", "08000", "x.mod"}).line.rate, 8000);
    EXPECT_EQ(ParseCommandLine({"--loops", "1000", "x.mod"}).line.loops, 1000);
    EXPECT_DOUBLE_EQ(ParseCommandLine({"--seconds", ".5", "x.mod"}).line.seconds, 0.5);
    EXPECT_DOUBLE_EQ(ParseCommandLine({"--gain", "+3", "x.mod"}).line.gainDb, 3);
    EXPECT_DOUBLE_EQ(ParseCommandLine({"--gain", "-60", "x.mod"}).line.gainDb, -60);
    EXPECT_DOUBLE_EQ(ParseCommandLine({"--stereo", "12.5", "x.mod"}).line.stereo, 0.125);
}

}  // namespace
