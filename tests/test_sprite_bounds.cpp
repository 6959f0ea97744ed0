// Where a sprite draw stops: the end of the sprite buffer, the end of the picture, a row that
// starts among the last pixels.
// links: intro_lib pc_lib
#include <gtest/gtest.h>

#include <memory>

#include "intro/intro.h"

namespace {

TEST(SpriteBounds, DrawStopsAtTheFirstLimitItMeets) {
    struct Case {
        uint16_t width, height, destination;
        int drawnFirst, drawnLast;  // visible indices drawn, in one stretch per row of 320 apart
    };
    const Case kCases[] = {
        // A row starting in the last three pixels still draws its first one, and only that.
        {5, 1, 40958, 40958, 40958},
        {5, 3, 40957, 40957, 40957},
        // 100 x 40 wants 4,000 pixels from a buffer of 3,102: 31 rows and two pixels.
        {100, 40, 0, 0, 31 * 320 + 1},
        // Ending at the last pixel a sprite may reach.
        {7, 1, 40950, 40950, 40956},
        {0, 5, 100, -1, -1},
    };
    for (const Case& c : kCases) {
        pc::Machine m;
        auto in = std::make_unique<intro::Intro>(m);
        in->BUF.fill(3);
        in->SpriteBuf.fill(9);
        intro::DrawSprite(*in, c.width, c.height, c.destination);
        for (int i = 0; i < static_cast<int>(intro::kVisibleBytes); ++i) {
            const int column = (i - c.destination) % 320;
            const bool inSprite = i >= c.destination && column >= 0 && column < c.width;
            const bool drawn =
                inSprite && c.drawnFirst >= 0 && i >= c.drawnFirst && i <= c.drawnLast;
            ASSERT_EQ(in->BUF[4 + i], drawn ? 9 : 3)
                << c.width << "x" << c.height << " at " << c.destination << ", index " << i;
        }
        for (size_t i = 4 + intro::kVisibleBytes; i < in->BUF.size(); ++i) ASSERT_EQ(in->BUF[i], 3);
    }
}

}  // namespace
