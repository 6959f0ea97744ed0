// links: intro_lib pc_lib
// The MOD loader on modules built by the tests (every format, the sample and loop rules, memory
// failures, damaged files) and on the real modules Debian's tecnoballz-data ships.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "intro/music/loader.h"
#include "pc/ultrasound.h"
#include "tests/fixtures/loader_rig.h"
#include "tests/fixtures/mod_builder.h"
#include "tests/support/needs.h"

namespace {

using modfixture::Build;
using modfixture::CardMemoryFromLog;
using modfixture::LoadRun;
using modfixture::Mod;
using modfixture::ModLayout;
using modfixture::Sample;
using modfixture::SampleByte;

// The order list 0, 1, ..., n - 1.
ModLayout WithPatterns(ModLayout s, int n) {
    for (int i = 0; i < n; ++i) s.order[i] = static_cast<uint8_t>(i);
    s.songLength = static_cast<uint8_t>(n);
    return s;
}

// Card memory from `start` on, `n` bytes, as the port log shows it; missing bytes are an error.
std::vector<uint8_t> CardBytes(const std::map<uint32_t, uint8_t>& memory, uint32_t start,
                               uint32_t n) {
    std::vector<uint8_t> out;
    for (uint32_t a = start; a < start + n; ++a) {
        auto it = memory.find(a);
        if (it == memory.end()) {
            ADD_FAILURE() << "card address " << a << " never written";
            return out;
        }
        out.push_back(it->second);
    }
    return out;
}

std::vector<uint8_t> SampleData(int sample, uint32_t n) {
    std::vector<uint8_t> out;
    for (uint32_t i = 0; i < n; ++i) out.push_back(SampleByte(sample, i));
    return out;
}

int OpenDescriptors() {
    int n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
    return n;
}

TEST(Loader, EachFormatTagSetsSamplesChannelsAndScale) {
    struct Case {
        std::string tag;
        int slots, channels, scale;
    };
    const Case cases[] = {
        {"M.K.", 31, 4, 64}, {"FLT4", 31, 4, 64}, {"6CHN", 31, 6, 48},
        {"8CHN", 31, 8, 32}, {"OCTA", 31, 8, 32}, {"", 15, 4, 64},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("tag '" + c.tag + "'");
        ModLayout layout = WithPatterns(Mod(c.tag, c.channels), 2);
        layout.samples = {Sample(100, 10, 20, 40, 0x1D)};
        LoadRun run;
        ASSERT_EQ(run.Load(layout), intro::music::kLoadOk);
        const auto& mod = run.mod;
        EXPECT_EQ(mod.SampleCount, c.slots);
        EXPECT_EQ(mod.ChannelCount, c.channels);
        EXPECT_EQ(mod.VolumeScale, c.scale);
        EXPECT_EQ(mod.SongLength, 2);
        EXPECT_EQ(mod.PatternCount, 2);
        EXPECT_EQ(mod.PatternBytes, 2u * c.channels * 256);
        // The pattern block holds the file's pattern bytes as they stand.
        const std::vector<uint8_t> file = Build(layout);
        const uint32_t at = modfixture::PatternsOffset(layout);
        EXPECT_EQ(run.PatternBlock(),
                  std::vector<uint8_t>(file.begin() + at, file.begin() + at + mod.PatternBytes));
        // Sample 1 follows the patterns and goes to card address 0.
        EXPECT_EQ(mod.SampleStart[1], 0u);
        EXPECT_EQ(mod.SampleLength[1], 200);
        EXPECT_EQ(CardBytes(CardMemoryFromLog(run.log), 0, 200), SampleData(1, 200));
        EXPECT_EQ(mod.SampleFinetune[1], 0x0D);
        EXPECT_EQ(mod.SampleVolume[1], 40);
        // Loop values are words with 31 samples, bytes with 15.
        const int unit = c.slots == 31 ? 2 : 1;
        EXPECT_EQ(mod.LoopStart[1], 10 * unit);
        EXPECT_EQ(mod.LoopLength[1], 20 * unit);
        EXPECT_EQ(run.m->dos().BlocksInUse(), 1u) << "only the pattern block stays";
    }
}

TEST(Loader, UnknownTagIsReadAgainAsFifteenSamples) {
    // A 15-sample module whose bytes at 1080 happen to be pattern data: nothing like a tag.
    ModLayout layout = WithPatterns(Mod(""), 3);
    layout.samples = {Sample(300), Sample(1), Sample(40)};
    LoadRun run;
    ASSERT_EQ(run.Load(layout), intro::music::kLoadOk);
    EXPECT_EQ(run.mod.SampleCount, 15);
    EXPECT_EQ(run.mod.SongLength, 3);
    EXPECT_EQ(run.mod.PatternBytes, 3u * 1024);
    const std::vector<uint8_t> file = Build(layout);
    EXPECT_EQ(run.PatternBlock(),
              std::vector<uint8_t>(file.begin() + 600, file.begin() + 600 + 3072));
    auto memory = CardMemoryFromLog(run.log);
    EXPECT_EQ(CardBytes(memory, 0, 600), SampleData(1, 600));
    EXPECT_EQ(run.mod.SampleStart[3], 601u);
    EXPECT_EQ(CardBytes(memory, 601, 80), SampleData(3, 80));
    for (int s = 16; s <= 31; ++s) EXPECT_EQ(run.mod.SampleLength[s], 0) << s;

    // A 31-sample layout with a tag the loader does not know goes the same way.
    ModLayout odd = WithPatterns(Mod("M!K!"), 1);
    LoadRun oddRun;
    ASSERT_EQ(oddRun.Load(odd), intro::music::kLoadOk);
    EXPECT_EQ(oddRun.mod.SampleCount, 15);
    EXPECT_EQ(oddRun.mod.ChannelCount, 4);
}

TEST(Loader, PatternCountComesFromTheWholeOrderList) {
    for (uint8_t songLength : {2, 4}) {
        ModLayout layout;
        layout.order[0] = 0, layout.order[1] = 1, layout.order[2] = 2, layout.order[3] = 5;
        layout.songLength = songLength;
        LoadRun run;
        ASSERT_EQ(run.Load(layout), intro::music::kLoadOk);
        EXPECT_EQ(run.mod.PatternCount, 6) << "song length " << int{songLength};
        EXPECT_EQ(run.mod.PatternBytes, 6u * 1024);
    }
}

TEST(Loader, EightChannelPatternsOverSixtyFourKilobytesArriveWhole) {
    // 40 patterns of 2048 bytes: the block is 80 KiB and read in pieces.
    ModLayout layout = WithPatterns(Mod("8CHN", 8), 40);
    layout.samples = {Sample(64)};
    LoadRun run;
    ASSERT_EQ(run.Load(layout), intro::music::kLoadOk);
    EXPECT_EQ(run.mod.PatternBytes, 40u * 2048);
    const std::vector<uint8_t> file = Build(layout);
    EXPECT_EQ(run.PatternBlock(),
              std::vector<uint8_t>(file.begin() + 1084, file.begin() + 1084 + 40 * 2048));
    EXPECT_EQ(CardBytes(CardMemoryFromLog(run.log), 0, 128), SampleData(1, 128));
}

TEST(Loader, SamplesOfOneOrTwoWordsAreEmptyAndTakeNoFileBytes) {
    ModLayout layout;
    layout.samples = {Sample(1, 0, 4), Sample(2), Sample(3), Sample(0)};
    LoadRun run;
    ASSERT_EQ(run.Load(layout), intro::music::kLoadOk);
    EXPECT_EQ(run.mod.SampleLength[1], 0);
    EXPECT_EQ(run.mod.SampleLength[2], 0);
    EXPECT_EQ(run.mod.LoopLength[1], 0) << "an empty sample has no loop";
    // Sample 3 is read from where the first data would have begun, and is the first on the card.
    EXPECT_EQ(run.mod.SampleLength[3], 6);
    EXPECT_EQ(run.mod.SampleStart[3], 0u);
    auto memory = CardMemoryFromLog(run.log);
    EXPECT_EQ(memory.size(), 7u);
    EXPECT_EQ(CardBytes(memory, 0, 6), SampleData(3, 6));
}

TEST(Loader, SamplesFollowEachOtherWithTheLastByteRepeated) {
    ModLayout layout;
    layout.samples = {Sample(1000), Sample(10)};
    LoadRun run;
    ASSERT_EQ(run.Load(layout), intro::music::kLoadOk);
    auto memory = CardMemoryFromLog(run.log);
    EXPECT_EQ(CardBytes(memory, 0, 2000), SampleData(1, 2000));
    EXPECT_EQ(memory.at(2000), SampleByte(1, 1999));
    EXPECT_EQ(run.mod.SampleStart[2], 2001u);
    EXPECT_EQ(CardBytes(memory, 2001, 20), SampleData(2, 20));
    EXPECT_EQ(memory.at(2021), SampleByte(2, 19));
    EXPECT_EQ(run.mod.CardWritePosition, 2022u);
    EXPECT_EQ(memory.size(), 2022u);
}

TEST(Loader, LoopsAreCutToTheSample) {
    struct Case {
        std::string tag;
        uint16_t words, loopStart, loopLength;
        uint16_t wantStart, wantLength;
    };
    const Case cases[] = {
        {"M.K.", 1000, 100, 1000, 200, 1800},     // runs past the end: cut there
        {"M.K.", 1000, 0, 1, 0, 2},               // one word stays, and means no loop
        {"M.K.", 1000, 500, 500, 1000, 1000},     // ends exactly at the end
        {"M.K.", 1000, 1000, 10, 2000, 0},        // starts at the end
        {"M.K.", 1000, 0xFFFF, 0xFFFF, 2000, 0},  // far past the end, beyond 16 bits in bytes
        {"", 1000, 100, 2000, 100, 1900},         // 15 samples: bytes
        {"", 1000, 1500, 600, 1500, 500},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tag + " " + std::to_string(c.loopStart) + "+" +
                     std::to_string(c.loopLength));
        ModLayout layout = Mod(c.tag);
        layout.samples = {Sample(c.words, c.loopStart, c.loopLength)};
        LoadRun run;
        ASSERT_EQ(run.Load(layout), intro::music::kLoadOk);
        EXPECT_EQ(run.mod.LoopStart[1], c.wantStart);
        EXPECT_EQ(run.mod.LoopLength[1], c.wantLength);
    }
}

