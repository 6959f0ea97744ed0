// The viewer's own keys: pause, step, seek, chapters, speed, rewind, the overlay and quitting.
// They never reach the PC. In every program they sit on the function keys, which neither program
// reads, so they work the same everywhere; the intro reads no keys at all, so it also gets the
// keys a video player has (Space, the arrows, Page Up/Down, Home, digits) and Esc to leave.
// Keys are named by position (USB HID usages) and modifiers, as in pc_keys.h, so the live window
// and the web page share this table.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace host {

enum class Control {
    Quit,
    Help,     // show or hide the list of keys
    Overlay,  // show or hide the time, frame, chapter and run bar
    PauseResume,
    StepForward,  // one frame on (pauses first)
    StepBack,     // one frame back (pauses first)
    Back5Seconds,
    Forward5Seconds,
    Back1Minute,
    Forward1Minute,
    ToStart,
    PreviousChapter,
    NextChapter,
    ToTenth,      // value 0..9: to that tenth of the run, as a video player's digits
    Rewind,       // a second back a press; held, the key's repeat goes on
    FastForward,  // as fast as the host runs, while the key is held
    Slower,       // 1/2, 1/4, 1/8 speed, then back to 1/2
    NormalSpeed,
    FullScreen,
    Screenshot,
    Softer,  // the sound 10% softer, down to silence
    Louder,  // 10% louder, up to twice the card's level
    Mute,    // the sound off and on again
};

struct ControlAction {
    Control control;
    int value = 0;  // the tenth for ToTenth
    // The control lasts while the key is down (fast forward): the front-end ends it at the key's
    // release. Other controls act once a press, and again at each repeat of a held key.
    bool whileHeld = false;
};

// What a key (USB HID usage, mod:: bits of pc_keys.h; the lock bits do not count) does to the
// viewer; nullopt for keys that go to the program. `programReadsKeys`: the reader and the game
// (function keys only), not the intro (all of them).
std::optional<ControlAction> ControlFor(int usage, unsigned modifiers, bool programReadsKeys);

// The help panel's lines: keys, then what they do, in the table's order, keys that do the same
// thing on one line.
struct HelpLine {
    std::string keys;
    std::string what;
};
std::vector<HelpLine> HelpLines(bool programReadsKeys);

}  // namespace host
