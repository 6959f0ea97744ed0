// links: modplay_lib host_lib intro_lib reader_lib pc_lib z
// modplay's choices: the command line, the order of the files, and what the output options do
// to the card's sound.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "host/modplay/command_line.h"
#include "host/modplay/output_shape.h"
#include "host/modplay/playlist.h"

namespace {

using modplay::ParseCommandLine;

// Checks three separate pieces of modplay. ParseCommandLine turns arguments into a result with an
// error text and the parsed line, where an empty error means the line was accepted. Playlist holds
// the files in given or shuffled order and a position that may stand one past the last file.
// OutputShape changes interleaved stereo samples in place, by width first and gain besides, and
// must leave them untouched at its defaults.
TEST(ModplayCommandLine, OptionsSetWhatTheySay) {
    // Stereo is given in percent and kept as a fraction, so 25 becomes 0.25. The -6 after --gain
    // is taken as its value despite the dash, and after -- even -b.mod is a file name.
    const auto p = ParseCommandLine({"--rate", "48000", "--stereo", "25", "--gain", "-6", "--loops",
                                     "3", "--seconds", "2.5", "--loop", "--shuffle", "--force",
                                     "--quiet", "a.mod", "--", "-b.mod"});
    ASSERT_EQ(p.error, "");
    const modplay::CommandLine& c = p.line;
    EXPECT_EQ(c.rate, 48000);
    EXPECT_DOUBLE_EQ(c.stereo, 0.25);
    EXPECT_DOUBLE_EQ(c.gainDb, -6);
    EXPECT_EQ(c.loops, 3);
    EXPECT_DOUBLE_EQ(c.seconds, 2.5);
    EXPECT_TRUE(c.loop && c.shuffle && c.force && c.quiet);
    EXPECT_EQ(c.modules, (std::vector<std::filesystem::path>{"a.mod", "-b.mod"}));
    EXPECT_FALSE(c.headless());
    // The word card is stored as rate 0, which no accepted number can produce.
    EXPECT_EQ(ParseCommandLine({"--rate", "card", "x.mod"}).line.rate, 0);
    EXPECT_DOUBLE_EQ(ParseCommandLine({"--gain", "-12", "x.mod"}).line.gainDb, -12);
    // The defaults: the card's own sound at 44,100 Hz, the song once.
    const auto d = ParseCommandLine({"x.mod"}).line;
    EXPECT_EQ(d.rate, 44100);
    EXPECT_EQ(d.stereo, 1.0);
    EXPECT_EQ(d.gainDb, 0.0);
    EXPECT_EQ(d.loops, 1);
    // Since --seconds 0 is refused, a stored 0 can only mean that the option was not given.
    EXPECT_EQ(d.seconds, 0);
    EXPECT_TRUE(ParseCommandLine({"--out", "d", "x.mod"}).line.headless());
}

TEST(ModplayCommandLine, BadLinesSayWhatIsWrong) {
    struct Case {
        std::vector<std::string> args;
        const char* says;
    };
    // Each text is a fragment that the error must contain, so the rest of the wording may change.
    // With --wav followed by --out, the second option must not be swallowed as a file name.
    const std::vector<Case> cases = {
        {{}, "no module"},
        {{"--bogus", "x.mod"}, "unknown option --bogus"},
        {{"x.mod", "--wav"}, "--wav needs a value"},
        {{"--wav", "--out", "d", "a.mod"}, "--wav needs a value"},
        // The bound on --seconds is in the message: beyond it emulated time would overflow.
        {{"--seconds", "1e7", "x.mod"}, "at most 1000000"},
        {{"--seconds", "inf", "x.mod"}, "at most 1000000"},
        {{"--seconds", "0", "x.mod"}, "above 0"},
        {{"--seconds", "2s", "x.mod"}, "not '2s'"},
        {{"--loops", "0", "x.mod"}, "--loops"},
        {{"--loops", "1.5", "x.mod"}, "--loops"},
        {{"--rate", "1000", "x.mod"}, "--rate"},
        {{"--rate", "44100.5", "x.mod"}, "--rate"},
        {{"--stereo", "101", "x.mod"}, "--stereo"},
        {{"--stereo", "-1", "x.mod"}, "--stereo"},
        {{"--gain", "30", "x.mod"}, "--gain"},
        {{"--gain", "nan", "x.mod"}, "--gain"},
        {{"--wav", "o.wav", "a.mod", "b.mod"}, "--out DIR"},
        {{"--wav", "o.wav", "--out", "d", "a.mod"}, "give one"},
        {{"--trace", "t.txt", "a.mod", "b.mod"}, "one module"},
    };
    for (const Case& c : cases) {
        const std::string error = ParseCommandLine(c.args).error;
        EXPECT_NE(error.find(c.says), std::string::npos)
            << "args " << ::testing::PrintToString(c.args) << " said: " << error;
    }
}

TEST(ModplayCommandLine, UsageListsEveryOption) {
    const std::string u = modplay::Usage();
    for (const char* o :
         {"--wav", "--out", "--trace", "--seconds", "--loops", "--loop", "--shuffle", "--info",
          "--rate", "--stereo", "--gain", "--force", "--quiet", "--help"}) {
        // The spaces around the name make the match exact: without the trailing one, --loops would
        // also satisfy the search for --loop.
        EXPECT_NE(u.find(std::string("  ") + o + " "), std::string::npos) << o;
        // The 1 serves as a value or, after a plain switch, as a module name. Other errors are
        // fine here, such as --rate 1 being out of range; the parser just has to know the option.
        EXPECT_EQ(ParseCommandLine({o, "1", "x.mod"}).error.find("unknown"), std::string::npos)
            << o;
    }
    EXPECT_TRUE(ParseCommandLine({"-h"}).line.help);
}

TEST(ModplayPlaylist, NextAndPreviousWalkTheFiles) {
    modplay::Playlist list({"a", "b", "c"}, false, 0);
    EXPECT_EQ(list.current(), "a");
    list.Previous();  // the first stays the first
    EXPECT_EQ(list.current(), "a");
    list.Next();
    list.Next();
    EXPECT_EQ(list.current(), "c");
    list.Previous();
    EXPECT_EQ(list.current(), "b");
    list.Next();
    list.Next();
    EXPECT_TRUE(list.done());
    // Next at the end must not move the position any further, or the Previous below would not come
    // back to index 2.
    list.Next();
    EXPECT_TRUE(list.done());
    list.Previous();  // back from the end: the last file
    ASSERT_EQ(list.index(), 2u);
    EXPECT_EQ(list.current(), "c");
}

TEST(ModplayPlaylist, ShuffleKeepsEveryFileOnceAndDependsOnTheSeed) {
    std::vector<std::filesystem::path> files;
    for (int i = 0; i < 20; ++i) files.push_back(std::to_string(i));
    std::vector<std::vector<std::filesystem::path>> orders;
    // Seed 1 comes twice to show that the same seed gives the same order, and seed 2 to show that
    // another gives a different one.
    for (uint64_t seed : {1, 2, 1}) {
        modplay::Playlist list(files, true, seed);
        std::vector<std::filesystem::path> order = list.files();
        EXPECT_NE(order, files) << "seed " << seed;
        std::vector<std::filesystem::path> sorted = order;
        std::sort(sorted.begin(), sorted.end());
        std::vector<std::filesystem::path> want = files;
        // The wanted list is sorted too because paths compare as text: 10 comes before 2, so the
        // numeric order of files is not the sorted one.
        std::sort(want.begin(), want.end());
        EXPECT_EQ(sorted, want) << "seed " << seed;
        orders.push_back(order);
    }
    EXPECT_NE(orders[0], orders[1]);
    EXPECT_EQ(orders[0], orders[2]);
    // Without shuffle the seed has no effect on the order.
    EXPECT_EQ(modplay::Playlist(files, false, 7).files(), files);
}

TEST(ModplayOutputShape, StereoWidthAndGain) {
    // Three left and right pairs: one with differing sides, one with equal sides, which width must
    // not change, and one at full scale.
    const std::vector<float> in = {0.5f, -0.25f, 0.1f, 0.1f, -1.0f, 0.0f};
    struct Case {
        double stereo, gainDb;
        std::vector<float> want;
    };
    // Width scales each side's distance from the mean. For 0.5 and -0.25 the mean is 0.125 and the
    // distance 0.375, so width 0.5 gives 0.125 + 0.1875 = 0.3125 and 0.125 - 0.1875 = -0.0625.
    // Gain multiplies by 10^(dB/20); the doubled -1.0 stays -2.0, so nothing is clipped at this
    // stage.
    const std::vector<Case> cases = {
        {0.0, 0.0, {0.125f, 0.125f, 0.1f, 0.1f, -0.5f, -0.5f}},       // mono: both the mean
        {0.5, 0.0, {0.3125f, -0.0625f, 0.1f, 0.1f, -0.75f, -0.25f}},  // half the difference
        {1.0, -20.0, {0.05f, -0.025f, 0.01f, 0.01f, -0.1f, 0.0f}},    // a tenth
        {1.0, 6.0206, {1.0f, -0.5f, 0.2f, 0.2f, -2.0f, 0.0f}},        // twice
    };
    for (const Case& c : cases) {
        std::vector<float> s = in;
        // Apply counts stereo frames, not floats, hence half the size. It overwrites its input, so
        // each case starts from a fresh copy.
        modplay::OutputShape{c.stereo, c.gainDb}.Apply(s.data(), s.size() / 2);
        for (size_t i = 0; i < s.size(); ++i) {
            EXPECT_NEAR(s[i], c.want[i], 1e-5)
                << "stereo " << c.stereo << " gain " << c.gainDb << " sample " << i;
        }
    }
}

// The default leaves the card's output alone to the last bit, so the default WAV is what it was.
TEST(ModplayOutputShape, TheDefaultTouchesNothing) {
    const modplay::OutputShape shape;
    EXPECT_TRUE(shape.identity());
    std::vector<float> s = {0.3f, 0.7f, 1e-30f, -0.123456789f};
    const std::vector<float> before = s;
    shape.Apply(s.data(), 2);
    // Comparing bytes catches a change in the last bit, which a comparison with a tolerance would
    // let through.
    EXPECT_EQ(0, std::memcmp(s.data(), before.data(), s.size() * sizeof(float)));
    // Either setting off its default is enough to end the identity.
    EXPECT_FALSE((modplay::OutputShape{0.99, 0.0}.identity()));
    EXPECT_FALSE((modplay::OutputShape{1.0, 0.1}.identity()));
}

}  // namespace
