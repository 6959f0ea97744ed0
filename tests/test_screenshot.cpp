// links: host_lib pc_lib
// The screenshot pair's number: the first free one from vortane-0001 on, up to the last,
// vortane-9999; with that taken too the shot fails and says so.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "host/frames/screenshot.h"
#include "tests/support/png_read.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using testing_support::TempDir;

TEST(Screenshot, TheLastNumberIsGivenOutAndThenTheShotFails) {
    TempDir dir;
    // Every number but the last taken, by one file of its pair or the other.
    for (int n = 1; n <= 9998; ++n) {
        char name[32];
        std::snprintf(name, sizeof name, "vortane-%04d%s.png", n, n % 2 ? "" : "-4x3");
        std::ofstream(dir.path() / name);
    }
    pc::Frame f;
    f.number = 1;
    f.width = 4;
    f.height = 2;
    f.rgb.assign(4 * 2 * 3, 0x40);
    std::vector<std::string> names;
    std::string error;
    ASSERT_TRUE(host::SaveScreenshot(dir.path(), f, &names, &error)) << error;
    EXPECT_EQ(names, (std::vector<std::string>{"vortane-9999.png", "vortane-9999-4x3.png"}));
    int width = 0, height = 0;
    EXPECT_EQ(testing_support::ReadPngRgb(dir.path() / "vortane-9999.png", width, height), f.rgb);
    EXPECT_EQ(width, 4);

    names.clear();
    EXPECT_FALSE(host::SaveScreenshot(dir.path(), f, &names, &error));
    EXPECT_EQ(error, dir.path().string() + ": vortane-0001 to vortane-9999 are all taken");
    EXPECT_TRUE(names.empty());
    size_t files = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir.path())) ++files;
    EXPECT_EQ(files, 9998u + 2u);  // nothing written past the last number
}

}  // namespace