TEST(Loader, PansFollowTheChannelCount) {
    struct Case {
        std::string tag;
        int channels;
        std::vector<uint8_t> pans;
    };
    const Case cases[] = {
        {"M.K.", 4, {6, 8, 8, 6, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7}},
        {"6CHN", 6, {6, 6, 8, 8, 8, 6, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7}},
        {"OCTA", 8, {6, 6, 8, 8, 8, 8, 6, 6, 7, 7, 7, 7, 7, 7, 7, 7}},
    };
    for (const Case& c : cases) {
        LoadRun run;
        ASSERT_EQ(run.Load(Mod(c.tag, c.channels)), intro::music::kLoadOk);
        auto pans = modfixture::PansFromLog(run.log);
        std::vector<uint8_t> got;
        for (const auto& [voice, pan] : pans) got.push_back(pan);
        EXPECT_EQ(pans.size(), 16u);
        EXPECT_EQ(got, c.pans) << c.tag;
    }
}

TEST(Loader, TooLittleDosMemoryGivesStatusThreeWithPansSet) {
    struct Case {
        const char* what;
        uint32_t dosMemoryBytes;
    };
    // 16 KiB holds the 1 KiB pattern block but not the 64 KiB staging block; 512 bytes neither.
    for (Case c : {Case{"no staging block", 16 * 1024}, Case{"no pattern block", 512}}) {
        SCOPED_TRACE(c.what);
        ModLayout layout;
        layout.samples = {Sample(100)};
        LoadRun run(c.dosMemoryBytes);
        const int descriptors = OpenDescriptors();
        EXPECT_EQ(run.Load(layout), intro::music::kLoadNoMemory);
        EXPECT_EQ(run.mod.LoadStatus, intro::music::kLoadNoMemory);
        EXPECT_EQ(modfixture::PansFromLog(run.log).size(), 16u);
        EXPECT_TRUE(CardMemoryFromLog(run.log).empty());
        EXPECT_EQ(run.m->dos().BlocksInUse(), 0u) << "nothing of the failed load is kept";
        EXPECT_EQ(OpenDescriptors(), descriptors) << "the file is closed";
    }
}

