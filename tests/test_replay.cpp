// links: host_lib intro_lib reader_lib pc_lib
// Reaching a frame by running again from the start: the frames and the sound from there are the
// straight run's, for the intro at any video memory speed and for the reader and the game with
// their keys, a seek back with new keys giving the run of the spliced script.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "host/frames/frame_crc.h"
#include "host/keys/key_script.h"
#include "host/session/chapters.h"
#include "host/session/replay.h"
#include "intro/intro.h"
#include "pc/machine.h"
#include "pc/ultrasound.h"
#include "reader/screen.h"

namespace {

using Program = void (*)(pc::Machine&);

// A run from frame `from` to frame `to` as a front-end makes it: the gate ahead of everything the
// host keeps, the keys entering throughout.
class SegmentHost : public pc::Host {
  public:
    SegmentHost(uint64_t from, uint64_t to, const std::vector<host::ScriptedKey>& keys)
        : gate(from), to_(to), keys_(keys) {}
    void FrameBegins(pc::Machine& m, uint64_t number) override {
        machine_ = &m;
        gate.FrameBegins(m, number);
        if (number > to_) {
            // What the program does once stopped (the intro silences the card) is no part of it.
            quitting_ = true;
            m.RequestQuit();
        }
        keys_.Feed(m, number);
    }
    void FrameDone(const pc::Frame& f) override {
        keys_.FeedAtRetrace(*machine_, f.number);
        gate.FrameDone(*machine_, f.number);
        if (!gate.open() || quitting_) return;
        ASSERT_FALSE(f.rgb.empty()) << "frame " << f.number << " has no pixels";
        crcs[f.number] = host::WholeFrameCrc(f);
    }
    void Audio(const float* stereo, size_t n, uint32_t) override {
        if (gate.open() && !quitting_) sound.insert(sound.end(), stereo, stereo + 2 * n);
    }

    host::ReplayGate gate;
    std::map<uint64_t, uint32_t> crcs;
    std::vector<float> sound;  // the card's samples from the gate's first one on

