// links: modplay_lib host_lib intro_lib pc_lib
// A module file before the player gets it: its layout from the header, read no further than that,
// a path that is no regular file refused, the player's refusal in words, and host names DOS
// cannot take.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "host/modplay/module_file.h"
#include "intro/music/loader.h"
#include "tests/fixtures/loader_rig.h"
#include "tests/fixtures/mod_builder.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using modfixture::Mod;
using modfixture::Sample;
using testing_support::TempDir;

TEST(ModuleLayout, FollowsTheHeaderTheWayThePlayerReadsIt) {
    struct Case {
        modfixture::ModLayout mod;
        const char* name;
        int channels;
        uint32_t header;
    };
    modfixture::ModLayout mk = Mod("M.K.", 4), six = Mod("6CHN", 6), octa = Mod("OCTA", 8),
                          old = Mod("", 4);
    for (auto* m : {&mk, &six, &octa, &old}) {
        m->order[0] = 2;
        m->order[5] = 7;  // past the song length: still counts
        m->order[9] = 7;  // the first entry naming the highest pattern is the one reported
        m->samples = {Sample(100), Sample(2), Sample(0), Sample(1000)};
    }
    const Case cases[] = {
        {mk, "M.K.", 4, 1084},
        {six, "6CHN", 6, 1084},
        {octa, "OCTA", 8, 1084},
        {old, "15-sample", 4, 600},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> file = modfixture::Build(c.mod);
        const modplay::ModuleLayout l = modplay::LayoutOf(file);
        EXPECT_EQ(l.Name(), c.name);
        EXPECT_EQ(l.channels, c.channels);
        EXPECT_EQ(l.headerBytes, c.header);
        EXPECT_EQ(l.highestPattern, 7);
        EXPECT_EQ(l.highestAt, 5);
        EXPECT_EQ(l.patternBytes, 8u * c.channels * 256);
        EXPECT_EQ(l.sampleBytes, 2u * (100 + 2 + 0 + 1000));
        // The builder writes no data for the two-word sample (the player reads none); the bound
        // allows for the trackers that write it.
        EXPECT_EQ(l.Bytes(), file.size() + 2 * 2);
    }
    // A file shorter than a header reads as zeros past its end, as it does for the player.
    const modplay::ModuleLayout empty = modplay::LayoutOf({});
    EXPECT_EQ(empty.Name(), "15-sample");
    EXPECT_EQ(empty.Bytes(), 600u + 1024u);
}

TEST(ReadModuleFile, ReadsNoFurtherThanTheHeaderSays) {
    TempDir dir;
    modfixture::ModLayout mod = Mod("M.K.", 4);
    mod.order[0] = 1;
    mod.samples = {Sample(300)};
    std::vector<uint8_t> file = modfixture::Build(mod);
    const size_t size = file.size();
    file.resize(size + 5'000'000, 0xEE);  // a long tail after what the header describes
    const fs::path path = dir.path() / "TAIL.MOD";
    modfixture::Write(path, file);
    std::vector<uint8_t> bytes;
    modplay::ModuleLayout layout;
    std::string error;
    ASSERT_TRUE(modplay::ReadModuleFile(path, bytes, layout, &error)) << error;
    EXPECT_EQ(bytes.size(), size);
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), file.begin()));
    EXPECT_EQ(layout.Bytes(), size);

    // A short file gives what it has.
    file.resize(700);
    modfixture::Write(path, file);
    ASSERT_TRUE(modplay::ReadModuleFile(path, bytes, layout, &error)) << error;
    EXPECT_EQ(bytes.size(), 700u);

    // An endless device is refused before any of it is read.
    ASSERT_FALSE(modplay::ReadModuleFile("/dev/zero", bytes, layout, &error));
    EXPECT_EQ(error, "/dev/zero: a device, not a module file");
}