TEST(Loader, MissingFileGivesStatusOneAndTouchesNothing) {
    LoadRun run;
    EXPECT_EQ(intro::music::LoadModuleFile(*run.m, run.card, run.mod, "NOPE.MOD"),
              intro::music::kLoadFileNotOpened);
    EXPECT_EQ(run.mod.LoadStatus, intro::music::kLoadFileNotOpened);
    std::vector<pc::PortAccess> log;
    run.m->SetPortLog(&log);
    intro::music::LoadModuleFile(*run.m, run.card, run.mod, "NOPE.MOD");
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(run.m->dos().BlocksInUse(), 0u);
}

TEST(Loader, NamesAreMatchedWithoutCaseAndEndAtANul) {
    LoadRun run;
    modfixture::Write(run.dir.path() / "Vortane.mod", Build(ModLayout{}));
    EXPECT_EQ(intro::music::LoadModuleFile(*run.m, run.card, run.mod, "VORTANE.MOD"),
              intro::music::kLoadOk);
    intro::music::ReleaseModule(*run.m, run.mod);
    EXPECT_EQ(intro::music::LoadModuleFile(*run.m, run.card, run.mod,
                                           std::string_view("VORTANE.MOD\0junk", 16)),
              intro::music::kLoadOk);
}

TEST(Loader, ReleaseReturnsThePatternBlockOnce) {
    LoadRun run;
    ASSERT_EQ(run.Load(WithPatterns(ModLayout{}, 3)), intro::music::kLoadOk);
    EXPECT_EQ(run.m->dos().BlocksInUse(), 1u);
    intro::music::ReleaseModule(*run.m, run.mod);
    EXPECT_EQ(run.m->dos().BlocksInUse(), 0u);
    intro::music::ReleaseModule(*run.m, run.mod);  // a second release finds nothing to free
    EXPECT_EQ(run.m->dos().BlocksInUse(), 0u);
}

