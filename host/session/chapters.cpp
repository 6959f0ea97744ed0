/*
 * Records when the frames and chapters of a run start, and answers lookups by frame, time or name.
 * OutlineOf runs the program once with its scripted keys, while OutlineHost fills the outline from
 * the machine's callbacks. The lookups count frames from 1 and rely on both lists being in rising
 * order, which holds because entries are appended as the run goes on.
 */
#include "host/session/chapters.h"

#include <algorithm>
#include <cctype>

#include "pc/machine.h"
#include "pc/ultrasound.h"
#include "pc/vga.h"

namespace host {

uint64_t FirstFrameFromNow(pc::Machine& m) {
    const pc::Vga& vga = m.vga();
    // The current frame went to the host at the start of its retrace: anything drawn after that
    // first appears in the next one.
    const bool handedOn = m.Now() >= vga.LineStart(vga.timing().retraceStart);
    return vga.frameNumber() + (handedOn ? 1 : 0);
}

void ChapterTable::Note(pc::Machine& m, std::string_view name) {
    chapters_.push_back({std::string(name), FirstFrameFromNow(m), m.Now()});
}

const Chapter* ChapterTable::At(uint64_t frame) const {
    const Chapter* found = nullptr;
    for (const Chapter& c : chapters_) {
        // The first later chapter ends the search. Of several chapters that share a frame the last
        // noted wins, and a frame before the first chapter gives null.
        if (c.firstFrame > frame) break;
        found = &c;
    }
    return found;
}

const Chapter* ChapterTable::Next(uint64_t frame) const {
    for (const Chapter& c : chapters_) {
        if (c.firstFrame > frame) return &c;
    }
    return nullptr;
}

const Chapter* ChapterTable::Previous(uint64_t frame) const {
    const Chapter* before = nullptr;
    for (const Chapter& c : chapters_) {
        // Strictly before: with chapters at frames 10 and 50, frame 50 gives the one at 10, but
        // frame 51 gives the one at 50.
        if (c.firstFrame >= frame) break;
        before = &c;
    }
    return before;
}

uint64_t RunOutline::FrameAt(pc::Time t) const {
    // Counts the starts at or before `t`. With starts 0, 100 and 200, time 99 is in frame 1 and
    // time 100 in frame 2; the clamp below puts a time before the first start in frame 1.
    const auto after = std::upper_bound(frameStarts.begin(), frameStarts.end(), t);
    return std::max<uint64_t>(1, static_cast<uint64_t>(after - frameStarts.begin()));
}

pc::Time RunOutline::TimeOf(uint64_t frame) const {
    if (frame == 0) return 0;
    if (frame > frameStarts.size()) return end;
    return frameStarts[frame - 1];
}

namespace {

class OutlineHost : public pc::Host {
  public:
    OutlineHost(RunOutline& outline, const std::vector<ScriptedKey>& keys, uint64_t maxFrames)
        : outline_(outline), keys_(keys), maxFrames_(maxFrames) {}
    void FrameBegins(pc::Machine& m, uint64_t number) override {
        // The frame past the limit is not recorded; its start only serves to stop the run.
        if (number > maxFrames_) {
            outline_.stopped = true;
            m.RequestQuit();
            return;
        }
        machine_ = &m;
        outline_.frameStarts.push_back(m.Now());
        keys_.Feed(m, number);
    }
    void FrameDone(const pc::Frame& f) override {
        outline_.frames = f.number;
        // FrameDone is not handed the machine, so the one kept by the last FrameBegins is used;
        // before that there is none to feed.
        if (machine_) keys_.FeedAtRetrace(*machine_, f.number);
    }
    void ChapterBegins(pc::Machine& m, std::string_view name) override {
        outline_.chapters.Note(m, name);
    }

  private:
    RunOutline& outline_;
    KeyFeeder keys_;
    uint64_t maxFrames_;
    pc::Machine* machine_ = nullptr;
};

}  // namespace

RunOutline OutlineOf(pc::Config config, const std::function<void(pc::Machine&)>& program,
                     const std::vector<ScriptedKey>& keys, uint64_t maxFrames) {
    RunOutline outline;
    config.pictures = false;
    config.pacing = false;
    config.stdoutToHost = false;
    OutlineHost host(outline, keys, maxFrames);
    pc::Machine m(config);
    m.ultrasound().SetSynthesis(false);
    m.SetHost(&host);
    try {
        m.Run(program);
    } catch (const pc::HostQuit&) {
        // A program that does not catch the stop itself.
    }
    // Read after the try block, so a run that was stopped gets an end time as well.
    outline.end = m.Now();
    return outline;
}

namespace {

bool SameLetters(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

bool HasWord(std::string_view name, std::string_view word) {
    size_t start = 0;
    while (start <= name.size()) {
        size_t end = name.find(' ', start);
        if (end == std::string_view::npos) end = name.size();
        if (SameLetters(name.substr(start, end - start), word)) return true;
        // Steps over the space. After the last word `end` is the name's size, so this passes it
        // and ends the loop.
        start = end + 1;
    }
    return false;
}

}  // namespace

const Chapter* ChapterTable::Find(std::string_view name) const {
    if (name.empty()) return nullptr;
    for (const Chapter& c : chapters_) {
        if (SameLetters(c.name, name)) return &c;
    }
    const Chapter* found = nullptr;
    for (const Chapter& c : chapters_) {
        if (!HasWord(c.name, name)) continue;
        // A word found in two chapters is ambiguous and gives null. Whole names were tried first,
        // so an exact name still wins over a shared word.
        if (found) return nullptr;
        found = &c;
    }
    return found;
}

}  // namespace host
