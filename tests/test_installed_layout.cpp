// links: host_lib intro_lib reader_lib pc_lib
// The intro installed as a package: its module in the data folder beside the commands' folder
// (bin/ and share/vortane/), found wherever the intro is started from.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "host/session/intro_directory.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

TEST(InstalledLayout, IntroFindsTheModuleInTheDataFolderFromAnywhere) {
    testing_support::TempDir dir;
    const fs::path bin = dir.path() / "usr" / "bin", data = dir.path() / "usr/share/vortane";
    const fs::path elsewhere = dir.path() / "home";
    fs::create_directories(bin);
    fs::create_directories(data);
    fs::create_directories(elsewhere);
    std::string missing;
    // A data folder without the module: all three folders are named in the one line.
    EXPECT_EQ(host::IntroDirectory("", elsewhere, bin, &missing), elsewhere);
    EXPECT_NE(missing.find(data.string()), std::string::npos) << missing;
    std::ofstream(data / "vortane.mod") << "M.K.";
    EXPECT_EQ(host::IntroDirectory("", elsewhere, bin, &missing), data);
    EXPECT_EQ(missing, "");
    // The current folder's module still comes first, and a chosen folder is the only one.
    std::ofstream(elsewhere / "VORTANE.MOD") << "M.K.";
    EXPECT_EQ(host::IntroDirectory("", elsewhere, bin, &missing), elsewhere);
    EXPECT_EQ(host::IntroDirectory(bin, elsewhere, bin, &missing), bin);
    EXPECT_NE(missing, "");
}

}  // namespace