TEST(Loader, ANewLoadStartsAfreshAtCardAddressZero) {
    LoadRun run;
    ModLayout first;
    first.samples = {Sample(50, 0, 1, 10), Sample(60), Sample(70, 3, 9)};
    ASSERT_EQ(run.Load(first), intro::music::kLoadOk);
    intro::music::ReleaseModule(*run.m, run.mod);
    ModLayout second = Mod("6CHN", 6);
    second.samples = {Sample(5)};
    ASSERT_EQ(run.Load(second), intro::music::kLoadOk);
    EXPECT_EQ(run.mod.SampleStart[1], 0u);
    EXPECT_EQ(CardBytes(CardMemoryFromLog(run.log), 0, 10), SampleData(1, 10));
    EXPECT_EQ(run.mod.SampleLength[2], 0);
    EXPECT_EQ(run.mod.SampleLength[3], 0);
    EXPECT_EQ(run.mod.LoopLength[3], 0);
    EXPECT_EQ(run.mod.CardWritePosition, 11u);
}

// The emulated card at 220h decodes the same writes: its own memory holds the samples.
TEST(Loader, SamplesReachTheCardsMemory) {
    ModLayout layout;
    layout.samples = {Sample(700), Sample(1), Sample(33)};
    LoadRun run;
    ASSERT_EQ(run.m->ultrasound().basePort(), 0x220);
    ASSERT_EQ(run.Load(layout), intro::music::kLoadOk);
    const pc::Ultrasound& card = run.m->ultrasound();
    std::vector<uint8_t> expected = SampleData(1, 1400);
    expected.push_back(SampleByte(1, 1399));
    for (uint8_t b : SampleData(3, 66)) expected.push_back(b);
    expected.push_back(SampleByte(3, 65));
    std::vector<uint8_t> got;
    for (uint32_t a = 0; a < expected.size() + 4; ++a) got.push_back(card.PeekMemory(a));
    expected.resize(expected.size() + 4, 0);  // nothing written beyond
    EXPECT_EQ(got, expected);
}

// Damaged and hostile files: each loads without reading or writing outside its buffers and
// gives the behaviour noted in its case.
TEST(LoaderBadInput, ASampleCutShortByTheFileEndsWhereItsDataEnds) {
    ModLayout layout;
    layout.samples = {Sample(100), Sample(100, 10, 80)};
    layout.dataBytes = {200, 50};
    LoadRun run;
    ASSERT_EQ(run.Load(layout), intro::music::kLoadOk);
    EXPECT_EQ(run.mod.SampleLength[2], 50);
    EXPECT_EQ(run.mod.LoopStart[2], 20);
    EXPECT_EQ(run.mod.LoopLength[2], 30);
    auto memory = CardMemoryFromLog(run.log);
    EXPECT_EQ(CardBytes(memory, 201, 50), SampleData(2, 50));
    EXPECT_EQ(memory.at(251), SampleByte(2, 49));
    EXPECT_EQ(memory.size(), 252u);
}

