// What the fuzz targets for a user's input do with one input, apart from libFuzzer, each false
// where what was taken breaks a rule it must keep: kept here so that the tests run the seeds and
// every kept finding through exactly these steps.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "host/capture/capture_options.h"
#include "host/keys/key_script.h"
#include "host/modplay/module_file.h"
#include "host/modplay/module_info.h"
#include "host/session/chapters.h"
#include "host/session/numbers.h"
#include "host/session/position.h"

namespace fuzzing {

namespace detail {

inline bool Same(const host::ScriptedKey& a, const host::ScriptedKey& b) {
    return a.frame == b.frame && a.scanCode == b.scanCode && a.character == b.character &&
           a.atRetrace == b.atRetrace;
}

// Keys a run can replay: in order, frames in range, and written back as a recording they read as
// the same keys.
inline bool Replayable(const std::vector<host::ScriptedKey>& keys) {
    host::KeyRecording rec;
    for (size_t i = 0; i < keys.size(); ++i) {
        const host::ScriptedKey& k = keys[i];
        if (k.frame == 0 || k.frame > host::kMaxRunFrame) return false;
        if (i > 0 && (k.frame < keys[i - 1].frame ||
                      (k.frame == keys[i - 1].frame && keys[i - 1].atRetrace && !k.atRetrace))) {
            return false;
        }
        rec.Add(k.frame, k.scanCode, k.character, k.atRetrace);
    }
    const std::string text = rec.Text();
    WriteInput(reinterpret_cast<const uint8_t*>(text.data()), text.size(), "BACK.TXT");
    std::vector<host::ScriptedKey> back;
    if (!host::ReadKeyScriptFile((WorkDirectory() / "BACK.TXT").string(), back, nullptr) ||
        back.size() != keys.size()) {
        return false;
    }
    for (size_t i = 0; i < keys.size(); ++i) {
        if (!Same(back[i], keys[i])) return false;
    }
    return true;
}

// A hundred frames a hundredth of a second apart, with chapters that share words.
inline host::RunOutline SmallOutline(bool cutShort) {
    host::RunOutline o;
    for (int i = 0; i < 100; ++i) o.frameStarts.push_back(i * pc::kSecond / 100);
    o.frames = 100;
    o.end = pc::kSecond;
    o.cutShort = cutShort;
    o.chapters.Add({"start", 1, 0});
    o.chapters.Add({"square plasma", 20, 0});
    o.chapters.Add({"tiled plasma", 50, 0});
    o.chapters.Add({"title cards", 70, 0});
    o.chapters.Add({"title cards again", 90, 0});
    return o;
}

}  // namespace detail

// fuzz_key_script: the input as a key script file (--keys @FILE: the bounds, the lines, the
// comments, every item) and as the items of --keys itself. A refusal says why.
inline bool KeyScriptHolds(const uint8_t* data, size_t size) {
    WriteInput(data, size, "KEYS.TXT");
    std::vector<host::ScriptedKey> keys;
    std::string error;
    if (host::ReadKeyScriptFile((WorkDirectory() / "KEYS.TXT").string(), keys, &error)) {
        if (!detail::Replayable(keys)) return false;
    } else if (error.empty()) {
        return false;
    }
    keys.clear();
    error.clear();
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (text.empty()) return true;
    if (host::ParseKeyScript(text, keys, &error)) return detail::Replayable(keys);
    return !error.empty();
}

// fuzz_position: the input as a place --from and --to take, read and then found in a small run's
// outline, whole and cut short. A place read is within the bounds that keep it from overflowing
// machine time, and a frame found is one the run has.
inline bool PositionHolds(const uint8_t* data, size_t size) {
    static const host::RunOutline whole = detail::SmallOutline(false);
    static const host::RunOutline cut = detail::SmallOutline(true);
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    host::RunPosition p;
    std::string error;
    if (!host::ParsePosition(text, p, &error)) return !error.empty();
    if (p.kind == host::RunPosition::Kind::Frame &&
        (p.frame == 0 || p.frame > host::kMaxRunFrame)) {
        return false;
    }
    if (p.kind == host::RunPosition::Kind::Time &&
        !(p.seconds >= 0 && p.seconds <= host::kMaxRunSeconds)) {
        return false;
    }
    for (const host::RunOutline* o : {&whole, &cut}) {
        uint64_t frame = 0;
        error.clear();
        if (host::StartFrame(p, *o, frame, &error)) {
            if (frame == 0 || (!o->cutShort && frame > o->frames)) return false;
        } else if (error.empty()) {
            return false;
        }
        error.clear();
        if (host::EndFrame(p, *o, frame, &error)) {
            if (frame == 0) return false;
        } else if (error.empty()) {
            return false;
        }
    }
    return true;
}

// fuzz_capture_options: the input as capture's command line, its words cut at NUL bytes, through
// the option table and the checks of the options together; nothing runs. The table takes the
// words or refuses them with a line, and what it takes is within bounds.
inline bool CaptureOptionsHold(const uint8_t* data, size_t size) {
    std::vector<std::string> args(1);
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == 0) {
            args.emplace_back();
        } else {
            args.back() += static_cast<char>(data[i]);
        }
    }
    // A key script named in the words must not be a pipe or a terminal that blocks the read.
    for (const std::string& a : args) {
        if (a.find("@/dev") != std::string::npos || a.find("@/proc") != std::string::npos) {
            return true;
        }
    }
    host::CaptureOptions o;
    std::string error;
    switch (host::ParseCaptureArgs(args, o, &error)) {
        case host::ParseResult::Error:
            return !error.empty();
        case host::ParseResult::Help:
        case host::ParseResult::Version:
            return true;
        case host::ParseResult::Run:
            break;
    }
    if (o.program != "intro" && o.program != "reader") return false;
    if (o.maxFrames > host::kMaxRunFrame || o.maxSeconds < 0 ||
        o.maxSeconds > host::kMaxRunSeconds) {
        return false;
    }
    for (const host::FrameRange& r : o.pngFrames) {
        if (r.first == 0 || r.last < r.first || r.last > host::kMaxRunFrame) return false;
    }
    return detail::Replayable(o.keys);
}

// fuzz_module_info: the input as a module file modplay reads before the player does: from disk no
// further than its header's layout reaches, its header described (the start screen and the
// sample list at a terminal's width taken from the input), the player's refusal put in words.
inline bool ModuleInfoHolds(const uint8_t* data, size_t size) {
    WriteInput(data, size, "INFO.MOD");
    std::vector<uint8_t> bytes;
    modplay::ModuleLayout layout;
    std::string error;
    if (!modplay::ReadModuleFile(WorkDirectory() / "INFO.MOD", bytes, layout, &error)) {
        return !error.empty();
    }
    // Read as far as the layout reaches and no further.
    if (bytes.size() != std::min<uint64_t>(size, layout.Bytes())) return false;
    const std::optional<modplay::ModuleInfo> info = modplay::ReadModuleInfo(bytes);
    const int width = size > 0 ? 1 + data[size - 1] : 80;
    if (info) {
        const std::optional<double> seconds =
            size > 1 ? std::optional<double>(data[0] * 7.5) : std::nullopt;
        if (modplay::FormatModuleInfo(*info, seconds, width).empty()) return false;
        modplay::FormatSampleList(*info, width);
    }
    for (const uint8_t status : {0, 1, 2, 3, 4, 5}) {
        modplay::WhyNotLoaded(layout, status, 640 * 1024);
    }
    modplay::HighestPatternThatFits(layout.channels, 640 * 1024);
    return true;
}

}  // namespace fuzzing
