// links: host_live_lib intro_lib reader_lib pc_lib
// One number grammar for every number a user gives: its forms, and each option and setting that
// reads one with the last value it takes and the first it refuses on either side.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "host/capture/capture_options.h"
#include "host/live/live_settings.h"
#include "host/session/numbers.h"
#include "tests/support/scoped_env.h"

namespace {

// Each row goes through both parsers, since a text may satisfy one and not the other: "0.5" is a
// decimal but no whole number, and 18446744073709551616 is one too large for 64 bits yet still
// reads as a double. Signs, exponents, hex, spaces and a point without digits on both sides fail
// in both.
TEST(NumberGrammar, DigitsAndOnePointBetweenDigitsAndNothingElse) {
    const struct {
        std::string text;
        // The verdicts expected of ParseUnsigned and ParseDecimal, in that order.
        bool whole, decimal;
        double value;  // what the decimal reads as, when it does
    } cases[] = {
        {"0", true, true, 0},
        {"007", true, true, 7},
        {"12", true, true, 12},
        {"0.5", false, true, 0.5},
        {"45.25", false, true, 45.25},
        {"007.50", false, true, 7.5},
        {"0.000000000000000000001", false, true, 1e-21},
        {"18446744073709551615", true, true, 18446744073709551615.0},  // the largest in 64 bits
        {"18446744073709551616", false, true, 18446744073709551616.0},
        {std::string(400, '9'), false, false, 0},  // infinite as a double
        {"", false, false, 0},
        {".5", false, false, 0},
        {"5.", false, false, 0},
        {".", false, false, 0},
        {"1.2.3", false, false, 0},
        {"1e3", false, false, 0},
        {"1e-320", false, false, 0},
        {"0x10", false, false, 0},
        {"+1", false, false, 0},
        {"-1", false, false, 0},
        {"-0.5", false, false, 0},
        {" 1", false, false, 0},
        {"1 ", false, false, 0},
        {"1,5", false, false, 0},
        {"inf", false, false, 0},
        {"nan", false, false, 0},
        {"\xd9\xa3", false, false, 0},  // a digit of another script
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // 99 is the value of no row, so a parser that wrote to its output before refusing would
        // show.
        uint64_t whole = 99;
        EXPECT_EQ(host::ParseUnsigned(c.text, whole), c.whole);
        if (!c.whole) {
            EXPECT_EQ(whole, 99u) << "a refused number leaves the value alone";
        }
        // The grammar takes no minus sign, so -1 can't be mistaken for a number that was read.
        double decimal = -1;
        EXPECT_EQ(host::ParseDecimal(c.text, decimal), c.decimal);
        // The comparison is exact, so the text must give the very double the compiler makes of the
        // literal. For a refused text it checks that the -1 is still there.
        EXPECT_EQ(decimal, c.decimal ? c.value : -1);
    }
}

// Runs the capture parser on one option and its value, followed by "intro" as the remaining
// argument. The options and the error belong to the caller, who can then look at the stored value
// or the message.
host::ParseResult ParseOne(const std::string& option, const std::string& value,
                           host::CaptureOptions& o, std::string& error) {
    return host::ParseCaptureArgs({option, value, "intro"}, o, &error);
}

TEST(CaptureNumbers, EachOptionsEdgesOnEitherSide) {
    // Built from the constant, so the edge rows for --max-frames and --png move with the limit if
    // it changes.
    const std::string lastFrame = std::to_string(host::kMaxRunFrame);
    const std::string pastFrame = std::to_string(host::kMaxRunFrame + 1);
    const struct {
        // A range counts as a value here too: "5-5" is a single frame and passes, "5-4" runs
        // backwards and is refused.
        const char* option;
        std::string value;
        bool ok;
    } cases[] = {
        {"--vram-mbps", "0.01", true},
        {"--vram-mbps", "0.0099999", false},
        {"--vram-mbps", "1000000", true},
        {"--vram-mbps", "1000000.000001", false},
        {"--vram-mbps", "1e-320", false},
        {"--vram-mbps", "0x10", false},
        {"--seconds", "0.000001", true},
        {"--seconds", "0", false},
        {"--seconds", "0.0", false},
        {"--seconds", "1000000", true},
        {"--seconds", "1000000.000001", false},
        {"--seconds", "0x10", false},
        {"--max-frames", "1", true},
        {"--max-frames", "0", false},
        {"--max-frames", lastFrame, true},
        {"--max-frames", pastFrame, false},
        {"--max-frames", "0x10", false},
        {"--png", "1", true},
        {"--png", "0", false},
        {"--png", "5-5", true},
        {"--png", "5-4", false},
        {"--png", "1-" + lastFrame, true},
        {"--png", "1-" + pastFrame, false},
        {"--png-size", "1x16384", true},
        {"--png-size", "0x16384", false},
        {"--png-size", "16384x1", true},
        {"--png-size", "16385x1", false},
        {"--video-size", "16x16", true},
        {"--video-size", "14x16", false},
        {"--video-size", "8192x8192", true},
        {"--video-size", "8194x8192", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.option) + " " + c.value);
        // Fresh options for each row, so nothing an earlier row stored can affect this one.
        host::CaptureOptions o;
        std::string error;
        EXPECT_EQ(ParseOne(c.option, c.value, o, error),
                  c.ok ? host::ParseResult::Run : host::ParseResult::Error)
            << error;
        // The line names the option, or the frame list --png takes.
        if (!c.ok) {
            EXPECT_TRUE(error.find(c.option) != std::string::npos ||
                        error.find("bad frame list") != std::string::npos)
                << error;
        }
    }
    // The values at the edges are the ones given.
    host::CaptureOptions o;
    std::string error;
    ASSERT_EQ(ParseOne("--vram-mbps", "0.01", o, error), host::ParseResult::Run);
    // 0.01 million bytes a second is 10,000 bytes, compared as an exact count.
    EXPECT_EQ(o.vramBytesPerSecond, 10'000);
    ASSERT_EQ(ParseOne("--seconds", "1000000", o, error), host::ParseResult::Run);
    EXPECT_EQ(o.maxSeconds, 1e6);
}

using testing_support::ScopedEnv;

// The settings come from environment variables, one set per row. Zero is judged setting by
// setting: VORTANE_QUIT_AFTER takes it, while VORTANE_SCALE starts at 1 and takes whole numbers
// only, so 2.5 fails although it lies within 1 to 16.
TEST(LiveNumbers, EachSettingsEdgesOnEitherSide) {
    const struct {
        const char* name;
        const char* value;
        bool ok;
    } cases[] = {
        {"VORTANE_SCALE", "1", true},
        {"VORTANE_SCALE", "0", false},
        {"VORTANE_SCALE", "16", true},
        {"VORTANE_SCALE", "17", false},
        {"VORTANE_SCALE", "0x3", false},
        {"VORTANE_SCALE", "2.5", false},
        {"VORTANE_VRAM_MBPS", "0.01", true},
        {"VORTANE_VRAM_MBPS", "0.0099999", false},
        {"VORTANE_VRAM_MBPS", "1000000", true},
        {"VORTANE_VRAM_MBPS", "1000000.000001", false},
        {"VORTANE_VRAM_MBPS", "1e-320", false},
        {"VORTANE_VRAM_MBPS", "0x10", false},
        {"VORTANE_QUIT_AFTER", "0", true},
        {"VORTANE_QUIT_AFTER", "-0.5", false},
        {"VORTANE_QUIT_AFTER", "1000000000", true},
        {"VORTANE_QUIT_AFTER", "1000000000.5", false},
        {"VORTANE_QUIT_AFTER", " 5", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + "=" + c.value);
        // Lives until the end of this pass, so it covers the call below that reads the
        // environment.
        ScopedEnv env(c.name, c.value);
        host::LiveSettings s;
        std::string error;
        EXPECT_EQ(host::LiveSettingsFromEnvironment(s, &error), c.ok) << error;
        if (!c.ok) {
            // The message has to name the variable, so the user can tell which setting was
            // refused.
            EXPECT_NE(error.find(c.name), std::string::npos) << error;
        }
    }
    // The same rate as the --vram-mbps check above must give the same 10,000 bytes, so option and
    // variable agree on the unit.
    ScopedEnv slowest("VORTANE_VRAM_MBPS", "0.01");
    host::LiveSettings s;
    // Passing null for the error shows that a caller who wants no message can leave it out when
    // the settings are good.
    ASSERT_TRUE(host::LiveSettingsFromEnvironment(s, nullptr));
    EXPECT_EQ(s.vramBytesPerSecond, 10'000);
}

}  // namespace
