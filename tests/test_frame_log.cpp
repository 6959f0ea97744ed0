// links: host_live_lib host_lib intro_lib reader_lib pc_lib
// The frame log's lines and the CRC they carry: zlib's CRC-32, made row by row or by table.
#include <zlib.h>

#include <array>
#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "gtest/gtest.h"
#include "host/frames/frame_crc.h"
#include "host/frames/frame_log.h"
#include "intro/intro.h"
#include "pc/machine.h"

namespace {

TEST(FrameLog, LineIsNumberSizeAndZlibCrc) {
    pc::Frame f;
    f.number = 7;
    f.width = 3;
    f.height = 1;
    const std::string check = "123456789";  // CRC-32's published check input
    f.rgb.assign(check.begin(), check.end());
    EXPECT_EQ(host::FrameLogLine(f), "7 3x1 cbf43926");
    f.number = 123456;
    f.width = 320;
    f.height = 200;
    f.rgb.assign(320 * 200 * 3, 0);
    const std::string line = host::FrameLogLine(f);
    EXPECT_EQ(line.substr(0, 15), "123456 320x200 ");
    EXPECT_EQ(line.size(), 15u + 8u);  // eight lower-case hex digits, leading zeros kept
    EXPECT_EQ(line.find_first_not_of("0123456789abcdef", 15), std::string::npos);
}

// The frame log's CRC made row by row, reusing the CRC of each row the VGA did not draw anew,
// equals the CRC of the whole frame for every frame of the intro's first effects (title cards,
// the rainbow's palette rolls, square plasma's partial updates, text mode before them), and
// through frames of other sizes and frames that say nothing of their rows.
TEST(FrameLog, RowByRowCrcEqualsTheWholeFramesCrc) {
    class Checker : public pc::Host {
      public:
        void FrameDone(const pc::Frame& f) override {
            ++frames;
            if (f.graphics) {
                for (size_t r = 0; r < f.changedRows.size(); ++r) {
                    reused += f.changedRows[r] == 0;
                    if (f.changedRows[r]) fromPalette += f.paletteRows.at(r);
                }
            }
            const uint32_t whole = host::WholeFrameCrc(f);
            if (crc.Of(f) != whole) ++wrong;
            if (indexed.Of(f) != whole) ++wrongIndexed;
            if (f.number == 1600) machine->RequestQuit();
        }
        pc::Machine* machine = nullptr;
        host::FrameCrc crc{false};
        host::FrameCrc indexed{true};
        int frames = 0, wrong = 0, wrongIndexed = 0;
        uint64_t reused = 0, fromPalette = 0;
    };
    pc::Machine m;
    Checker checker;
    checker.machine = &m;
    m.SetHost(&checker);
    try {
        m.Run(intro::Main);
    } catch (const pc::HostQuit&) {
    }
    EXPECT_EQ(checker.frames, 1600);
    EXPECT_EQ(checker.wrong, 0);
    EXPECT_EQ(checker.wrongIndexed, 0);
    EXPECT_GT(checker.reused, 10'000u);       // the reuse really happens
    EXPECT_GT(checker.fromPalette, 10'000u);  // rows really taken from their indices

    // Sizes that change, and a frame without row marks in between.
    host::FrameCrc crc;
    pc::Frame f;
    for (const auto& [w, h, marks] : {std::tuple{320, 200, true},
                                      {720, 400, true},
                                      {4, 3, false},
                                      {320, 200, true},
                                      {320, 200, true}}) {
        f.width = w;
        f.height = h;
        f.rgb.resize(static_cast<size_t>(w) * h * 3);
        for (size_t i = 0; i < f.rgb.size(); ++i) f.rgb[i] = static_cast<uint8_t>(i * 7 + w);
        f.changedRows.assign(marks ? static_cast<size_t>(h) : 0, 1);
        EXPECT_EQ(crc.Of(f), host::WholeFrameCrc(f)) << w << "x" << h;
    }
    f.rgb[5 * 960 + 17] ^= 0x40;  // one row changes, and says so
    f.changedRows.assign(200, 0);
    f.changedRows[5] = 1;
    EXPECT_EQ(crc.Of(f), host::WholeFrameCrc(f));
}

// A mode 13h row's CRC from its DAC indices equals the CRC of its RGB bytes, for every index at
// every place of a block; FrameCrc takes a row from its indices only where the frame says the row
// is its palette's colours.
TEST(FrameLog, CrcFromIndicesEqualsTheRgbBytesCrc) {
    pc::Frame f;
    f.width = 320;
    f.height = 200;
    f.indices.resize(320 * 200);
    for (size_t i = 0; i < f.indices.size(); ++i) {
        f.indices[i] = static_cast<uint8_t>(i * 13 + i / 320);
    }
    uint32_t x = 99;
    for (auto& c : f.palette) c = (x = x * 1103515245 + 12345) >> 8;
    auto render = [&f] {
        f.rgb.resize(320 * 200 * 3);
        for (size_t i = 0; i < f.indices.size(); ++i) {
            const uint32_t c = f.palette[f.indices[i]];
            f.rgb[3 * i] = static_cast<uint8_t>(c >> 16);
            f.rgb[3 * i + 1] = static_cast<uint8_t>(c >> 8);
            f.rgb[3 * i + 2] = static_cast<uint8_t>(c);
        }
    };
    render();
    host::PaletteRowCrc rows(320);
    rows.Use(f.palette);
    for (size_t r = 0; r < 200; ++r) {
        ASSERT_EQ(rows.Of(f.indices.data() + r * 320), host::TableCrc32(&f.rgb[r * 960], 960))
            << "row " << r;
    }
    const uint32_t picture = host::WholeFrameCrc(f);

    // Rows said to be the palette's are taken from the indices, the others from their bytes:
    // with row 3's bytes changed after it was made, only the bytes give the picture's CRC.
    f.changedRows.assign(200, 1);
    f.paletteRows.assign(200, 1);
    f.rgb[3 * 960 + 100] ^= 0x01;
    EXPECT_EQ(host::FrameCrc(true).Of(f), picture);
    f.paletteRows[3] = 0;
    host::FrameCrc crc(true);
    EXPECT_EQ(crc.Of(f), host::WholeFrameCrc(f));
    // A new palette makes new tables.
    f.palette[f.indices[0]] ^= 0x800000;
    render();
    f.paletteRows.assign(200, 1);
    EXPECT_EQ(crc.Of(f), host::WholeFrameCrc(f));
}

// A row met again under the same palette keeps its CRC, wherever it was met; another row, or the
// same after the palette changed, is made anew.
TEST(FrameLog, RowMemoKeepsTheCrcsOfRowsMetBefore) {
    host::RowMemo memo(320);
    std::vector<uint8_t> a(320, 7), b(320, 7);
    b[319] = 8;  // differs from a in its last byte only
    int made = 0;
    auto crcOf = [&made](const uint8_t* row) {
        ++made;
        return host::TableCrc32(row, 320);
    };
    struct Step {
        const std::vector<uint8_t>* row;
        bool forgetFirst;
        int madeAfter;
    };
    for (const Step& step : {Step{&a, false, 1}, Step{&a, false, 1}, Step{&b, false, 2},
                             Step{&a, false, 2}, Step{&b, false, 2}, Step{&a, true, 3}}) {
        if (step.forgetFirst) memo.Forget();
        EXPECT_EQ(memo.Of(step.row->data(), crcOf), host::TableCrc32(step.row->data(), 320));
        EXPECT_EQ(made, step.madeAfter);
    }
}

// The web build has no zlib; its table CRC must give zlib's values, whole and in pieces, for
// the frame logs to compare.
TEST(FrameLog, TableCrcMatchesZlib) {
    std::vector<uint8_t> bytes(720 * 400 * 3);
    uint32_t x = 12345;
    for (auto& b : bytes) b = static_cast<uint8_t>((x = x * 1103515245 + 12345) >> 16);
    for (const size_t n : {size_t{0}, size_t{1}, size_t{9}, size_t{320 * 200 * 3}, bytes.size()}) {
        const uLong expected = crc32(crc32(0L, Z_NULL, 0), bytes.data(), static_cast<uInt>(n));
        EXPECT_EQ(host::TableCrc32(bytes.data(), n), expected) << n << " bytes";
        const size_t half = n / 2;
        EXPECT_EQ(
            host::TableCrc32(bytes.data() + half, n - half, host::TableCrc32(bytes.data(), half)),
            expected)
            << n << " bytes in two pieces";
    }
    const std::string check = "123456789";
    EXPECT_EQ(host::TableCrc32(reinterpret_cast<const uint8_t*>(check.data()), check.size()),
              0xcbf43926u);
}

}  // namespace
