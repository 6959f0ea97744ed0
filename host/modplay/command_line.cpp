/*
 * Turns the program's arguments into a CommandLine and prints the usage text, both driven by the
 * table in Options(). ParseCommandLine looks an argument up in the table, takes the following
 * argument as its value where the entry names one, and lets the entry's set function check and
 * store it. The first complaint ends the parse and travels back in the error field, so the
 * settings count only while that is empty. Rules that span several options are checked after the
 * loop, once the number of modules is known. Usage walks the same table in order and wraps the
 * help texts.
 */
#include "host/modplay/command_line.h"

#include <cstdlib>
#include <functional>

namespace modplay {

namespace {

// The numbers the options take, written plainly: digits, a point and more digits, a sign where
// the value may be below zero. Hexadecimal, exponents, spaces, "inf" and the like are refused
// rather than read as something the user may not have meant (strtod reads "0x10" as 16).
bool Digits(const std::string& text, size_t from, size_t to) {
    // An empty run is no number. This is what refuses "", a lone "-" and "5.", where nothing
    // follows the sign or the point.
    if (from >= to) return false;
    for (size_t i = from; i < to; ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
    }
    return true;
}

// A decimal number: [-]DIGITS[.DIGITS], or [-].DIGITS; `withSign` allows a minus or a plus.
bool Decimal(const std::string& text, double& value, bool withSign = false) {
    // The index of the first character after an accepted sign. Without withSign a leading minus
    // stays in the text and fails as a non-digit.
    size_t at = 0;
    if (withSign && !text.empty() && (text[0] == '-' || text[0] == '+')) at = 1;
    const size_t point = text.find('.', at);
    const bool whole = point == std::string::npos;
    // With a point, the part before it may be missing but the part after it may not: ".5" passes,
    // "5." and "." do not. Only the first point is split off, so in "1.2.3" the second one fails
    // as a non-digit.
    const bool good =
        whole ? Digits(text, at, text.size())
              : (point == at || Digits(text, at, point)) && Digits(text, point + 1, text.size());
    // At most 20 characters after the sign, the point included. On refusal value keeps what it
    // had.
    if (!good || text.size() - at > 20) return false;
    value = std::strtod(text.c_str(), nullptr);
    return true;
}

// A whole number of digits only, within [low, high].
bool Whole(const std::string& text, long low, long high, long& value) {
    // Nine digits reach 999999999 at most, which fits a 32-bit long, so strtol cannot overflow.
    // Leading zeros are fine: "007" is 7.
    if (!Digits(text, 0, text.size()) || text.size() > 9) return false;
    value = std::strtol(text.c_str(), nullptr, 10);
    // value is already written when the range check fails, so callers pass a local and copy it
    // only on success.
    return value >= low && value <= high;
}

// One row of the table. Whether value is null also decides if the parser consumes the next
// argument; a switch's set function gets an empty string.
struct Option {
    const char* name;
    const char* value;  // nullptr: a switch
    const char* help;
    // Sets what the option means; returns the complaint about a bad value, or "".
    std::function<std::string(CommandLine&, const std::string&)> set;
};

// The table, built on the first call and shared by later ones. Its order is the order of the usage
// text, and a new entry here is parsed and documented without further code.
const std::vector<Option>& Options() {
    static const std::vector<Option> options = {
        {"--wav", "FILE", "write the sound to FILE instead of playing it (16-bit stereo)",
         [](CommandLine& c, const std::string& v) {
             c.wav = v;
             return std::string();
         }},
        {"--out", "DIR", "write one WAV per module into DIR, named after the module",
         [](CommandLine& c, const std::string& v) {
             c.out = v;
             return std::string();
         }},
        {"--stems", "DIR",
         "write one WAV for each card voice that sounds into DIR (voice-NN.wav), at the WAV's "
         "rate, shape and length: together they make its sound",
         [](CommandLine& c, const std::string& v) {
             c.stems = v;
             return std::string();
         }},
        {"--trace", "FILE",
         "write one line per song tick: TICK POSITION ROW and per channel "
         "SAMPLE:PERIOD:FREQ:VOLUME",
         [](CommandLine& c, const std::string& v) {
             c.trace = v;
             return std::string();
         }},
        {"--seconds", "S", "play S seconds (default: the song once, to its end)",
         [](CommandLine& c, const std::string& v) {
             // The number goes straight into the line before its range is checked. An explicit 0
             // is refused; playing to the song's end is asked for by leaving the option out.
             if (!Decimal(v, c.seconds) || c.seconds <= 0 || c.seconds > kMaxSeconds) {
                 return "--seconds wants a number above 0 and at most 1000000, not '" + v + "'";
             }
             // An empty std::string rather than "": both returns of the lambda must have the same
             // type for it to be deduced.
             return std::string();
         }},
        {"--loops", "N", "play the song N times before it ends (default 1)",
         [](CommandLine& c, const std::string& v) {
             long n = 0;
             if (!Whole(v, 1, 1000, n)) {
                 return "--loops wants a whole number from 1 to 1000, not '" + v + "'";
             }
             c.loops = static_cast<int>(n);
             return std::string();
         }},
        {"--song", "N",
         "play the module's song N (1, the default, is the main one; --info lists them)",
         [](CommandLine& c, const std::string& v) {
             long n = 0;
             if (!Whole(v, 1, 128, n)) {
                 return "--song wants a whole number from 1 to 128, not '" + v + "'";
             }
             c.song = static_cast<int>(n);
             return std::string();
         }},
        {"--loop", nullptr, "live: play each song on for ever (l switches it while playing)",
         [](CommandLine& c, const std::string&) {
             c.loop = true;
             return std::string();
         }},
        {"--shuffle", nullptr, "play the modules in a random order",
         [](CommandLine& c, const std::string&) {
             c.shuffle = true;
             return std::string();
         }},
        {"--info", nullptr, "print what each module holds (title, format, song, samples) and exit",
         [](CommandLine& c, const std::string&) {
             c.info = true;
             return std::string();
         }},
        {"--rate", "HZ",
         "output rate: 44100 (the default), 48000, another from 8000 to 192000, or 'card' for the "
         "card's own",
         [](CommandLine& c, const std::string& v) {
             long hz = 0;
             if (v == "card") {
                 // 0 stands for the card's own rate and cannot be typed as a number, since Whole
                 // starts at 8000 here.
                 c.rate = 0;
             } else if (Whole(v, 8000, 192000, hz)) {
                 c.rate = static_cast<int>(hz);
             } else {
                 return "--rate wants 'card' or a whole number of Hz from 8000 to 192000, not '" +
                        v + "'";
             }
             return std::string();
         }},
        {"--stereo", "PERCENT", "stereo width: 0 mono, 100 the card's own panning (the default)",
         [](CommandLine& c, const std::string& v) {
             double p = 0;
             if (!Decimal(v, p) || p < 0 || p > 100) {
                 return "--stereo wants a percentage from 0 to 100, not '" + v + "'";
             }
             // Stored as a fraction: 50 becomes 0.5.
             c.stereo = p / 100;
             return std::string();
         }},
        {"--gain", "DB", "louder or softer by DB decibels, -60 to +24 (default 0)",
         [](CommandLine& c, const std::string& v) {
             if (!Decimal(v, c.gainDb, true) || c.gainDb < -60 || c.gainDb > 24) {
                 return "--gain wants decibels from -60 to 24, not '" + v + "'";
             }
             return std::string();
         }},
        {"--force", nullptr, "play a file that does not look like a MOD module anyway",
         [](CommandLine& c, const std::string&) {
             c.force = true;
             return std::string();
         }},
        {"--quiet", nullptr, "no start screen and no status line",
         [](CommandLine& c, const std::string&) {
             c.quiet = true;
             return std::string();
         }},
        {"--help", nullptr, "this text",
         [](CommandLine& c, const std::string&) {
             c.help = true;
             return std::string();
         }},
        {"--version", nullptr, "print the version and stop",
         [](CommandLine& c, const std::string&) {
             c.version = true;
             return std::string();
         }},
    };
    return options;
}

}  // namespace

ParsedCommandLine ParseCommandLine(const std::vector<std::string>& args) {
    ParsedCommandLine p;
    CommandLine& c = p.line;
    bool optionsEnd = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // The test for an empty argument must come before a[0] is looked at. A lone "-" counts as
        // a module name, and so does everything after "--", which lets a module's name begin with
        // a dash.
        if (optionsEnd || a.empty() || a[0] != '-' || a == "-") {
            c.modules.emplace_back(a);
            continue;
        }
        if (a == "--") {
            optionsEnd = true;
            continue;
        }
        const std::string name = a == "-h" ? "--help" : a;
        const Option* option = nullptr;
        for (const Option& o : Options()) {
            // Names match whole: no abbreviations, and no "--wav=FILE" form.
            if (name == o.name) option = &o;
        }
        if (!option) {
            p.error = "unknown option " + a;
            return p;
        }
        std::string value;
        if (option->value) {
            // "--wav --out DIR" is a value forgotten, not a file named "--out".
            if (i + 1 >= args.size() || args[i + 1].rfind("--", 0) == 0) {
                p.error = a + " needs a value (" + option->value + ")";
                return p;
            }
            // Moves i past the value so that the loop does not read it again as a module or an
            // option. Only a leading "--" is refused above, so "--gain -6" gets its negative
            // number.
            value = args[++i];
        }
        // An option given twice simply sets its field again, so the last one wins.
        p.error = option->set(c, value);
        if (!p.error.empty()) return p;
    }
    // Asking for help or the version needs no module. Bad options are still reported, as the loop
    // has gone through the whole line by now.
    if (c.help || c.version) return p;
    if (c.modules.empty()) {
        p.error = "no module given";
    } else if (!c.wav.empty() && !c.out.empty()) {
        p.error = "--wav names one file and --out a directory for one file per module: give one";
    } else if (!c.wav.empty() && c.modules.size() > 1) {
        p.error = "--wav writes one file; for " + std::to_string(c.modules.size()) +
                  " modules give --out DIR (one WAV each)";
    } else if (!c.trace.empty() && c.modules.size() > 1) {
        p.error = "--trace writes one file; give it one module";
    } else if (!c.stems.empty() && c.modules.size() > 1) {
        p.error = "--stems writes one module's voices; give it one module";
    }
    return p;
}

