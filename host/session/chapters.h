// The chapters of a run: the parts a program names as it passes them (the intro's effects, its
// start and its farewell), each with the first frame that can show it. A viewer jumps between
// them; since the program reports them as it runs, they follow the run at any speed setting.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "host/keys/key_script.h"
#include "pc/clock.h"

namespace pc {
class Machine;
struct Config;
}  // namespace pc

namespace host {

struct Chapter {
    std::string name;
    // The first frame that can show the chapter: the first one not yet handed on when it began.
    // A program that ends during a chapter's first frame (the intro's farewell) would leave it one
    // past the run's last frame: an outline puts it on the last frame, the picture the front-ends
    // go on showing after the end (see ChapterTable::EndAt).
    uint64_t firstFrame = 0;
    pc::Time start = 0;  // machine time at which the program began it
};

// The chapters as a run reports them, in the order it passes them: a front-end hands each to
// Note from its Host::ChapterBegins.
class ChapterTable {
  public:
    void Note(pc::Machine& m, std::string_view name);
    void Add(Chapter c) { chapters_.push_back(std::move(c)); }
    const std::vector<Chapter>& chapters() const { return chapters_; }
    bool empty() const { return chapters_.empty(); }

    // The chapter frame `frame` belongs to (the last one starting at or before it); nullptr
    // before the first chapter.
    const Chapter* At(uint64_t frame) const;
    // The chapter after / before the one `frame` is in: where "next" and "previous" go. Previous
    // from inside a chapter past its first frame goes back to that chapter's start, as a player's
    // previous-track key does; nullptr where there is none.
    const Chapter* Next(uint64_t frame) const;
    const Chapter* Previous(uint64_t frame) const;
    // A chapter by name: the whole name in any case, or else a word of it that only one chapter
    // has ("tunnel", "fan"); nullptr when none or more than one match.
    const Chapter* Find(std::string_view name) const;
    // The chapters a name can mean: the one whose whole name it is, or else every one that has
    // it as a word ("plasma": square plasma and tiled plasma).
    std::vector<const Chapter*> Matching(std::string_view name) const;
    // The run ended after frame `last`: a chapter begun after that frame was handed on starts on
    // it instead, since no later frame exists to show it.
    void EndAt(uint64_t last);

  private:
    std::vector<Chapter> chapters_;
};

// A program's run seen from above: its chapters, its frames and where it ends, as a viewer's bar
// shows them before the run gets there.
struct RunOutline {
    ChapterTable chapters;
    uint64_t frames = 0;   // frames handed on
    pc::Time end = 0;      // machine time at the program's end (or at the stop)
    bool stopped = false;  // cut off at a limit rather than ended
    // Stopped early, as soon as what the outline was made for was known (OutlineStops::enough):
    // the run goes on past `frames` and `end`, by how much is not known.
    bool cutShort = false;
    // Machine time at which each frame began (frame 1 first): where a time falls in the run.
    std::vector<pc::Time> frameStarts;

    // The frame on screen at machine time `t`: the last one begun by then (1 before the first).
    uint64_t FrameAt(pc::Time t) const;
    // Machine time of frame `frame`, the run's end past the last.
    pc::Time TimeOf(uint64_t frame) const;
};

// Where an outline stops when the program has not ended before.
struct OutlineStops {
    uint64_t maxFrames = 0;  // the run ends after this frame (0: no limit), as --max-frames does
    pc::Time maxTime = 0;    // it ends with the first frame done at this time (0: no limit)
    // Asked as each frame begins, with the outline so far (the frames before it handed on) and
    // the machine time: true when the outline knows enough, and it stops there, cut short.
    std::function<bool(const RunOutline&, pc::Time now)> enough;
};

// Runs the program headless as fast as it goes: no pictures and no sound synthesis, neither of
// which moves a frame or a chapter, with `keys` entering as in a replay, up to its end or a stop.
RunOutline OutlineOf(pc::Config config, const std::function<void(pc::Machine&)>& program,
                     const std::vector<ScriptedKey>& keys, const OutlineStops& stops);
// The whole run, for at most `maxFrames`.
RunOutline OutlineOf(pc::Config config, const std::function<void(pc::Machine&)>& program,
                     const std::vector<ScriptedKey>& keys, uint64_t maxFrames);

// The first frame that can show what the program draws from now on: the frame being scanned out
// when its picture is still being drawn, the next one once its vertical retrace has begun.
uint64_t FirstFrameFromNow(pc::Machine& m);

}  // namespace host
