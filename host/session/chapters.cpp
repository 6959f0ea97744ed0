/*
 * Keeps the chapters a run reports, looks them up by frame or name, and makes a whole run's
 * outline by running the program headless. OutlineOf attaches an OutlineHost to a machine of its
 * own; the host's callbacks fill the RunOutline frame by frame until the program ends or a stop
 * asks it to quit. The frame lookups end their scan at the first chapter past the frame, so
 * chapters must be stored in order of firstFrame.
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

// With chapters at frames 1, 50, 50 and 90, frame 60 gives the second one at 50: of several on one
// frame, the last wins. The pointer goes into chapters_, so a later Note or Add may invalidate it.
const Chapter* ChapterTable::At(uint64_t frame) const {
    const Chapter* found = nullptr;
    for (const Chapter& c : chapters_) {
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

// The comparison takes in equality, so from frame 50 itself a chapter at 50 is passed over for the
// one before, while from 51 it is the answer.
const Chapter* ChapterTable::Previous(uint64_t frame) const {
    const Chapter* before = nullptr;
    for (const Chapter& c : chapters_) {
        if (c.firstFrame >= frame) break;
        before = &c;
    }
    return before;
}

// Counts the frames begun at or before `t`, which is the number of the last of them as frames
// count from 1. With starts 0, 14 and 28, time 13 gives frame 1 and time 14 gives frame 2.
uint64_t RunOutline::FrameAt(pc::Time t) const {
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
    OutlineHost(RunOutline& outline, const std::vector<ScriptedKey>& keys,
                const OutlineStops& stops)
        : outline_(outline), keys_(keys), stops_(stops) {}
    // The stops are tested before the frame is recorded, so a refused frame leaves no entry in
    // frameStarts: with maxFrames 100 the run stops as frame 101 begins. When both stops apply,
    // `enough` is asked first and the outline is cut short, not stopped.
    void FrameBegins(pc::Machine& m, uint64_t number) override {
        machine_ = &m;
        if (stopping_) return;
        if (stops_.enough && stops_.enough(outline_, m.Now())) {
            Stop(m, outline_.cutShort);
            return;
        }
        if (stops_.maxFrames && number > stops_.maxFrames) {
            Stop(m, outline_.stopped);
            return;
        }
        outline_.frameStarts.push_back(m.Now());
        keys_.Feed(m, number);
    }
    void FrameDone(const pc::Frame& f) override {
        if (stopping_) return;
        outline_.frames = f.number;
        // FrameDone is not handed the machine; it is known from the first FrameBegins on.
        if (!machine_) return;
        keys_.FeedAtRetrace(*machine_, f.number);
        if (stops_.maxTime > 0 && machine_->Now() >= stops_.maxTime) {
            Stop(*machine_, outline_.stopped);
        }
    }
    void ChapterBegins(pc::Machine& m, std::string_view name) override {
        if (!stopping_) outline_.chapters.Note(m, name);
    }
    bool stopping() const { return stopping_; }

  private:
    // The frames after a stop, while the program winds down, are not the run's.
    void Stop(pc::Machine& m, bool& why) {
        why = true;
        stopping_ = true;
        outline_.end = m.Now();
        m.RequestQuit();
    }
    RunOutline& outline_;
    KeyFeeder keys_;
    OutlineStops stops_;
    pc::Machine* machine_ = nullptr;
    bool stopping_ = false;
};

}  // namespace

RunOutline OutlineOf(pc::Config config, const std::function<void(pc::Machine&)>& program,
                     const std::vector<ScriptedKey>& keys, const OutlineStops& stops) {
    RunOutline outline;
    config.pictures = false;
    config.pacing = false;
    config.stdoutToHost = false;
    // Declared before the machine, so it is destroyed after the machine that points to it.
    OutlineHost host(outline, keys, stops);
    pc::Machine m(config);
    m.ultrasound().SetSynthesis(false);
    m.SetHost(&host);
    try {
        m.Run(program);
    } catch (const pc::HostQuit&) {
        // A program that does not catch the stop itself.
    }
    if (!host.stopping()) outline.end = m.Now();
    // A run cut short goes on past its last frame, so a chapter noted for the next frame keeps its
    // number; otherwise it is moved back onto the last frame.
    if (!outline.cutShort) outline.chapters.EndAt(outline.frames);
    return outline;
}

RunOutline OutlineOf(pc::Config config, const std::function<void(pc::Machine&)>& program,
                     const std::vector<ScriptedKey>& keys, uint64_t maxFrames) {
    OutlineStops stops;
    stops.maxFrames = maxFrames;
    return OutlineOf(std::move(config), program, keys, stops);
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

// Words are split at each space, so a double space yields an empty word; Matching turns an empty
// name away before it could match one.
bool HasWord(std::string_view name, std::string_view word) {
    size_t start = 0;
    while (start <= name.size()) {
        size_t end = name.find(' ', start);
        if (end == std::string_view::npos) end = name.size();
        if (SameLetters(name.substr(start, end - start), word)) return true;
        start = end + 1;
    }
    return false;
}

}  // namespace

std::vector<const Chapter*> ChapterTable::Matching(std::string_view name) const {
    if (name.empty()) return {};
    // A whole name wins outright: "tunnel" finds a chapter of just that name even when others have
    // the word in theirs.
    for (const Chapter& c : chapters_) {
        if (SameLetters(c.name, name)) return {&c};
    }
    std::vector<const Chapter*> found;
    for (const Chapter& c : chapters_) {
        if (HasWord(c.name, name)) found.push_back(&c);
    }
    return found;
}

const Chapter* ChapterTable::Find(std::string_view name) const {
    const std::vector<const Chapter*> found = Matching(name);
    return found.size() == 1 ? found.front() : nullptr;
}

void ChapterTable::EndAt(uint64_t last) {
    // At least 1, as frames count from 1 even when the run handed none on.
    for (Chapter& c : chapters_) c.firstFrame = std::min(c.firstFrame, std::max<uint64_t>(last, 1));
}

}  // namespace host
