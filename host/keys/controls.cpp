/*
 * Turns a key press into a viewer control and builds the help panel, both from the one constant
 * table kBindings, so a changed row changes the two together. ControlFor searches the rows for a
 * key and its modifiers, while HelpLines walks them in order and gathers rows that share a help
 * text. Both pass each row through Applies, so for the same programReadsKeys they agree on which
 * rows count. No state is kept between calls: pausing, speed and the end of a held control are
 * left to the caller, who gets only a ControlAction.
 */
#include "host/keys/controls.h"

#include "host/keys/pc_keys.h"

namespace host {

namespace {

// A row with this matches only when Shift, Ctrl and Alt are all up, because the comparison is for
// equality and not for a bit being set.
constexpr unsigned kNone = 0;
constexpr unsigned kShift = mod::kShift;
constexpr unsigned kAlt = mod::kAlt;
// The modifiers a binding names exactly; the locks do not change what a control key does.
constexpr unsigned kModifierMask = mod::kShift | mod::kCtrl | mod::kAlt;

// One row: a key with its modifiers, what it does, and how the help shows it. The label is written
// by hand and not derived from usage and modifiers, so a row moved to another key needs both
// changed.
struct Binding {
    int usage;
    unsigned modifiers;
    Control control;
    // Handed on in the ControlAction. Only the ToTenth rows use it: the 3 key carries 3, for 30%
    // of the run; the other rows have 0.
    int value;
    bool introOnly;  // a key the reader and the game read themselves
    // The ten digit rows share the label "0-9", which HelpLines then shows once.
    const char* label;
    // Also what HelpLines groups by: rows with exactly the same text share a line, so a small
    // difference in wording would split them into two.
    const char* help;
};

// Names for the introOnly column, so that the table reads as "all programs" or "intro only"
// instead of false or true.
constexpr bool kAll = false;
constexpr bool kIntro = true;

// clang-format off
constexpr Binding kBindings[] = {
    // Every program: the function keys.
    {usb::kF1,  kNone,  Control::Help,            0, kAll, "F1",        "these keys"},
    {usb::kF2,  kNone,  Control::Overlay,         0, kAll, "F2",        "time, frame and chapter bar"},
    {usb::kF3,  kNone,  Control::PauseResume,     0, kAll, "F3",        "pause, play"},
    {usb::kF4,  kNone,  Control::StepForward,     0, kAll, "F4",        "one frame on"},
    {usb::kF4,  kShift, Control::StepBack,        0, kAll, "Shift+F4",  "one frame back"},
    {usb::kF5,  kNone,  Control::Back5Seconds,    0, kAll, "F5",        "5 s back"},
    {usb::kF6,  kNone,  Control::Forward5Seconds, 0, kAll, "F6",        "5 s on"},
    {usb::kF5,  kShift, Control::Back1Minute,     0, kAll, "Shift+F5",  "1 min back"},
    {usb::kF6,  kShift, Control::Forward1Minute,  0, kAll, "Shift+F6",  "1 min on"},
    {usb::kF7,  kNone,  Control::PreviousChapter, 0, kAll, "F7",        "previous chapter"},
    {usb::kF8,  kNone,  Control::NextChapter,     0, kAll, "F8",        "next chapter"},
    {usb::kF7,  kShift, Control::ToStart,         0, kAll, "Shift+F7",  "to the start"},
    {usb::kF9,  kNone,  Control::Rewind,          0, kAll, "F9",        "rewind 1 s (hold: at 2x)"},
    {usb::kF10, kNone,  Control::FastForward,     0, kAll, "F10",       "fast forward while held"},
    {usb::kF9,  kShift, Control::Slower,          0, kAll, "Shift+F9",  "slow motion 1/2, 1/4, 1/8"},
    {usb::kF10, kShift, Control::NormalSpeed,     0, kAll, "Shift+F10", "normal speed"},
    {usb::kF11, kNone,  Control::FullScreen,      0, kAll, "F11",       "full screen"},
    {usb::kReturn, kAlt, Control::FullScreen,     0, kAll, "Alt+Enter", "full screen"},
    {usb::kF12, kNone,  Control::Screenshot,      0, kAll, "F12",       "screenshot (PNG)"},
    {usb::kF11, kShift, Control::Softer,          0, kAll, "Shift+F11", "sound softer"},
    {usb::kF12, kShift, Control::Louder,          0, kAll, "Shift+F12", "sound louder"},
    {usb::kF1,  kShift, Control::Mute,            0, kAll, "Shift+F1",  "sound off, on"},
    {usb::kF4,  kAlt,   Control::Quit,            0, kAll, "Alt+F4",    "quit"},
    // The intro reads no keys: a video player's keys as well.
    {usb::kEscape,   kNone,  Control::Quit,            0, kIntro, "Esc",   "quit"},
    {usb::kQ,        kNone,  Control::Quit,            0, kIntro, "Q",     "quit"},
    {usb::kH,        kNone,  Control::Help,            0, kIntro, "H",     "these keys"},
    {usb::kO,        kNone,  Control::Overlay,         0, kIntro, "O",     "time, frame and chapter bar"},
    {usb::kSpace,    kNone,  Control::PauseResume,     0, kIntro, "Space", "pause, play"},
    {usb::kK,        kNone,  Control::PauseResume,     0, kIntro, "K",     "pause, play"},
    {usb::kPeriod,   kNone,  Control::StepForward,     0, kIntro, ".",     "one frame on"},
    {usb::kComma,    kNone,  Control::StepBack,        0, kIntro, ",",     "one frame back"},
    {usb::kLeft,     kNone,  Control::Back5Seconds,    0, kIntro, "Left",  "5 s back"},
    {usb::kRight,    kNone,  Control::Forward5Seconds, 0, kIntro, "Right", "5 s on"},
    {usb::kDown,     kNone,  Control::Back1Minute,     0, kIntro, "Down",  "1 min back"},
    {usb::kUp,       kNone,  Control::Forward1Minute,  0, kIntro, "Up",    "1 min on"},
    {usb::kPageUp,   kNone,  Control::PreviousChapter, 0, kIntro, "Page Up",   "previous chapter"},
    {usb::kPageDown, kNone,  Control::NextChapter,     0, kIntro, "Page Down", "next chapter"},
    {usb::kHome,     kNone,  Control::ToStart,         0, kIntro, "Home",  "to the start"},
    {usb::kDigit0,   kNone,  Control::ToTenth,         0, kIntro, "0-9",   "to 0%, 10% ... 90% of the run"},
    {usb::kDigit1,   kNone,  Control::ToTenth,         1, kIntro, "0-9",   "to 0%, 10% ... 90% of the run"},
    {usb::kDigit2,   kNone,  Control::ToTenth,         2, kIntro, "0-9",   "to 0%, 10% ... 90% of the run"},
    {usb::kDigit3,   kNone,  Control::ToTenth,         3, kIntro, "0-9",   "to 0%, 10% ... 90% of the run"},
    {usb::kDigit4,   kNone,  Control::ToTenth,         4, kIntro, "0-9",   "to 0%, 10% ... 90% of the run"},
    {usb::kDigit5,   kNone,  Control::ToTenth,         5, kIntro, "0-9",   "to 0%, 10% ... 90% of the run"},
    {usb::kDigit6,   kNone,  Control::ToTenth,         6, kIntro, "0-9",   "to 0%, 10% ... 90% of the run"},
    {usb::kDigit7,   kNone,  Control::ToTenth,         7, kIntro, "0-9",   "to 0%, 10% ... 90% of the run"},
    {usb::kDigit8,   kNone,  Control::ToTenth,         8, kIntro, "0-9",   "to 0%, 10% ... 90% of the run"},
    {usb::kDigit9,   kNone,  Control::ToTenth,         9, kIntro, "0-9",   "to 0%, 10% ... 90% of the run"},
    {usb::kBackspace, kNone, Control::Rewind,          0, kIntro, "Backspace", "rewind 1 s (hold: at 2x)"},
    {usb::kTab,      kNone,  Control::FastForward,     0, kIntro, "Tab",   "fast forward while held"},
    {usb::kMinus,    kNone,  Control::Slower,          0, kIntro, "-",     "slow motion 1/2, 1/4, 1/8"},
    {usb::kEquals,   kNone,  Control::NormalSpeed,     0, kIntro, "=",     "normal speed"},
    {usb::kLeftBracket,  kNone, Control::Softer,       0, kIntro, "[",     "sound softer"},
    {usb::kRightBracket, kNone, Control::Louder,       0, kIntro, "]",     "sound louder"},
    {usb::kM,        kNone,  Control::Mute,            0, kIntro, "M",     "sound off, on"},
};
// clang-format on

bool Applies(const Binding& b, bool programReadsKeys) {
    // Only one of the four cases drops a row: an intro-only key while the program reads keys
    // itself.
    return !(b.introOnly && programReadsKeys);
}

}  // namespace

// The first matching row wins, so a second row with the same key and modifiers would be reached
// only if the first did not apply.
std::optional<ControlAction> ControlFor(int usage, unsigned modifiers, bool programReadsKeys) {
    for (const Binding& b : kBindings) {
        // The mask drops the lock bits, then the rest must be equal. Shift+F5 passes over the
        // plain F5 row and finds "1 min back", with Caps Lock on or off; Ctrl+F5 equals no row and
        // goes to the program.
        if (b.usage != usage || b.modifiers != (modifiers & kModifierMask)) continue;
        if (!Applies(b, programReadsKeys)) continue;
        // FastForward is the one control marked as lasting while its key is down, on F10 as on
        // Tab.
        return ControlAction{b.control, b.value, b.control == Control::FastForward};
    }
    return std::nullopt;
}

// Lines stand where their first row stands in the table, and later keys for the same thing are
// added to them. With the intro's keys, F3, Space and K become one line, "F3, Space, K".
std::vector<HelpLine> HelpLines(bool programReadsKeys) {
    std::vector<HelpLine> lines;
    for (const Binding& b : kBindings) {
        if (!Applies(b, programReadsKeys)) continue;
        // Points into `lines`, which a push_back may move. That holds because a line is pushed
        // only when nothing was found, and the pointer is looked up afresh for the next row.
        HelpLine* same = nullptr;
        for (HelpLine& l : lines) {
            if (l.what == b.help) same = &l;
        }
        if (!same) {
            lines.push_back({b.label, b.help});
            continue;
        }
        // Another key for the same thing: named once on that line.
        const std::string label = b.label;
        const std::string& keys = same->keys;
        // Compares whole names between the ", " separators, since a plain search would find "F1"
        // inside "F11".
        bool named = false;
        for (size_t start = 0; start <= keys.size();) {
            size_t end = keys.find(", ", start);
            if (end == std::string::npos) end = keys.size();
            if (keys.compare(start, end - start, label) == 0) named = true;
            // Steps over the separator. After the last name `end` is the size, so `start` passes
            // it and the loop ends: in "F3, Space" the names start at 0 and 4, and 11 is beyond
            // the size of 9.
            start = end + 2;
        }
        if (!named) same->keys += ", " + label;
    }
    return lines;
}

}  // namespace host