TEST(LoaderBadInput, PatternsMissingFromTheFilePlayAsEmptyRows) {
    ModLayout layout = WithPatterns(ModLayout{}, 4);
    layout.samples = {Sample(100)};
    std::vector<uint8_t> file = Build(layout);
    file.resize(1084 + 1500);  // 1.5 of the 4 patterns, no sample data
    LoadRun run;
    // Stale bytes in DOS memory must not show through where the file ended.
    auto junk = run.m->dos().Allocate(1024);
    ASSERT_TRUE(junk);
    std::fill_n(run.m->Ram(*junk * 16u), 16384, 0xEE);
    run.m->dos().Free(*junk);
    ASSERT_EQ(run.Load(file), intro::music::kLoadOk);
    std::vector<uint8_t> block = run.PatternBlock();
    ASSERT_EQ(block.size(), 4096u);
    EXPECT_TRUE(std::equal(block.begin(), block.begin() + 1500, file.begin() + 1084));
    EXPECT_TRUE(std::all_of(block.begin() + 1500, block.end(), [](uint8_t b) { return b == 0; }));
    EXPECT_EQ(run.mod.SampleLength[1], 0);
    EXPECT_TRUE(CardMemoryFromLog(run.log).empty());
}

TEST(LoaderBadInput, ShortAndEmptyFilesLoadAsSilence) {
    for (size_t size : {size_t{0}, size_t{10}, size_t{599}, size_t{1083}}) {
        SCOPED_TRACE(size);
        ModLayout layout = WithPatterns(ModLayout{}, 2);
        layout.samples = {Sample(100)};
        std::vector<uint8_t> file = Build(layout);
        file.resize(size);
        LoadRun run;
        ASSERT_EQ(run.Load(file), intro::music::kLoadOk);
        // Without its tag the file reads as 15 samples; nothing after it holds sample data.
        EXPECT_EQ(run.mod.SampleCount, 15);
        EXPECT_LE(run.mod.SongLength, 128);
        EXPECT_GE(run.mod.PatternCount, 1);
        for (int s = 1; s <= 31; ++s) EXPECT_EQ(run.mod.SampleLength[s], 0) << s;
    }
}

TEST(LoaderBadInput, ASongLengthAboveTheOrderListIsCut) {
    ModLayout layout;
    layout.songLength = 200;
    LoadRun run;
    ASSERT_EQ(run.Load(layout), intro::music::kLoadOk);
    EXPECT_EQ(run.mod.SongLength, 128);
}

TEST(LoaderBadInput, OrderEntriesPastThePatternsInTheFile) {
    // Entry 255 asks for 256 patterns; the file holds one. 4 channels: 256 KiB fits in DOS
    // memory, and the missing patterns are empty.
    ModLayout layout;
    layout.order[0] = 0, layout.order[1] = 255;
    layout.songLength = 2;
    layout.patternsInFile = 1;
    layout.samples = {Sample(8)};
    LoadRun run;
    ASSERT_EQ(run.Load(layout), intro::music::kLoadOk);
    EXPECT_EQ(run.mod.PatternCount, 256);
    std::vector<uint8_t> block = run.PatternBlock();
    ASSERT_EQ(block.size(), 256u * 1024);
    // Pattern 0 and then the sample's 16 bytes come from the file; the rest is empty.
    const std::vector<uint8_t> file = Build(layout);
    EXPECT_TRUE(std::equal(file.begin() + 1084, file.end(), block.begin()));
    EXPECT_TRUE(std::all_of(block.begin() + (file.size() - 1084), block.end(),
                            [](uint8_t b) { return b == 0; }));
    // 8 channels: 512 KiB does not fit beside the staging block.
    ModLayout wide = layout;
    wide.tag = "8CHN", wide.channels = 8;
    LoadRun wideRun;
    EXPECT_EQ(wideRun.Load(wide), intro::music::kLoadNoMemory);
    EXPECT_EQ(wideRun.m->dos().BlocksInUse(), 0u);
}

TEST(LoaderBadInput, ASampleAboveSixtyFourKilobytesIsCutAndTheRestSkipped) {
    ModLayout layout;
    layout.samples = {Sample(0xFFFF, 0x7000, 0x2000), Sample(20)};
    LoadRun run;
    ASSERT_EQ(run.Load(layout), intro::music::kLoadOk);
    EXPECT_EQ(run.mod.SampleLength[1], intro::music::kMaxSampleBytes);
    EXPECT_EQ(run.mod.LoopStart[1], 0xE000);
    EXPECT_EQ(run.mod.LoopLength[1], intro::music::kMaxSampleBytes - 0xE000);
    auto memory = CardMemoryFromLog(run.log);
    EXPECT_EQ(CardBytes(memory, 0, 65534), SampleData(1, 65534));
    EXPECT_EQ(memory.at(65534), SampleByte(1, 65533));
    // Sample 2 comes from its own place in the file, 131070 bytes after sample 1's start.
    EXPECT_EQ(run.mod.SampleStart[2], 65535u);
    EXPECT_EQ(CardBytes(memory, 65535, 40), SampleData(2, 40));
}

