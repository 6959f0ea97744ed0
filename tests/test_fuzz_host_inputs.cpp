// links: modplay_lib host_lib intro_lib reader_lib pc_lib
// The seeds of the fuzz targets for a user's input (a session's real recordings, places, command
// lines, the hostile modules) through the targets' own steps: each keeps the rules the targets
// check, so that fuzzing starts from inputs that hold and a finding kept here stays fixed.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "fuzz/host_inputs.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

using Check = bool (*)(const uint8_t*, size_t);

bool Holds(Check check, const std::string& text) {
    return check(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

TEST(FuzzHostInputs, EverySeedHoldsThroughItsTarget) {
    const struct {
        const char* dir;
        Check check;
        size_t atLeast;  // seeds the folder has
    } targets[] = {
        {"fuzz/seeds/key_script", fuzzing::KeyScriptHolds, 4},
        {"fuzz/seeds/position", fuzzing::PositionHolds, 10},
        {"fuzz/seeds/capture_options", fuzzing::CaptureOptionsHold, 5},
        {"tests/fixtures/hostile", fuzzing::ModuleInfoHolds, 10},
    };
    for (const auto& t : targets) {
        size_t seeds = 0;
        for (const auto& entry : fs::directory_iterator(fs::path(VORTANE_SOURCE_DIR) / t.dir)) {
            SCOPED_TRACE(entry.path().string());
            EXPECT_TRUE(Holds(t.check, testing_support::ReadAll(entry.path())));
            ++seeds;
        }
        EXPECT_GE(seeds, t.atLeast) << t.dir;
    }
}

// Inputs at the edges the targets must get through: what they refuse is refused with a line, and
// what breaks no rule is not taken for a finding.
TEST(FuzzHostInputs, EdgeInputsHold) {
    const struct {
        Check check;
        std::string input;
    } cases[] = {
        {fuzzing::KeyScriptHolds, ""},
        {fuzzing::KeyScriptHolds, "2:a,1:a"},
        {fuzzing::KeyScriptHolds, std::string("1:Up\n\0\n", 7)},
        {fuzzing::KeyScriptHolds, "70100000r:0xFFFF"},
        {fuzzing::PositionHolds, ""},
        {fuzzing::PositionHolds, "99999999999:00"},
        {fuzzing::PositionHolds, "1000000s"},
        {fuzzing::PositionHolds, "title"},
        {fuzzing::CaptureOptionsHold, ""},
        {fuzzing::CaptureOptionsHold, std::string("--keys\0@/dev/zero\0reader", 24)},
        {fuzzing::CaptureOptionsHold, std::string("--from\0"
                                                  "9300000s\0intro",
                                                  21)},
        {fuzzing::ModuleInfoHolds, ""},
        {fuzzing::ModuleInfoHolds, std::string(1084, '\xff')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input.substr(0, 40));
        EXPECT_TRUE(Holds(c.check, c.input));
    }
}

}  // namespace
