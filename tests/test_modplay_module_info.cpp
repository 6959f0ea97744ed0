// links: modplay_lib host_lib intro_lib reader_lib pc_lib z
// What modplay shows about a module: the header as read, and the start screen's sample list in
// columns that fit the terminal.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "host/modplay/module_info.h"
#include "tests/fixtures/mod_builder.h"
#include "tests/support/lines.h"

namespace {

using modfixture::Mod;
using modfixture::Sample;

using testing_support::Lines;

// Builds small modules in memory, hands their bytes to ReadModuleInfo and checks the fields it
// returns, then the text that the Format functions make from them. ReadModuleInfo gives an
// optional result, so the tests assert that it holds a value before they use it. The layout is
// changed before Build when the builder has a field for it, and the built bytes are patched when a
// raw title or name is wanted. Durations are formatted from plain seconds and need no module.
TEST(ModplayModuleInfo, ReadsTheHeaderOfEachFormat) {
    struct Case {
        std::string tag;
        int channels, slots;
        uint32_t loopUnit;  // bytes per stored loop unit
    };
    for (const Case& c : {Case{"M.K.", 4, 31, 2}, Case{"6CHN", 6, 31, 2}, Case{"OCTA", 8, 31, 2},
                          Case{"", 4, 15, 1}}) {
        modfixture::ModLayout m = Mod(c.tag, c.channels);
        m.songLength = 3;
        m.order[0] = 0, m.order[1] = 2, m.order[2] = 1;
        // The arguments are length, loop start, loop length, volume and finetune, with the length
        // in words: 100 is read back as 200 bytes.
        m.samples = {Sample(100, 10, 40, 48, 15), Sample(0), Sample(1), Sample(8, 0, 1, 64, 7)};
        const auto info = modplay::ReadModuleInfo(modfixture::Build(m));
        ASSERT_TRUE(info) << c.tag;
        EXPECT_EQ(info->title, "test module");
        EXPECT_EQ(info->tag, c.tag);
        EXPECT_EQ(info->channels, c.channels);
        EXPECT_EQ(info->sampleSlots, c.slots);
        EXPECT_EQ(info->songLength, 3);
        // The count is the highest pattern number in the order plus one: 0, 2, 1 gives 3.
        EXPECT_EQ(info->patterns, 3);
        // Every slot the builder named is listed (the builder names each sample it is given).
        ASSERT_EQ(info->samples.size(), 4u) << c.tag;
        const modplay::SampleInfo& s = info->samples[0];
        EXPECT_EQ(s.number, 1);
        EXPECT_EQ(s.name, "a");
        EXPECT_EQ(s.length, 200u);
        EXPECT_EQ(s.loopStart, 10 * c.loopUnit);
        EXPECT_EQ(s.loopLength, 40 * c.loopUnit);
        EXPECT_TRUE(s.looped());
        EXPECT_EQ(s.volume, 48);
        // Finetune is a signed four-bit value, so a stored 15 reads as 15 - 16 = -1, while 7 stays
        // 7.
        EXPECT_EQ(s.finetune, -1);
        EXPECT_EQ(info->samples[3].finetune, 7);
        // A stored loop length of 1 means no loop.
        EXPECT_FALSE(info->samples[3].looped());
    }
}

TEST(ModplayModuleInfo, NamesAreCleanedAndEmptySlotsLeftOut) {
    std::vector<uint8_t> b = modfixture::Build(Mod());
    const char title[] = "song\x01\x7f  ";
    // The new title is shorter than the 20-byte field, so the rest is zeroed first.
    std::fill(b.begin(), b.begin() + 20, 0);
    std::copy(title, title + sizeof title - 1, b.begin());
    b[20 + 30 * 4] = 'x';  // slot 5: a name only, as modules carry messages in sample names
    const auto info = modplay::ReadModuleInfo(b);
    ASSERT_TRUE(info);
    // Both control bytes become dots and the trailing spaces are dropped.
    EXPECT_EQ(info->title, "song..");
    ASSERT_EQ(info->samples.size(), 1u);
    EXPECT_EQ(info->samples[0].number, 5);
    // Slot 5's name starts at byte 20 + 30 * 4 = 140, after the title and four 30-byte sample
    // headers.
    EXPECT_EQ(info->samples[0].name, "x");
}

TEST(ModplayModuleInfo, TooShortForAHeader) {
    // The 15-sample header takes 20 + 15 * 30 + 2 + 128 = 600 bytes; one less cuts its order table
    // short.
    EXPECT_FALSE(modplay::ReadModuleInfo(std::vector<uint8_t>(599)));
    EXPECT_TRUE(modplay::ReadModuleInfo(std::vector<uint8_t>(600)));
}

TEST(ModplayModuleInfo, SampleListFitsTheWidth) {
    modfixture::ModLayout m = Mod();
    for (int i = 0; i < 31; ++i) m.samples.push_back(Sample(static_cast<uint16_t>(1000 + i)));
    const auto info = modplay::ReadModuleInfo(modfixture::Build(m));
    ASSERT_TRUE(info);
    struct Case {
        int width;
        size_t columns;
    };
    for (const Case& c :
         {Case{40, 1}, Case{80, 1}, Case{108, 1}, Case{109, 2}, Case{200, 3}, Case{400, 7}}) {
        const std::vector<std::string> lines = Lines(modplay::FormatSampleList(*info, c.width));
        // Division rounded up: 31 samples in 2 columns need 16 rows, in 7 columns 5. The heading
        // adds one more line.
        const size_t rows = (31 + c.columns - 1) / c.columns;
        ASSERT_EQ(lines.size(), 1 + rows) << "width " << c.width;
        for (const std::string& l : lines) {
            EXPECT_LE(l.size(), static_cast<size_t>(c.width)) << "width " << c.width << ": " << l;
        }
        // Numbers run down each column: the first row holds 1, 1 + rows, 1 + 2 rows, ...
        std::istringstream first(lines[1]);
        std::vector<int> numbers;
        for (std::string word; first >> word;) {
            // The length and digit tests come first so that stoi is not run on names. For 2
            // columns the numbers sought are 1 and 17.
            if (word.size() <= 2 && std::isdigit(static_cast<unsigned char>(word[0])) &&
                numbers.size() < c.columns &&
                std::stoi(word) == 1 + static_cast<int>(numbers.size() * rows)) {
                numbers.push_back(std::stoi(word));
            }
        }
        EXPECT_EQ(numbers.size(), c.columns) << "width " << c.width << ": " << lines[1];
    }
}

TEST(ModplayModuleInfo, StartScreenSaysWhatPlays) {
    modfixture::ModLayout m = Mod("8CHN", 8);
    m.songLength = 5;
    // Shown in bytes as length 600 and loop 40+200; finetune 9 becomes 9 - 16 = -7.
    m.samples = {Sample(300, 20, 100, 40, 9)};
    const auto info = modplay::ReadModuleInfo(modfixture::Build(m));
    ASSERT_TRUE(info);
    const std::string screen = modplay::FormatModuleInfo(*info, 192.5, 80);
    for (const char* part : {"test module", "8CHN", "8 channels", "5 positions", "3:12", " a ",
                             "600", "40+200", "40", "-7"}) {
        EXPECT_NE(screen.find(part), std::string::npos) << part << " in\n" << screen;
    }
    EXPECT_NE(modplay::FormatModuleInfo(*info, std::nullopt, 80).find("?"), std::string::npos);
}

TEST(ModplayModuleInfo, Durations) {
    EXPECT_EQ(modplay::FormatDuration(0.0), "0:00");
    // Fractions of a second are cut off, not rounded.
    EXPECT_EQ(modplay::FormatDuration(65.9), "1:05");
    EXPECT_EQ(modplay::FormatDuration(3725.0), "1:02:05");
    EXPECT_EQ(modplay::FormatDuration(std::nullopt), "?");
    EXPECT_EQ(modplay::FormatDuration(-1.0), "?");
}

}  // namespace