// The real modules of Debian's tecnoballz-data: every one loads, with the channel and pattern
// counts its header gives, and its sample data in card memory.
TEST(LoaderRealModules, TecnoballzModulesLoad) {
    const std::filesystem::path dir = "/usr/share/games/tecnoballz/musics";
    std::vector<std::filesystem::path> files;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(dir, ec)) {
        if (e.path().extension() == ".mod") files.push_back(e.path());
    }
    VORTANE_NEEDS(!files.empty(), "tecnoballz-data's modules in " << dir);
    std::sort(files.begin(), files.end());
    int tagless = 0;
    for (const auto& path : files) {
        SCOPED_TRACE(path.filename().string());
        std::ifstream in(path, std::ios::binary);
        std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), {});
        ASSERT_GT(file.size(), 1084u);
        const std::string tag(file.begin() + 1080, file.begin() + 1084);
        int channels = tag == "6CHN" ? 6 : (tag == "8CHN" || tag == "OCTA") ? 8 : 4;
        const bool known = tag == "M.K." || tag == "FLT4" || channels != 4;
        tagless += !known;
        const size_t orderAt = known ? 952 : 472;
        const int patterns =
            1 + *std::max_element(file.begin() + orderAt, file.begin() + orderAt + 128);

        LoadRun run;
        const uint8_t status = run.Load(file, path.filename().string());
        ASSERT_EQ(status, intro::music::kLoadOk);
        EXPECT_EQ(run.mod.SampleCount, known ? 31 : 15);
        EXPECT_EQ(run.mod.ChannelCount, channels);
        EXPECT_EQ(run.mod.PatternCount, patterns);
        // Sample data as in the file, one sample after the other.
        const size_t dataAt = (known ? 1084 : 600) + static_cast<size_t>(patterns) * channels * 256;
        size_t fileAt = dataAt;
        uint32_t total = 0;
        auto memory = CardMemoryFromLog(run.log);
        for (int s = 1; s <= run.mod.SampleCount; ++s) {
            const uint32_t n = run.mod.SampleLength[s];
            if (n == 0) continue;
            ASSERT_LE(fileAt + n, file.size());
            const uint32_t start = run.mod.SampleStart[s];
            EXPECT_EQ(memory.at(start), file[fileAt]) << "sample " << s;
            EXPECT_EQ(memory.at(start + n - 1), file[fileAt + n - 1]) << "sample " << s;
            fileAt += n;
            total += n + 1;
        }
        EXPECT_EQ(run.mod.CardWritePosition, total);
        // The tagless one is no MOD at all: its order list asks for more patterns than the file
        // holds, so it loads as silence. The others all carry samples.
        if (known) {
            EXPECT_GT(total, 0u);
        }
    }
    EXPECT_EQ(files.size(), 15u);
    EXPECT_EQ(tagless, 1);
}

// A sample of exactly 65,534 bytes (32,767 words) is loaded whole; one word more is cut to that
// and its last two bytes skipped: either way the next sample comes from its own place.
TEST(LoaderBadInput, ASampleOfExactlySixtyFourKilobytesLessTwoIsLoadedWhole) {
    for (const uint16_t words : {uint16_t{32767}, uint16_t{32768}}) {
        SCOPED_TRACE(words);
        ModLayout layout;
        layout.samples = {Sample(words), Sample(20)};
        LoadRun run;
        ASSERT_EQ(run.Load(layout), intro::music::kLoadOk);
        EXPECT_EQ(run.mod.SampleLength[1], 65534u);
        auto memory = CardMemoryFromLog(run.log);
        EXPECT_EQ(CardBytes(memory, 0, 65534), SampleData(1, 65534));
        EXPECT_EQ(run.mod.SampleStart[2], 65535u);
        EXPECT_EQ(run.mod.SampleLength[2], 40u);
        EXPECT_EQ(CardBytes(memory, 65535, 40), SampleData(2, 40));
    }
}

}  // namespace
