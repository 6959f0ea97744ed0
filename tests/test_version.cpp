// links: modplay_lib host_lib intro_lib reader_lib pc_lib
// --version on the command lines that take options: asked for anywhere among them, it stops the
// parse as --help does, and each usage text lists it (the manual pages are made from those).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/capture/capture_options.h"
#include "host/modplay/command_line.h"

namespace {

TEST(Version, CaptureAndModplayStopAtItAndListIt) {
    const std::vector<std::vector<std::string>> lines = {
        {"--version"}, {"--quiet", "--version"}, {"--version", "intro"}};
    for (const auto& line : lines) {
        host::CaptureOptions o;
        std::string error;
        EXPECT_EQ(host::ParseCaptureArgs(line, o, &error), host::ParseResult::Version) << error;
        const modplay::ParsedCommandLine m = modplay::ParseCommandLine(line);
        EXPECT_TRUE(m.line.version);
        EXPECT_EQ(m.error, "");
    }
    // After the program's name the words are the program's own.
    host::CaptureOptions o;
    EXPECT_EQ(host::ParseCaptureArgs({"reader", "--version"}, o, nullptr), host::ParseResult::Run);
    EXPECT_NE(std::string(host::kCaptureUsage).find("\n  --version "), std::string::npos);
    EXPECT_NE(modplay::Usage().find("\n  --version "), std::string::npos);
}

}  // namespace
