// links: pc_lib
// The DOS services: files by name or held in memory, the memory arena, standard output.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include "pc/bios.h"
#include "pc/dos.h"
#include "pc/machine.h"
#include "tests/support/recording_host.h"

namespace {

using pc::Machine;

TEST(Dos, OpensFilesWithoutRegardToCaseAndRefusesPaths) {
    auto dir = std::filesystem::temp_directory_path() / "vortane-dos-test";
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "Vortane.Mod") << "hello";
    pc::Config c;
    c.directory = dir;
    Machine m(c);
    int h = m.dos().Open("VORTANE.MOD");
    ASSERT_GE(h, 0);
    uint8_t buf[8] = {};
    EXPECT_EQ(m.dos().Read(h, buf, 8), 5u);
    EXPECT_EQ(m.dos().Seek(h, 1, 0), 1);
    EXPECT_EQ(m.dos().Read(h, buf, 2), 2u);
    EXPECT_EQ(buf[0], 'e');
    m.dos().Close(h);
    EXPECT_EQ(m.dos().Open("missing.mod"), -1);
    EXPECT_EQ(m.dos().Open("../vortane-dos-test/Vortane.Mod"), -1);
    EXPECT_EQ(m.dos().Open("/etc/passwd"), -1);
}

// A file the host holds in memory opens by its name in any case and reads and seeks as a host
// file does; other names still go to the host directory, which here has none of them.
TEST(Dos, OpensFilesHeldInMemory) {
    static const char kContents[] = "M.K. module";
    pc::Config c;
    c.directory = "/nonexistent-vortane-dir";
    c.memoryFiles["VORTANE.MOD"] = std::string_view(kContents, sizeof kContents - 1);
    Machine m(c);
    const int h = m.dos().Open("vortane.mod");
    ASSERT_GE(h, 0);
    uint8_t buf[16] = {};
    EXPECT_EQ(m.dos().Seek(h, 0, 2), 11);
    EXPECT_EQ(m.dos().Seek(h, 5, 0), 5);
    EXPECT_EQ(m.dos().Read(h, buf, 16), 6u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 6), "module");
    m.dos().Close(h);
    EXPECT_EQ(m.dos().Open("VORTANE.MO"), -1);
    EXPECT_EQ(m.dos().Open("OTHER.MOD"), -1);
}

TEST(Dos, MemoryArenaAllocatesFirstFitAndFails) {
    pc::Config c;
    c.dosMemoryBytes = 64 * 1024;
    Machine m(c);
    auto a = m.dos().Allocate(1024);
    auto b = m.dos().Allocate(2048);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(*b, *a + 1024);
    uint32_t largest = 0;
    EXPECT_FALSE(m.dos().Allocate(2048, &largest));
    EXPECT_EQ(largest, 1024u);
    EXPECT_TRUE(m.dos().Free(*a));
    EXPECT_FALSE(m.dos().Free(*a));
    auto again = m.dos().Allocate(512);
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, *a);
}

TEST(Dos, StandardOutputGoesToScreenAndHost) {
    pc::Config c;
    c.stdoutToHost = true;
    Machine m(c);
    testing_support::RecordingHost host;
    m.SetHost(&host);
    m.dos().WriteLine("Hi");
    m.dos().WriteLine("there");
    EXPECT_EQ(host.output, "Hi\r\nthere\r\n");
    EXPECT_EQ(m.Peek(pc::kTextMemory), 'H');
    EXPECT_EQ(m.Peek(pc::kTextMemory + 160), 't');
    EXPECT_EQ(m.bios().cursorRow(), 2);
    EXPECT_EQ(m.bios().cursorColumn(), 0);
}

// The arena gives out its last paragraph and refuses one more; a freed gap takes a block of its
// size exactly and refuses one paragraph more.
TEST(Dos, MemoryArenaFillsToItsLastParagraph) {
    pc::Config c;
    c.dosMemoryBytes = 64 * 1024;  // 4096 paragraphs
    Machine m(c);
    uint32_t largest = 0;
    EXPECT_FALSE(m.dos().Allocate(4097, &largest));
    EXPECT_EQ(largest, 4096u);
    auto whole = m.dos().Allocate(4096);
    ASSERT_TRUE(whole);
    EXPECT_EQ(m.dos().LargestFreeBlock(), 0u);
    EXPECT_FALSE(m.dos().Allocate(1, &largest));
    EXPECT_EQ(largest, 0u);
    ASSERT_TRUE(m.dos().Free(*whole));

    auto a = m.dos().Allocate(1024);
    auto b = m.dos().Allocate(3072);  // to the arena's end
    ASSERT_TRUE(a && b);
    EXPECT_EQ(*b, *a + 1024);
    EXPECT_FALSE(m.dos().Allocate(1, &largest));
    EXPECT_EQ(largest, 0u);
    ASSERT_TRUE(m.dos().Free(*a));
    EXPECT_FALSE(m.dos().Allocate(1025, &largest));
    EXPECT_EQ(largest, 1024u);
    auto again = m.dos().Allocate(1024);
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, *a);
    EXPECT_EQ(m.dos().LargestFreeBlock(), 0u);
}

}  // namespace
