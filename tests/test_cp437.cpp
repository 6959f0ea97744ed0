// links: host_live_lib host_lib intro_lib reader_lib pc_lib
// Code page 437 to Unicode: the VGA's glyphs, and the C library's converter on printable bytes.
#include <iconv.h>

#include <cstdint>
#include <string>

#include "gtest/gtest.h"
#include "host/text/cp437.h"
#include "tests/support/needs.h"

namespace {

std::string Utf8(uint8_t ch) {
    std::string s;
    host::AppendCp437(s, ch);
    return s;
}

TEST(Cp437, KnownGlyphs) {
    EXPECT_EQ(host::kCp437ToUnicode[0xC4], U'\u2500');  // single horizontal line
    EXPECT_EQ(host::kCp437ToUnicode[0xFE], U'\u25A0');  // small square
    EXPECT_EQ(host::kCp437ToUnicode[0xB0], U'\u2591');  // light shade
    EXPECT_EQ(host::kCp437ToUnicode[0x01], U'\u263A');  // smiley
    EXPECT_EQ(host::kCp437ToUnicode[0x7F], U'\u2302');  // house
    EXPECT_EQ(host::kCp437ToUnicode['A'], U'A');
    EXPECT_EQ(Utf8(0xC4), "\xE2\x94\x80");
    EXPECT_EQ(Utf8(0x82), "\xC3\xA9");  // e acute
    EXPECT_EQ(Utf8('z'), "z");
}

// The printable half of the table against the C library's own IBM437 converter, which knows
// the characters but not the VGA's pictures for the control bytes.
TEST(Cp437, AgreesWithIconvOnPrintableBytes) {
    iconv_t cd = iconv_open("UTF-8", "IBM437");
    VORTANE_NEEDS(cd != reinterpret_cast<iconv_t>(-1), "the C library's IBM437 converter");
    for (int b = 0x20; b < 0x100; ++b) {
        if (b == 0x7F) continue;
        char in[1] = {static_cast<char>(b)};
        char out[8] = {};
        char* inp = in;
        char* outp = out;
        size_t inLeft = 1, outLeft = sizeof out;
        ASSERT_NE(iconv(cd, &inp, &inLeft, &outp, &outLeft), static_cast<size_t>(-1)) << b;
        EXPECT_EQ(Utf8(static_cast<uint8_t>(b)), std::string(out, outp)) << "byte " << b;
    }
    iconv_close(cd);
}

}  // namespace
