// links: host_live_lib host_lib intro_lib reader_lib pc_lib
// Where the intro looks for its module: the chosen directory alone, else the current one, else
// beside the executable, and what it says when none holds it.
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "host/session/intro_directory.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

using testing_support::TempDir;

// Opening the stream creates the file but not its folder, and a failed open goes unreported here,
// so the parent must already exist.
void Touch(const fs::path& p) {
    std::ofstream(p) << "M.K.";
}

TEST(IntroDirectory, CurrentThenBesideTheExecutableElseSaysWhereItLooked) {
    TempDir root;
    const fs::path here = root.path() / "here", exe = root.path() / "bin",
                   chosen = root.path() / "chosen";
    for (const auto& d : {here, exe, chosen}) fs::create_directories(d);
    const std::string tail = ": the intro runs without music";
    struct Case {
        const char* what;
        // A path ending in a separator, such as here / "VORTANE.MOD" / "", is made as a folder
        // instead of a file.
        std::vector<fs::path> modules;  // files made before the look-up
        // An empty chosen means no folder was picked; an empty executable means its place is
        // unknown, so the message names the current folder alone.
        fs::path chosen, current, executable;
        // Compared as a path, not by what it resolves to: the dotted case must get its dots back,
        // though its message shows the folder without them.
        fs::path expected;
        std::string missing;
    };
    const Case cases[] = {
        {"in the current directory", {here / "VORTANE.MOD"}, {}, here, exe, here, ""},
        {"current wins over beside",
         {here / "VORTANE.MOD", exe / "VORTANE.MOD"},
         {},
         here,
         exe,
         here,
         ""},
        {"only beside, any case", {exe / "vortane.mod"}, {}, here, exe, exe, ""},
        {"neither",
         {},
         {},
         here,
         exe,
         here,
         "no VORTANE.MOD in " + here.string() + " or " + exe.string() + tail},
        {"neither, shown without dots",
         {},
         {},
         here / "." / ".." / "here",
         exe,
         here / "." / ".." / "here",
         "no VORTANE.MOD in " + here.string() + " or " + exe.string() + tail},
        {"current is beside", {}, {}, exe, exe, exe, "no VORTANE.MOD in " + exe.string() + tail},
        {"executable unknown", {}, {}, here, {}, here, "no VORTANE.MOD in " + here.string() + tail},
        {"a folder of that name is no module",
         {here / "VORTANE.MOD" / ""},
         {},
         here,
         {},
         here,
         "no VORTANE.MOD in " + here.string() + tail},
        {"chosen holds it",
         {chosen / "VORTANE.MOD", here / "VORTANE.MOD"},
         chosen,
         here,
         exe,
         chosen,
         ""},
        {"chosen is searched alone",
         {here / "VORTANE.MOD", exe / "VORTANE.MOD"},
         chosen,
         here,
         exe,
         chosen,
         "no VORTANE.MOD in " + chosen.string() + tail},
    };
    for (const auto& c : cases) {
        // Every case starts from empty folders. Otherwise the vortane.mod that "only beside, any
        // case" puts in exe would still be found by "neither", which expects a message.
        for (const auto& d : {here, exe, chosen}) {
            fs::remove_all(d);
            fs::create_directories(d);
        }
        for (const auto& m : c.modules) {
            // False only for the paths with a trailing separator, which become folders.
            if (m.has_filename()) {
                Touch(m);
            } else {
                fs::create_directories(m);
            }
        }
        // Starts non-empty so that the cases expecting "" pass only if a successful look-up clears
        // the string, not merely leaves it alone.
        std::string missing = "stale";
        EXPECT_EQ(host::IntroDirectory(c.chosen, c.current, c.executable, &missing), c.expected)
            << c.what;
        EXPECT_EQ(missing, c.missing) << c.what;
    }
}

}  // namespace
