// links: host_live_lib host_lib intro_lib reader_lib pc_lib
// The text screen written out: as plain lines with the cursor, and in ANSI colours.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "gtest/gtest.h"
#include "host/text/text_screen.h"
#include "tests/support/lines.h"

namespace {

using testing_support::Lines;

void Put(host::TextScreen& s, int row, int column, std::string_view text, uint8_t attribute) {
    for (size_t i = 0; i < text.size(); ++i) {
        const size_t cell = (static_cast<size_t>(row) * 80 + column + i) * 2;
        s.cells[cell] = static_cast<uint8_t>(text[i]);
        s.cells[cell + 1] = attribute;
    }
}

host::TextScreen BlankScreen() {
    host::TextScreen s;
    for (size_t i = 0; i < s.cells.size(); i += 2) {
        s.cells[i] = ' ';
        s.cells[i + 1] = 0x07;
    }
    return s;
}

TEST(TextDump, TwentyFiveLinesTrimmedThenTheCursor) {
    host::TextScreen s = BlankScreen();
    Put(s, 0, 0, "Hello \xC4\xC4 ", 0x07);
    Put(s, 2, 3, "\x01 x", 0x1F);
    Put(s, 24, 79, "\xFE", 0x07);
    s.cells[(3 * 80 + 5) * 2] = 0x00;  // a zero byte is a blank cell too
    s.cells[(4 * 80 + 6) * 2] = 0xFF;
    s.cursorRow = 3;
    s.cursorColumn = 12;
    const std::vector<std::string> lines = Lines(host::TextDump(s));
    ASSERT_EQ(lines.size(), 26u);
    EXPECT_EQ(lines[0], "Hello \u2500\u2500");
    EXPECT_EQ(lines[1], "");
    EXPECT_EQ(lines[2], "   \u263A x");
    EXPECT_EQ(lines[3], "");
    EXPECT_EQ(lines[4], "");
    EXPECT_EQ(lines[24], std::string(79, ' ') + "\u25A0");
    EXPECT_EQ(lines[25], "cursor 3 12");
}

TEST(AnsiText, ColoursFromAttributesDownToTheCursorRow) {
    host::TextScreen s = BlankScreen();
    Put(s, 0, 0, "plain", 0x07);
    Put(s, 1, 0, "AB", 0x1F);  // bright white on blue
    Put(s, 1, 2, "C", 0x4E);   // yellow on red
    Put(s, 1, 3, "D", 0x8C);   // blinking light red on black
    Put(s, 5, 0, "below the cursor", 0x07);
    s.cursorRow = 2;
    const std::string text = host::AnsiText(s);
    EXPECT_EQ(text,
              "\x1b[0mplain\n"
              "\x1b[0;97;44mAB\x1b[0;93;41mC\x1b[0;91;40;5mD\x1b[0m\n"
              "\n");
    // A blue background at the end of a row still shows.
    host::TextScreen t = BlankScreen();
    Put(t, 0, 78, "  ", 0x10);
    t.cursorRow = 0;
    EXPECT_EQ(host::AnsiText(t), "\x1b[0m" + std::string(78, ' ') + "\x1b[0;30;44m  \x1b[0m\n");
}

}  // namespace
