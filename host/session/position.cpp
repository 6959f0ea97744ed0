#include "host/session/position.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "host/frames/overlay.h"
#include "host/session/numbers.h"

namespace host {

namespace {

bool Fail(std::string* error, const std::string& why) {
    if (error) *error = why;
    return false;
}

// "SS" or "SS.F": a clock's seconds or minutes field, two digits before any fraction, under 60.
bool ParseClockField(std::string_view text, double& value) {
    return text.size() >= 2 && text[0] >= '0' && text[0] <= '9' && text[1] >= '0' &&
           text[1] <= '9' && ParseDecimal(text, value) && value < 60;
}

// "45.2s", "1:05", "1:05.3" or "1:02:05.3": seconds, or a clock's minutes and seconds with hours
// before them when there are any, as the chapter table writes a time. False for anything else;
// the time may still be past kMaxRunSeconds.
bool ParseTime(std::string_view text, double& seconds) {
    if (!text.empty() && text.back() == 's') {
        return ParseDecimal(text.substr(0, text.size() - 1), seconds);
    }
    const size_t colon = text.find(':');
    if (colon == std::string_view::npos) return false;
    uint64_t leading = 0;
    if (!ParseUnsigned(text.substr(0, colon), leading)) return false;
    std::string_view rest = text.substr(colon + 1);
    double minutes = 0, secs = 0;
    const size_t second = rest.find(':');
    if (second != std::string_view::npos) {
        // Hours first: the minutes are a whole two-digit field.
        const std::string_view minutesText = rest.substr(0, second);
        if (minutesText.size() != 2 || !ParseClockField(minutesText, minutes)) return false;
        rest = rest.substr(second + 1);
        minutes += static_cast<double>(leading) * 60;
    } else {
        minutes = static_cast<double>(leading);
    }
    if (!ParseClockField(rest, secs)) return false;
    seconds = minutes * 60 + secs;
    return true;
}

std::string Where(const RunOutline& o) {
    return std::to_string(o.frames) + " frames, " +
           FormatTime(static_cast<double>(o.end) / pc::kSecond);
}

// The chapter a name means, or false with why there is none: no chapter has it, or several do.
bool FindChapter(const RunPosition& p, const RunOutline& outline, const Chapter*& found,
                 std::string* error) {
    const std::vector<const Chapter*> matches = outline.chapters.Matching(p.text);
    if (matches.size() == 1) {
        found = matches.front();
        return true;
    }
    if (matches.empty()) {
        std::string why = "no chapter \"";
        why += p.text;
        why += "\" (capture --chapters lists them)";
        return Fail(error, why);
    }
    std::string why = "\"";
    why += p.text;
    why += "\" is a word of " + std::to_string(matches.size()) + " chapters, ";
    for (size_t i = 0; i < matches.size(); ++i) {
        why += i == 0 ? "" : i + 1 == matches.size() ? " and " : ", ";
        why += matches[i]->name;
    }
    return Fail(error, why + ": name one whole");
}

pc::Time MachineTime(double seconds) {
    // Bounded by ParsePosition, so the product fits a pc::Time.
    return static_cast<pc::Time>(std::llround(seconds * static_cast<double>(pc::kSecond)));
}

}  // namespace

bool ParsePosition(std::string_view text, RunPosition& out, std::string* error) {
    out = RunPosition{};
    out.text = std::string(text);
    if (ParseUnsigned(text, out.frame)) {
        out.kind = RunPosition::Kind::Frame;
        if (out.frame == 0) return Fail(error, "frames count from 1");
        if (out.frame > kMaxRunFrame) {
            return Fail(error, "a frame number is at most " + std::to_string(kMaxRunFrame));
        }
        return true;
    }
    if (ParseTime(text, out.seconds)) {
        out.kind = RunPosition::Kind::Time;
        if (out.seconds > kMaxRunSeconds) {
            return Fail(error, "a time is at most 1000000s (277:46:40)");
        }
        return true;
    }
    // A name has a letter; the "s" after a number that is not one (".5s") is no letter of one.
    std::string_view letters = text;
    if (!letters.empty() && letters.back() == 's') letters.remove_suffix(1);
    const bool named = std::any_of(letters.begin(), letters.end(), [](char c) {
        return std::isalpha(static_cast<unsigned char>(c));
    });
    if (!named) {
        std::string why = "\"";
        why += text;
        why += "\" is no frame (3165), time (45.2s, 1:05.3) or chapter name";
        return Fail(error, why);
    }
    out.kind = RunPosition::Kind::Chapter;
    return true;
}

bool StartFrame(const RunPosition& p, const RunOutline& outline, uint64_t& frame,
                std::string* error) {
    bool past = false;
    switch (p.kind) {
        case RunPosition::Kind::Frame:
            frame = p.frame;
            past = frame > outline.frames;
            break;
        case RunPosition::Kind::Time: {
            const pc::Time t = MachineTime(p.seconds);
            frame = outline.FrameAt(t);
            // The last frame stays on screen up to the end, and no longer.
            past = t > outline.end || outline.frames == 0;
            break;
        }
        case RunPosition::Kind::Chapter: {
            const Chapter* c = nullptr;
            if (!FindChapter(p, outline, c, error)) return false;
            frame = c->firstFrame;
            past = frame > outline.frames;
            break;
        }
    }
    // An outline cut short has seen only as much of the run as the place needs.
    if (past && !outline.cutShort) {
        return Fail(error, p.text + " is past the run's end (" + Where(outline) + ")");
    }
    return true;
}

bool EndFrame(const RunPosition& p, const RunOutline& outline, uint64_t& frame,
              std::string* error) {
    switch (p.kind) {
        case RunPosition::Kind::Frame:
            frame = p.frame;
            return true;
        case RunPosition::Kind::Time: {
            const pc::Time t = MachineTime(p.seconds);
            frame = static_cast<uint64_t>(
                std::lower_bound(outline.frameStarts.begin(), outline.frameStarts.end(), t) -
                outline.frameStarts.begin());
            break;
        }
        case RunPosition::Kind::Chapter: {
            const Chapter* c = nullptr;
            if (!FindChapter(p, outline, c, error)) return false;
            frame = c->firstFrame - 1;
            break;
        }
    }
    return frame > 0 || Fail(error, "nothing of the run comes before " + p.text);
}

}  // namespace host
