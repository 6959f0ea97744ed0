// links: modplay_lib host_lib intro_lib reader_lib pc_lib z
// What modplay says about a module before it plays: a file cut short and what it is missing,
// the tags of module kinds the player does not read, the song's length to a tenth, and a
// description that cannot be written out as a failure.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "host/modplay/modplay_run.h"
#include "host/modplay/module_file.h"
#include "host/modplay/module_info.h"
#include "tests/fixtures/mod_builder.h"

namespace {

using modfixture::Mod;
using modfixture::Sample;

// Two patterns (4 channels: 1,024 bytes each from 1,084), then samples 1, 3 and 4 of 100, 200
// and 300 bytes (slot 2 is empty): the whole file is 1,084 + 2,048 + 600 = 3,732 bytes.
std::vector<uint8_t> Whole() {
    modfixture::ModLayout m = Mod();
    m.songLength = 2;
    m.order[1] = 1;
    m.samples = {Sample(50), Sample(0), Sample(100), Sample(150)};
    return modfixture::Build(m);
}

TEST(ModplayModuleChecks, ACutFileSaysWhatIsMissing) {
    struct Case {
        size_t keep;
        const char* says;  // empty: whole
    };
    const Case cases[] = {
        {3732, ""},
        {3731, "holds 3731 of the 3732 bytes its header asks for; sample 4 is cut"},
        {3432, "sample 4 is missing"},
        {3300, "sample 3 is cut, sample 4 is missing"},
        {3150, "sample 1 is cut, samples 3 and 4 are missing"},
        {3132, "3 samples from 1 to 4 are missing"},  // slot 2 is empty
        {2500, "pattern 1 of 2 is cut, 3 samples from 1 to 4 are missing"},
        {1084, "patterns 0 and 1 of 2 are cut or missing"},
    };
    const std::vector<uint8_t> whole = Whole();
    ASSERT_EQ(whole.size(), 3732u);
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes(whole.begin(), whole.begin() + static_cast<long>(c.keep));
        const modplay::ModuleLayout layout = modplay::LayoutOf(bytes);
        const std::string said = modplay::WhatIsCut(bytes, layout);
        if (*c.says == '\0') {
            EXPECT_EQ(said, "") << c.keep;
        } else {
            EXPECT_NE(said.find(c.says), std::string::npos) << c.keep << " said: " << said;
        }
    }
    // A file cut inside the header has no tag to read: the 15-sample layout's header is cut.
    modfixture::ModLayout old = Mod("");
    old.samples = {Sample(50)};
    std::vector<uint8_t> bytes = modfixture::Build(old);
    bytes.resize(500);
    EXPECT_NE(modplay::WhatIsCut(bytes, modplay::LayoutOf(bytes)).find("the header itself is cut"),
              std::string::npos);
}

TEST(ModplayModuleChecks, OtherTagsAreNamedWithTheirChannels) {
    struct Case {
        const char* tag;
        const char* says;  // empty: played
    };
    const Case cases[] = {
        {"M.K.", ""},
        {"FLT4", ""},
        {"6CHN", ""},
        {"8CHN", ""},
        {"OCTA", ""},
        {"FLT8", "\"FLT8\" marks 8 channels"},
        {"CD81", "\"CD81\" marks 8 channels"},
        {"2CHN", "\"2CHN\" marks 2 channels"},
        {"16CH", "\"16CH\" marks 16 channels"},
        {"32CH", "\"32CH\" marks 32 channels"},
        {"M!K!", "\"M!K!\" marks 4 channels"},
        {"TDZ3", "\"TDZ3\" marks 3 channels"},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes = Whole();
        std::copy(c.tag, c.tag + 4, bytes.begin() + 1080);
        const std::string why = modplay::WhyNotAModule(bytes);
        if (*c.says == '\0') {
            EXPECT_EQ(why, "") << c.tag;
        } else {
            EXPECT_NE(why.find(c.says), std::string::npos) << c.tag << " said: " << why;
            EXPECT_NE(why.find("M.K., FLT4, 6CHN, 8CHN and OCTA"), std::string::npos) << why;
        }
    }
    // Four bytes that are no tag still fall to the 15-sample reading.
    std::vector<uint8_t> bytes = Whole();
    std::copy_n("ABCD", 4, bytes.begin() + 1080);
    EXPECT_EQ(modplay::WhyNotAModule(bytes).find("marks"), std::string::npos);
}

TEST(ModplayModuleChecks, TheSongsLengthToATenth) {
    struct Case {
        double seconds;
        const char* text;
    };
    const Case cases[] = {{83.59, "1:23.6"},
                          {59.96, "1:00.0"},
                          {0.04, "0:00.0"},
                          {65.0, "1:05.0"},
                          {3725.45, "1:02:05.5"}};
    for (const Case& c : cases) EXPECT_EQ(modplay::FormatDuration(c.seconds, true), c.text);
    // While it plays, whole seconds, cut rather than rounded.
    EXPECT_EQ(modplay::FormatDuration(83.99), "1:23");
}

TEST(ModplayModuleChecks, ADescriptionThatCannotBeWrittenFails) {
    const std::string modplay = VORTANE_BINARY_DIR "/modplay";
    const std::string module = VORTANE_SOURCE_DIR "/intro/music/VORTANE.MOD";
    const int full =
        std::system((modplay + " --info " + module + " >/dev/full 2>/dev/null").c_str());
    ASSERT_TRUE(WIFEXITED(full));
    EXPECT_EQ(WEXITSTATUS(full), 1);
    const int fine = std::system((modplay + " --info " + module + " >/dev/null").c_str());
    ASSERT_TRUE(WIFEXITED(fine));
    EXPECT_EQ(WEXITSTATUS(fine), 0);
}

}  // namespace
