// links: modplay_lib host_lib intro_lib reader_lib pc_lib z
// modplay's outputs before and while they are written: one refused in a line before anything
// runs when it is a module or another output's file (links followed), a WAV refused on a fifo, a
// trace fifo without a reader refused at once, and stems that meet a full disk removed with the
// reason said.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "host/modplay/command_line.h"
#include "host/modplay/modplay_run.h"
#include "host/modplay/output_paths.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using testing_support::TempDir;

const char* const kModule = VORTANE_SOURCE_DIR "/intro/music/VORTANE.MOD";

// A folder with x.mod (a copy of the intro's module), a link to it, a link to a file not made
// yet and a fifo, the test's current directory while it lives.
struct Folder {
    TempDir dir;
    fs::path was = fs::current_path();
    Folder() {
        fs::copy_file(kModule, dir.path() / "x.mod");
        fs::create_symlink("x.mod", dir.path() / "link.mod");
        fs::create_symlink("t.wav", dir.path() / "dangling");
        fs::create_directory(dir.path() / "sub");
        fs::create_symlink("../x.mod", dir.path() / "sub" / "up.mod");
        mkfifo((dir.path() / "f.wav").c_str(), 0644);
        fs::current_path(dir.path());
    }
    ~Folder() { fs::current_path(was); }
};

std::string Clash(const std::vector<std::string>& args) {
    const auto p = modplay::ParseCommandLine(args);
    EXPECT_EQ(p.error, "");
    return modplay::WhyOutputsClash(p.line);
}

TEST(ModplayOutputs, AnOutputOnAModuleOrOnAnotherOutputIsRefused) {
    Folder f;
    struct Case {
        std::vector<std::string> args;
        const char* says;  // empty: accepted
    };
    const Case cases[] = {
        {{"--wav", "x.mod", "x.mod"}, "--wav x.mod is the module x.mod"},
        {{"--wav", "link.mod", "x.mod"}, "--wav link.mod is the module x.mod"},
        {{"--wav", "x.mod", "link.mod"}, "--wav x.mod is the module link.mod"},
        {{"--wav", "sub/up.mod", "x.mod"}, "is the module"},
        {{"--wav", "sub/../x.mod", "x.mod"}, "is the module"},
        {{"--trace", "x.mod", "x.mod"}, "--trace x.mod is the module"},
        {{"--trace", "t.wav", "--wav", "t.wav", "x.mod"}, "are one file"},
        {{"--trace", "./t.wav", "--wav", "t.wav", "x.mod"}, "are one file"},
        {{"--wav", "dangling", "--trace", "t.wav", "x.mod"}, "are one file"},
        {{"--stems", "st", "--wav", "st/voice-00.wav", "x.mod"}, "are one file"},
        {{"--stems", "st", "--trace", "st/voice-31.wav", "x.mod"}, "are one file"},
        {{"--stems", ".", "link.mod"}, ""},  // voice-NN.wav names no module here
        {{"--out", ".", "x.mod"}, ""},       // x.wav beside x.mod
        {{"--out", "sub", "--trace", "sub/x.wav", "x.mod"}, "are one file"},
        {{"--wav", "f.wav", "x.mod"}, "is a fifo"},
        {{"--wav", "t.wav", "--trace", "u.txt", "--stems", "st", "x.mod"}, ""},
    };
    for (const Case& c : cases) {
        const std::string says = Clash(c.args);
        if (*c.says == '\0') {
            EXPECT_EQ(says, "") << ::testing::PrintToString(c.args);
        } else {
            EXPECT_NE(says.find(c.says), std::string::npos)
                << ::testing::PrintToString(c.args) << " said: " << says;
        }
    }
    // Nothing was written on the way.
    EXPECT_FALSE(fs::exists("t.wav"));
    EXPECT_FALSE(fs::exists("st"));
    EXPECT_EQ(fs::file_size("x.mod"), fs::file_size(kModule));
}

TEST(ModplayOutputs, ATraceFifoWithoutAReaderIsRefusedAtOnce) {
    Folder f;
    modplay::Options o;
    o.module = "x.mod";
    o.trace = "f.wav";
    o.seconds = 1;
    const auto start = std::chrono::steady_clock::now();
    const modplay::Result r = modplay::Run(o);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.error.find("a fifo with no reader"), std::string::npos) << r.error;
}

// The disk fills while the stems are written (a file size limit stands in for it): the run
// stops with the reason, and no stem is left, rather than some empty and some cut short.
TEST(ModplayOutputs, StemsThatMeetAFullDiskAreRemovedWithTheReason) {
    Folder f;
    const std::string command = "trap '' XFSZ; ulimit -f 400; exec " VORTANE_BINARY_DIR
                                "/modplay --stems st --seconds 30 x.mod 2> err.txt";
    const int status = std::system(("bash -c \"" + command + "\"").c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    std::ifstream in("err.txt");
    const std::string err{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    EXPECT_NE(err.find("File too large"), std::string::npos) << err;
    EXPECT_NE(err.find("removed"), std::string::npos) << err;
    ASSERT_TRUE(fs::is_directory("st"));
    EXPECT_TRUE(fs::is_empty("st"));
}

}  // namespace
