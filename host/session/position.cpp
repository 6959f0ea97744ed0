#include "host/session/position.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>

#include "host/keys/key_script.h"

namespace host {

namespace {

bool Fail(std::string* error, const std::string& why) {
    if (error) *error = why;
    return false;
}

// "12.5": a decimal number of seconds, from 0.
bool ParseSeconds(std::string_view text, double& seconds) {
    if (text.empty() || text.front() == '.' || text.back() == '.') return false;
    int dots = 0;
    for (char c : text) {
        if (c == '.') {
            if (++dots > 1) return false;
        } else if (!std::isdigit(static_cast<unsigned char>(c))) {
            return false;
        }
    }
    seconds = std::strtod(std::string(text).c_str(), nullptr);
    return std::isfinite(seconds);
}

bool ParseTime(std::string_view text, double& seconds) {
    if (!text.empty() && text.back() == 's')
        return ParseSeconds(text.substr(0, text.size() - 1), seconds);
    const size_t colon = text.find(':');
    if (colon == std::string_view::npos) return false;
    uint64_t minutes = 0;
    double rest = 0;
    if (!ParseUnsigned(text.substr(0, colon), minutes)) return false;
    const std::string_view secondsText = text.substr(colon + 1);
    // "m:ss" as a clock writes it: two digits before any fraction, under a minute.
    if (secondsText.size() < 2 || !std::isdigit(static_cast<unsigned char>(secondsText[1])) ||
        !ParseSeconds(secondsText, rest) || rest >= 60) {
        return false;
    }
    seconds = static_cast<double>(minutes) * 60 + rest;
    return true;
}

std::string Where(const RunOutline& o) {
    return std::to_string(o.frames) + " frames";
}

}  // namespace

bool ParsePosition(std::string_view text, RunPosition& out, std::string* error) {
    out = RunPosition{};
    out.text = std::string(text);
    if (ParseUnsigned(text, out.frame)) {
        out.kind = RunPosition::Kind::Frame;
        return out.frame > 0 || Fail(error, "frames count from 1");
    }
    if (ParseTime(text, out.seconds)) {
        out.kind = RunPosition::Kind::Time;
        return true;
    }
    const bool named = std::any_of(text.begin(), text.end(), [](char c) {
        return std::isalpha(static_cast<unsigned char>(c));
    });
    if (!named) {
        return Fail(error, "\"" + std::string(text) +
                               "\" is no frame (3165), time (45.2s, 1:05.3) or chapter name");
    }
    out.kind = RunPosition::Kind::Chapter;
    return true;
}

bool StartFrame(const RunPosition& p, const RunOutline& outline, uint64_t& frame,
                std::string* error) {
    switch (p.kind) {
        case RunPosition::Kind::Frame:
            frame = p.frame;
            break;
        case RunPosition::Kind::Time:
            frame = outline.FrameAt(static_cast<pc::Time>(std::llround(p.seconds * pc::kSecond)));
            break;
        case RunPosition::Kind::Chapter: {
            const Chapter* c = outline.chapters.Find(p.text);
            if (!c)
                return Fail(error, "no chapter \"" + p.text + "\" (capture --chapters lists them)");
            frame = c->firstFrame;
            break;
        }
    }
    if (outline.frames > 0 && frame > outline.frames) {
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
            const pc::Time t = static_cast<pc::Time>(std::llround(p.seconds * pc::kSecond));
            frame = static_cast<uint64_t>(
                std::lower_bound(outline.frameStarts.begin(), outline.frameStarts.end(), t) -
                outline.frameStarts.begin());
            break;
        }
        case RunPosition::Kind::Chapter: {
            const Chapter* c = outline.chapters.Find(p.text);
            if (!c)
                return Fail(error, "no chapter \"" + p.text + "\" (capture --chapters lists them)");
            frame = c->firstFrame - 1;
            break;
        }
    }
    return frame > 0 || Fail(error, "nothing of the run comes before " + p.text);
}

}  // namespace host