std::string Usage() {
    std::string u =
        "usage: modplay [options] MODULE...\n"
        "Plays MOD modules (M.K., FLT4, 6CHN, 8CHN, OCTA or the old 15-sample format)\n"
        "through the intro's player on the emulated UltraSound, one after another.\n"
        "Keys while playing: Space pause, Left/Right one position back/on, [/] 10 s\n"
        "back/on, {/} a minute, Up/Down or n/p next/previous module, </> previous/next\n"
        "song of the module, +/- volume, l loop the song, i the samples again, 1-8 mute\n"
        "a channel, 0 unmute all, h or ? the keys, q or Esc quit.\n";
    // Each help text in a column of its own, wrapped at word ends to fit 80 columns.
    constexpr size_t kHelpColumn = 18, kWidth = 80;
    const std::string indent(kHelpColumn, ' ');
    for (const Option& o : Options()) {
        std::string line = std::string("  ") + o.name + (o.value ? std::string(" ") + o.value : "");
        // Strictly less, so at least one space parts the option from its help. "  --stereo
        // PERCENT" is exactly 18 characters and therefore gets a line of its own, with the help
        // starting below it.
        if (line.size() < kHelpColumn) {
            line.resize(kHelpColumn, ' ');
        } else {
            u += line + "\n";
            line = indent;
        }
        std::string word;
        // The added space ends the last word, which the loop would otherwise never put out.
        const std::string help = std::string(o.help) + ' ';
        for (char c : help) {
            if (c != ' ') {
                word += c;
                continue;
            }
            // The 1 is the space before the word: at 74 characters a word of 5 still fits in 80,
            // one of 6 wraps. A line holding only the indent is never broken, so an overlong word
            // cannot leave an empty line.
            if (line.size() > kHelpColumn && line.size() + 1 + word.size() > kWidth) {
                u += line + "\n";
                line = indent;
            }
            // The first word after the column needs no space, as the padding or indent already
            // ends there.
            line += (line.size() > kHelpColumn ? " " : "") + word;
            word.clear();
        }
        u += line + "\n";
    }
    return u;
}

}  // namespace modplay