  private:
    uint64_t to_;
    host::KeyFeeder keys_;
    pc::Machine* machine_ = nullptr;
    bool quitting_ = false;
};

struct Segment {
    std::map<uint64_t, uint32_t> crcs;
    std::vector<float> sound;
    uint64_t firstSample = 0;
};

Segment RunSegment(const pc::Config& c, Program program, uint64_t from, uint64_t to,
                   const std::vector<host::ScriptedKey>& keys = {}) {
    SegmentHost h(from, to, keys);
    pc::Machine m(c);
    m.SetHost(&h);
    h.gate.Start(m);
    try {
        m.Run(program);
    } catch (const pc::HostQuit&) {
    }
    return {std::move(h.crcs), std::move(h.sound), h.gate.firstSample()};
}

pc::Config IntroConfig(double mbps) {
    pc::Config c;
    c.costs.vramBytesPerSecond = static_cast<int64_t>(mbps * 1e6);
    c.directory = VORTANE_SOURCE_DIR "/intro/music";  // with VORTANE.MOD: the card plays
    return c;
}

// The straight run's frames and sound.
struct Straight {
    explicit Straight(const pc::Config& c, Program program, uint64_t frames = 1'000'000,
                      const std::vector<host::ScriptedKey>& keys = {})
        : run(RunSegment(c, program, 1, frames, keys)) {}
    Segment run;
};

// The segment's frames and sound are those of the straight run at the same numbers and samples.
void ExpectPartOf(const Segment& s, const Segment& straight, uint64_t from) {
    ASSERT_FALSE(s.crcs.empty());
    EXPECT_EQ(s.crcs.begin()->first, from);
    for (const auto& [frame, crc] : s.crcs) {
        const auto it = straight.crcs.find(frame);
        ASSERT_NE(it, straight.crcs.end()) << "frame " << frame;
        ASSERT_EQ(crc, it->second) << "frame " << frame;
    }
    ASSERT_GE(s.firstSample, straight.firstSample);
    const size_t offset = 2 * (s.firstSample - straight.firstSample);
    ASSERT_LE(offset + s.sound.size(), straight.sound.size());
    for (size_t i = 0; i < s.sound.size(); ++i) {
        ASSERT_EQ(s.sound[i], straight.sound[offset + i])
            << "sample " << s.firstSample + i / 2 << " of the card, from " << s.firstSample;
    }
}

class IntroSeek : public ::testing::TestWithParam<double> {};

// Frames spread over the whole intro: each chapter's first frame, a frame inside each, the last;
// the sound after each equal to the straight run's from the gate's sample on.
TEST_P(IntroSeek, ReachesTheStraightRunsFramesAndSound) {
    const pc::Config c = IntroConfig(GetParam());
    const Straight straight(c, intro::Main);
    const host::RunOutline outline = host::OutlineOf(c, intro::Main, {}, 1'000'000);
    ASSERT_EQ(outline.frames, straight.run.crcs.rbegin()->first);
    std::vector<uint64_t> targets;
    for (const host::Chapter& ch : outline.chapters.chapters()) {
        if (ch.firstFrame > outline.frames) continue;
        targets.push_back(ch.firstFrame);
        targets.push_back(std::min(outline.frames, ch.firstFrame + 137));
    }
    targets.push_back(outline.frames);
    for (const uint64_t from : targets) {
        SCOPED_TRACE("seek to frame " + std::to_string(from));
        const Segment s = RunSegment(c, intro::Main, from, from + 40);
        ExpectPartOf(s, straight.run, from);
        // Forty frames' sound, a little over half a second, at the card's rate of the moment.
        if (from + 40 <= outline.frames) {
            EXPECT_GT(s.sound.size(), 2 * 0.5 * 30000);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(VramSpeeds, IntroSeek, ::testing::Values(4.0, 8.0, 16.0));

// A run abandoned at one frame and made again to another, before it or after it, leaves nothing
// behind: the runs share no state but their configuration.
TEST(IntroSeek, FromBeforeAndAfterTheFrameAlike) {
    const pc::Config c = IntroConfig(8);
    const Straight straight(c, intro::Main, 3000);
    for (const auto& [watched, target] :
         std::vector<std::pair<uint64_t, uint64_t>>{{2400, 1200}, {300, 2900}, {1, 2000}}) {
        SCOPED_TRACE(std::to_string(watched) + " to " + std::to_string(target));
        const Segment before = RunSegment(c, intro::Main, watched, watched + 30);
        ExpectPartOf(before, straight.run, watched);
        ExpectPartOf(RunSegment(c, intro::Main, target, target + 30), straight.run, target);
    }
}

std::vector<host::ScriptedKey> Keys(const std::string& script) {
    std::vector<host::ScriptedKey> keys;
    std::string error;
    EXPECT_TRUE(host::ParseKeyScript(script, keys, &error)) << error;
    return keys;
}

pc::Config ReaderConfig(const std::string& tail) {
    pc::Config c;
    c.commandTail = tail;
    return c;
}

// A session played with keys, sought back to frame `back`, and played on with other keys: its
// recording keeps the keys before `back` and the new ones, and the frames the session showed from
// `back` on are those of a straight run of that spliced script.
TEST(ReaderSeek, ASeekBackWithNewKeysIsTheSplicedScriptsRun) {
    struct Case {
        const char* tail;
        const char* first;  // the keys before the seek
        uint64_t back;
        const char* then;  // the new keys after it
        uint64_t to;
    };
    const Case cases[] = {
        {"", "20r:Down,21r:Down,22r:Down,90r:B,140r:Down,200r:N", 120, "130r:Up,150r:G,170r:Down",
         260},
        {" -poing", "30r:Left,120r:Right,220r:Left", 150, "160r:Right,200r:Right,240r:Left", 330},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.tail);
        const pc::Config c = ReaderConfig(k.tail);
        host::KeyRecording recording;
        for (const host::ScriptedKey& key : Keys(k.first)) {
            recording.Add(key.frame, key.scanCode, key.character, key.atRetrace);
        }
        const Segment firstGo = RunSegment(c, reader::Main, 1, 230, recording.keys());
        recording.KeepBefore(k.back);
        for (const host::ScriptedKey& key : Keys(k.then)) {
            recording.Add(key.frame, key.scanCode, key.character, key.atRetrace);
        }
        const Segment after = RunSegment(c, reader::Main, k.back, k.to, recording.keys());

        std::string spliced;
        for (const host::ScriptedKey& key : Keys(k.first)) {
            if (key.frame < k.back) {
                spliced += std::to_string(key.frame) +
                           "r:" + host::KeyName(key.scanCode, key.character) + ",";
            }
        }
        spliced += k.then;
        const Straight straight(c, reader::Main, k.to, Keys(spliced));
        ExpectPartOf(after, straight.run, k.back);
        EXPECT_EQ(after.crcs.rbegin()->first, k.to);
        // The old future is gone: the first go differs from the spliced run after the seek.
        bool differs = false;
        for (uint64_t f = k.back; f <= 230; ++f)
            differs |= firstGo.crcs.at(f) != straight.run.crcs.at(f);
        EXPECT_TRUE(differs);
    }
}

}  // namespace
