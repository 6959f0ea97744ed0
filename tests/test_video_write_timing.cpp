// Video memory writes cost their time byte by byte however they are made: a block or a list of
// bytes lands as the same bytes written one at a time would, at the same picoseconds, with the
// timer's interrupts taken at the same times and the beam showing the same pixels; and a run that
// makes no pixels keeps exactly the time of one that does. links: pc_lib
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "pc/bios.h"
#include "pc/machine.h"

namespace {

using pc::Machine;
using pc::Time;

// Each frame's pixels as one number, so that runs can be told apart by what the beam showed.
class FrameSums : public pc::Host {
  public:
    void FrameDone(const pc::Frame& f) override {
        uint64_t sum = f.number;
        for (uint8_t b : f.rgb) sum = sum * 1'000'003 + b;
        sums.push_back(sum);
    }
    std::vector<uint64_t> sums;
};

enum class Writes { Blocks, Bytes, Listed };

struct Written {
    std::vector<Time> times;  // after each write, and at each interrupt taken
    std::vector<uint64_t> frames;
};

// Writes of many sizes, some across the end of the 64 KiB window, into mode 13h and text memory,
// between waits for the retrace; the timer runs at about 1000 Hz.
Written WriteAll(int64_t bytesPerSecond, Writes how, bool pictures) {
    pc::Config config;
    config.pictures = pictures;
    config.stdoutToScreen = false;
    config.costs.vramBytesPerSecond = bytesPerSecond;
    Machine m(config);
    FrameSums host;
    m.SetHost(&host);
    Written run;
    m.SetVector(8, [&] {
        run.times.push_back(-m.Now());
        m.Out(0x20, 0x20);
    });
    m.Out(0x43, 0x36);
    m.Out(0x40, 1193 & 0xFF);
    m.Out(0x40, 1193 >> 8);
    std::vector<uint8_t> data(70000);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7 + i / 320);
    std::vector<uint32_t> addrs;
    const auto write = [&](uint32_t addr, size_t n, size_t from) {
        if (how == Writes::Blocks) {
            m.PokeBlock(addr, &data[from], n);
        } else if (how == Writes::Listed) {
            addrs.clear();
            for (size_t i = 0; i < n; ++i) addrs.push_back(addr + static_cast<uint32_t>(i));
            m.PokeEach(addrs.data(), &data[from], n);
        } else {
            for (size_t i = 0; i < n; ++i) m.Poke(addr + static_cast<uint32_t>(i), data[from + i]);
        }
        run.times.push_back(m.Now());
    };
    const auto fill = [&](uint32_t addr, size_t n, uint8_t value) {
        if (how == Writes::Blocks) {
            m.FillBlock(addr, value, n);
        } else if (how == Writes::Listed) {
            // In three lists of uneven lengths, one after the other.
            const std::vector<uint8_t> values(n, value);
            addrs.clear();
            for (size_t i = 0; i < n; ++i) addrs.push_back(addr + static_cast<uint32_t>(i));
            const size_t a = n / 7, b = n / 2;
            m.PokeEach(addrs.data(), values.data(), a);
            m.PokeEach(addrs.data() + a, values.data(), b - a);
            m.PokeEach(addrs.data() + b, values.data(), n - b);
        } else {
            for (size_t i = 0; i < n; ++i) m.Poke(addr + static_cast<uint32_t>(i), value);
        }
        run.times.push_back(m.Now());
    };
    m.bios().SetVideoMode(0x13);
    for (int round = 0; round < 12; ++round) {
        write(pc::kGraphicsMemory + 11520, 40960, static_cast<size_t>(round) * 1000);
        for (uint32_t n : {1u, 3u, 320u, 1000u, 7777u}) {
            write(pc::kGraphicsMemory + n * 13 + static_cast<uint32_t>(round), n, n);
        }
        write(pc::kGraphicsMemory + 65000, 2000, 5);  // past the window's end: it wraps
        fill(pc::kGraphicsMemory + 320 * 50, 9000, static_cast<uint8_t>(round));
        while (!(m.In(0x3DA) & 0x08)) {
        }
    }
    m.bios().SetVideoMode(0x03);
    for (int round = 0; round < 6; ++round) {
        write(pc::kTextMemory, 4000, static_cast<size_t>(round) * 11);
        fill(pc::kTextMemory + 160 * 3 + 1, 700, static_cast<uint8_t>(0x17 + round));
        while (!(m.In(0x3DA) & 0x08)) {
        }
    }
    run.frames = host.sums;
    return run;
}

TEST(VideoWriteTiming, BlocksAndListsLandAsTheirBytesOneByOne) {
    for (int64_t speed : {4'000'000, 8'000'000, 16'000'000, 3'000'001}) {
        const Written bytes = WriteAll(speed, Writes::Bytes, true);
        EXPECT_GT(bytes.frames.size(), 20u);
        const Written blocks = WriteAll(speed, Writes::Blocks, true);
        EXPECT_EQ(bytes.times, blocks.times) << speed << " bytes a second";
        EXPECT_EQ(bytes.frames, blocks.frames) << speed << " bytes a second";
        const Written listed = WriteAll(speed, Writes::Listed, true);
        EXPECT_EQ(bytes.times, listed.times) << speed << " bytes a second";
        EXPECT_EQ(bytes.frames, listed.frames) << speed << " bytes a second";
    }
}

TEST(VideoWriteTiming, NoPicturesKeepsTheSameTime) {
    for (int64_t speed : {4'000'000, 8'000'000, 16'000'000}) {
        for (Writes how : {Writes::Blocks, Writes::Bytes, Writes::Listed}) {
            const Written with = WriteAll(speed, how, true);
            const Written without = WriteAll(speed, how, false);
            EXPECT_EQ(with.times, without.times) << speed << " bytes a second";
            EXPECT_EQ(with.frames.size(), without.frames.size());
        }
    }
}

}  // namespace
