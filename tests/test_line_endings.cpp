// links: host_live_lib host_lib intro_lib reader_lib pc_lib
// DOS line endings turned into the host's, a pair split between two writes included.
#include "gtest/gtest.h"
#include "host/text/line_endings.h"

namespace {

TEST(LineEndings, DosPairsBecomeNewlinesEvenWhenSplit) {
    host::LineEndings e;
    EXPECT_EQ(e.Convert("a\r\nb\r"), "a\nb");
    EXPECT_EQ(e.Convert("\nc\rd"), "\nc\rd");
    EXPECT_EQ(e.Convert("\r"), "");
    EXPECT_EQ(e.Finish(), "\r");
}

}  // namespace
