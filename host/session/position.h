// A place in a run as a user names it: a frame number ("3165"), a time ("45.2s", "1:05",
// "1:05.3", "1:02:05.3") or a chapter ("tunnel", "mirrored fan"). Frames are the run's own numbers;
// a time or a chapter needs the run's outline to become one, since where they fall depends on the
// run.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "host/session/chapters.h"

namespace host {

struct RunPosition {
    enum class Kind { Frame, Time, Chapter };
    Kind kind = Kind::Frame;
    uint64_t frame = 0;  // Frame: from 1
    double seconds = 0;  // Time: from 0
    std::string text;    // as given; the chapter's name for Chapter
    bool needsOutline() const { return kind != Kind::Frame; }
};

// Digits alone are a frame number (1 to kMaxRunFrame); a decimal number with "s" after it, or
// minutes and seconds with a colon (hours before them with another), a time (up to
// kMaxRunSeconds); anything else with a letter a chapter's name. False with a message otherwise.
bool ParsePosition(std::string_view text, RunPosition& out, std::string* error);

// The first frame at a position: the frame itself, the frame on screen at the time, the
// chapter's first frame. False with a message for a chapter the run does not have (or a word
// several chapters have) or a place past its end: a frame after the last, a time after the end.
bool StartFrame(const RunPosition& p, const RunOutline& outline, uint64_t& frame,
                std::string* error);
// The last frame before a position ends a segment: the frame itself when a frame is named (it is
// included), else the last frame begun before the time, the last frame before the chapter.
bool EndFrame(const RunPosition& p, const RunOutline& outline, uint64_t& frame, std::string* error);

}  // namespace host
