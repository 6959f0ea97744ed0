// The reader's own screen images: sizes, cell format and the properties the info view and the
// closing sequence rely on.
#include <gtest/gtest.h>

#include <set>

#include "reader/images.h"

namespace {

// Checks the reader's built-in text screens cell by cell: the long info image, the exit screen and
// the picture with a message beside it. Each image is a flat array of character and attribute
// bytes, 80 cells to a row, and every test reads it through At, which turns a row and column into
// a Cell. The tests share only these helpers, the constants and the images they read, so they can
// run in any order.
struct Cell {
    uint8_t ch, attr;
};

// A row takes 160 bytes, two for each of 80 cells: row 2, column 5 is at 2 * 160 + 10 = 330, with
// its attribute at 331. The index is not checked, so callers must stay inside the image.
template <size_t N>
Cell At(const std::array<uint8_t, N>& image, int row, int column) {
    const size_t i = static_cast<size_t>(row) * 160 + column * 2;
    return {image[i], image[i + 1]};
}

// Space, 00h and FFh draw nothing in the PC character set, so the foreground colour of such a cell
// cannot be seen.
bool Visible(uint8_t ch) {
    return ch != 0x20 && ch != 0x00 && ch != 0xFF;
}

constexpr int kInfoRows = 141;
// Row 139 counting from 0, just above the green last row, 140.
constexpr int kHighlightRow = kInfoRows - 2;
constexpr uint8_t kRule = 0xC4;

TEST(InfoImage, ColumnSeventyNineIsBlankOnBlack) {
    for (int row = 0; row < kInfoRows; ++row) {
        const Cell c = At(reader::InfoImage, row, 79);
        EXPECT_EQ(c.ch, 0x20) << "row " << row;
        // Bits 4 to 6 are the background; the foreground is left free because a space shows none
        // of it.
        EXPECT_EQ(c.attr & 0x70, 0) << "row " << row;
    }
}

TEST(InfoImage, ColoursAreThoseTheRasterChanges) {
    const std::set<int> textColours = {15, 8, 7, 2};
    for (int row = 0; row < kInfoRows; ++row) {
        for (int col = 0; col < 80; ++col) {
            const Cell c = At(reader::InfoImage, row, col);
            ASSERT_LT(c.attr, 0x80) << row << "," << col;  // nothing blinks
            // Column 79 is left out of the bar, so on this row too it must pass the black
            // background check below.
            if (row == kHighlightRow && col < 79) {
                // The highlighted row: black on light grey, all the way to column 78.
                ASSERT_EQ(c.attr, 0x70) << "column " << col;
                continue;
            }
            ASSERT_EQ(c.attr & 0x70, 0) << row << "," << col;
            // Blank cells may carry any foreground colour.
            if (Visible(c.ch)) {
                ASSERT_TRUE(textColours.count(c.attr & 0x0F)) << row << "," << col;
            }
        }
    }
}

TEST(InfoImage, CharactersArePrintableAsciiAndAFewGlyphs) {
    const std::set<int> glyphs = {0xB0, 0xB1, 0xB3, 0xBF, 0xC0, 0xC4,
                                  0xD9, 0xDA, 0xDF, 0xF8, 0xF9, 0xFA};
    for (int row = 0; row < kInfoRows; ++row) {
        for (int col = 0; col < 80; ++col) {
            const uint8_t ch = At(reader::InfoImage, row, col).ch;
            ASSERT_TRUE((ch >= 0x20 && ch <= 0x7E) || glyphs.count(ch))
                << row << "," << col << ": " << int(ch);
        }
    }
}

TEST(InfoImage, LogoOnTopThenParagraphsBetweenRules) {
    // The logo: shade and block characters in the first rows.
    int logoCells = 0;
    for (int row = 0; row < 10; ++row) {
        for (int col = 0; col < 79; ++col) {
            const uint8_t ch = At(reader::InfoImage, row, col).ch;
            logoCells += ch == 0xB0 || ch == 0xB1 || ch == 0xDF;
        }
    }
    EXPECT_GT(logoCells, 100);
    // Rules: dark grey runs of C4h from column 0; between two rules there is text.
    std::vector<int> rules;
    for (int row = 0; row < kInfoRows; ++row) {
        // Column 0 alone decides whether a row counts as a rule.
        if (At(reader::InfoImage, row, 0).ch != kRule) continue;
        int length = 0;
        // The bound is tested first, so a full-width rule stops at 79, short of the blank last
        // column.
        while (length < 79 && At(reader::InfoImage, row, length).ch == kRule) {
            EXPECT_EQ(At(reader::InfoImage, row, length).attr, 0x08) << "row " << row;
            ++length;
        }
        EXPECT_GE(length, 40) << "row " << row;
        rules.push_back(row);
    }
    // With fewer than two rules the loop below would check nothing and pass.
    ASSERT_GE(rules.size(), 4u);
    for (size_t i = 1; i < rules.size(); ++i) {
        int letters = 0;
        // Rules on adjacent rows leave this range empty, and the letter count of 0 then fails.
        for (int row = rules[i - 1] + 1; row < rules[i]; ++row) {
            for (int col = 0; col < 79; ++col) {
                const uint8_t ch = At(reader::InfoImage, row, col).ch;
                letters += (ch >= 'a' && ch <= 'z');
            }
        }
        EXPECT_GT(letters, 50) << "between rows " << rules[i - 1] << " and " << rules[i];
    }
    // The last row is green text.
    int green = 0;
    for (int col = 0; col < 79; ++col) {
        const Cell c = At(reader::InfoImage, kInfoRows - 1, col);
        if (Visible(c.ch)) {
            EXPECT_EQ(c.attr, 0x02);
            ++green;
        }
    }
    // Without this a blank last row would pass, since the colour is checked on visible cells only.
    EXPECT_GT(green, 10);
}

TEST(ExitScreen, TwoLinesEachOpeningWithASquareBullet) {
    for (int row = 0; row < 2; ++row) {
        EXPECT_EQ(At(reader::ExitScreen, row, 0).ch, 0xFE);
        int letters = 0;
        for (int col = 1; col < 80; ++col) {
            const uint8_t ch = At(reader::ExitScreen, row, col).ch;
            letters += ch >= 'a' && ch <= 'z';
        }
        EXPECT_GT(letters, 20);
    }
}

// Column 44 divides the screen: lowercase letters count as message only left of it, block
// characters as picture only from it on.
TEST(BliepScreen, MessageLeftPictureRightLastRowsBlank) {
    int messageRows = 0;
    for (int row = 0; row < 19; ++row) {
        int left = 0, right = 0;
        for (int col = 0; col < 80; ++col) {
            const Cell c = At(reader::BliepScreen, row, col);
            ASSERT_LT(c.attr, 0x80);
            const bool block =
                c.ch == 0xDB || c.ch == 0xDC || c.ch == 0xDD || c.ch == 0xDE || c.ch == 0xDF;
            if (col < 44 && c.ch >= 'a' && c.ch <= 'z') ++left;
            if (col >= 44 && block) ++right;
        }
        if (row >= 2 && row <= 11) {
            // Adds one per row with text, so up to four of the ten message rows may be blank.
            messageRows += left > 0;
        } else {
            EXPECT_EQ(left, 0) << "row " << row;
        }
        if (row >= 2 && row <= 15) {
            EXPECT_GT(right, 0) << "row " << row;
        } else {
            EXPECT_EQ(right, 0) << "row " << row;
        }
        // The counts above see only letters and blocks, so these rows are compared whole,
        // attribute included.
        if (row >= 16) {
            for (int col = 0; col < 80; ++col) {
                const Cell c = At(reader::BliepScreen, row, col);
                EXPECT_EQ(c.ch, 0x20);
                EXPECT_EQ(c.attr, 0x07);
            }
        }
    }
    EXPECT_GE(messageRows, 6);
}

}  // namespace