TEST(ReadModuleFile, RefusesWhatIsNoRegularFileInOneLine) {
    TempDir dir;
    const fs::path fifo = dir.path() / "pipe.mod";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    struct Case {
        fs::path path;
        std::string error;
    };
    const Case cases[] = {
        {dir.path(), dir.path().string() + ": a directory, not a module file"},
        {"/dev/null", "/dev/null: a device, not a module file"},
        {fifo, fifo.string() + ": a pipe, not a module file"},
        {dir.path() / "none.mod",
         (dir.path() / "none.mod").string() + ": No such file or directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.string());
        std::vector<uint8_t> bytes;
        modplay::ModuleLayout layout;
        std::string error;
        EXPECT_FALSE(modplay::ReadModuleFile(c.path, bytes, layout, &error));
        EXPECT_EQ(error, c.error);
    }
}

// The limit said in words is the player's: the highest pattern that fits loads, one more does
// not, for each channel count and two sizes of DOS memory.
TEST(WhyNotLoaded, TheLimitItNamesIsWhereThePlayerStops) {
    struct Case {
        const char* tag;
        int channels;
        uint32_t memory;
    };
    const Case cases[] = {
        {"8CHN", 8, 512 * 1024},
        {"OCTA", 8, 256 * 1024},
        {"6CHN", 6, 256 * 1024},
        {"M.K.", 4, 200 * 1024},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tag + std::string(" ") + std::to_string(c.memory));
        const int limit = modplay::HighestPatternThatFits(c.channels, c.memory);
        ASSERT_GE(limit, 0);
        ASSERT_LT(limit, 255);
        for (int highest : {limit, limit + 1}) {
            modfixture::ModLayout mod = Mod(c.tag, c.channels);
            mod.order[3] = static_cast<uint8_t>(highest);
            mod.patternsInFile = 1;  // the patterns the file lacks play as empty rows
            modfixture::LoadRun run(c.memory);
            const std::vector<uint8_t> file = modfixture::Build(mod);
            const uint8_t status = run.Load(file);
            if (highest == limit) {
                EXPECT_EQ(status, intro::music::kLoadOk);
                continue;
            }
            ASSERT_EQ(status, intro::music::kLoadNoMemory);
            const std::string why =
                modplay::WhyNotLoaded(modplay::LayoutOf(file), status, c.memory);
            EXPECT_EQ(why.rfind("order 3 names pattern " + std::to_string(highest) + ", past the " +
                                    c.tag + " limit of " + std::to_string(limit) + " (",
                                0),
                      0u)
                << why;
        }
    }
    // The case the player's users met: 8CHN, pattern 255, the machine's 512 KiB.
    modfixture::ModLayout mod = Mod("8CHN", 8);
    mod.order[3] = 255;
    mod.patternsInFile = 1;
    EXPECT_EQ(modplay::WhyNotLoaded(modplay::LayoutOf(modfixture::Build(mod)), 3, 512 * 1024),
              "order 3 names pattern 255, past the 8CHN limit of 223 (224 patterns of 8 channels "
              "and the player's 64 KiB sample buffer fill the 512 KiB of DOS memory)");
    EXPECT_EQ(modplay::WhyNotLoaded(modplay::LayoutOf({}), 1, 512 * 1024),
              "DOS could not open the file");
}

TEST(WhyNotADosName, NamesThePlayerCannotOpen) {
    TempDir dir;
    const fs::path plain = dir.path() / "song.mod";
    modfixture::Write(plain, {});
    EXPECT_EQ(modplay::WhyNotADosName(plain), "");
    // 254 bytes is the longest the player's name holds; 255 is legal on the host.
    const fs::path longest = dir.path() / (std::string(250, 'a') + ".mod");
    const fs::path tooLong = dir.path() / (std::string(251, 'b') + ".mod");
    modfixture::Write(longest, {});
    modfixture::Write(tooLong, {});
    EXPECT_EQ(modplay::WhyNotADosName(longest), "");
    EXPECT_EQ(modplay::WhyNotADosName(tooLong).rfind("its file name is 255 bytes long", 0), 0u);
    const fs::path colon = dir.path() / "a:b.mod";
    modfixture::Write(colon, {});
    EXPECT_NE(modplay::WhyNotADosName(colon).find("':'"), std::string::npos);
    // Two names DOS cannot tell apart.
    modfixture::Write(dir.path() / "SONG.MOD", {});
    EXPECT_EQ(modplay::WhyNotADosName(plain),
              "its folder also holds SONG.MOD, the same name to DOS, which ignores case: give one "
              "of them another name");

    // Each name that passes is one the player opens.
    for (const fs::path& p : {longest}) {
        modfixture::LoadRun run;
        modfixture::ModLayout mod = Mod();
        EXPECT_EQ(run.Load(modfixture::Build(mod), p.filename().string()), intro::music::kLoadOk);
    }
}

}  // namespace
