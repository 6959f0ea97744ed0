// modcompose: turns a score text into a 4-channel "M.K." module with synthesised samples.
//
//   modcompose SCORE OUT.MOD
//
// Score format (one statement a line, '#' starts a comment):
//   title TEXT                      song title (up to 20 characters)
//   sample N KIND VOLUME NAME       sample N (1..31) synthesised by KIND (see Synthesise)
//   phrase NAME SAMPLE TOKENS...    a run of rows; notes in it use SAMPLE unless they say
//   + TOKENS...                     continues the phrase above on the next line
//   pattern NAME                    a 64-row pattern; followed by exactly four channel lines:
//   | PHRASE[+-N] PHRASE ...        one channel: phrases one after another, transposed by N
//                                   semitones, 64 rows in all
//   order NAME NAME ...             the song: pattern names in playing order
//
// A token is one row: "." is an empty row; otherwise NOTE[:SAMPLE][/EFFECT], any part optional,
// e.g. "A-2", "C#3:4", "E-2/C20", "/A02" (effect only), ":7" (sample only). NOTE is a name,
// '-' or '#', and an octave 1..3, as a tracker shows it. EFFECT is three hex digits, command and
// parameter. A token followed by "*N" stands for N rows of it.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "tools/modcompose/synth.h"

namespace {

constexpr int kChannels = 4;
constexpr int kRows = 64;
constexpr int kSamples = 31;

// Amiga periods for finetune 0, notes C-1 .. B-3.
constexpr std::array<uint16_t, 36> kPeriods = {
    856, 808, 762, 720, 678, 640, 604, 570, 538, 508, 480, 453,  // octave 1
    428, 404, 381, 360, 339, 320, 302, 285, 269, 254, 240, 226,  // octave 2
    214, 202, 190, 180, 170, 160, 151, 143, 135, 127, 120, 113,  // octave 3
};

struct Cell {
    int note = -1;  // 0..35, or -1 for none
    int sample = 0;
    uint8_t effect = 0;
    uint8_t parameter = 0;
};

struct Phrase {
    int sample = 0;
    std::vector<Cell> rows;
};

struct SampleDef {
    std::string kind;
    std::string name;
    int volume = 64;
};

struct Score {
    std::string title;
    std::map<int, SampleDef> samples;
    std::map<std::string, Phrase> phrases;
    std::vector<std::string> patternNames;
    std::vector<std::array<Cell, kRows * kChannels>> patterns;
    std::vector<int> order;
};

[[noreturn]] void Fail(int line, const std::string& what) {
    throw std::runtime_error("line " + std::to_string(line) + ": " + what);
}

int ParseNote(const std::string& s, int line) {
    static const std::string kNames = "C-C#D-D#E-F-F#G-G#A-A#B-";
    if (s.size() != 3) Fail(line, "bad note '" + s + "'");
    const size_t at = kNames.find(s.substr(0, 2));
    if (at == std::string::npos || at % 2) Fail(line, "bad note '" + s + "'");
    const int octave = s[2] - '0';
    if (octave < 1 || octave > 3) Fail(line, "octave out of range in '" + s + "'");
    return (octave - 1) * 12 + static_cast<int>(at / 2);
}

void ParseToken(const std::string& token, Phrase& p, int line) {
    std::string t = token;
    int repeat = 1;
    if (const size_t star = t.find('*'); star != std::string::npos) {
        repeat = std::stoi(t.substr(star + 1));
        t = t.substr(0, star);
    }
    Cell c;
    if (t != ".") {
        std::string effect;
        if (const size_t slash = t.find('/'); slash != std::string::npos) {
            effect = t.substr(slash + 1);
            t = t.substr(0, slash);
        }
        std::string sample;
        if (const size_t colon = t.find(':'); colon != std::string::npos) {
            sample = t.substr(colon + 1);
            t = t.substr(0, colon);
        }
        if (!t.empty()) {
            c.note = ParseNote(t, line);
            c.sample = p.sample;
        }
        if (!sample.empty()) c.sample = std::stoi(sample);
        if (!effect.empty()) {
            if (effect.size() != 3) Fail(line, "effect must be 3 hex digits: " + effect);
            const unsigned v = std::stoul(effect, nullptr, 16);
            c.effect = static_cast<uint8_t>(v >> 8);
            c.parameter = static_cast<uint8_t>(v & 0xFF);
        }
    }
    for (int i = 0; i < repeat; ++i) p.rows.push_back(c);
}

std::vector<std::string> Words(const std::string& s) {
    std::istringstream in(s);
    std::vector<std::string> w;
    for (std::string x; in >> x;) w.push_back(x);
    return w;
}

Score ParseScore(std::istream& in) {
    Score score;
    std::string text;
    int line = 0;
    Phrase* current = nullptr;
    std::array<Cell, kRows* kChannels>* pattern = nullptr;
    int channel = 0;
    while (std::getline(in, text)) {
        ++line;
        if (const size_t hash = text.find('#'); hash != std::string::npos) {
            // '#' inside a note name (C#2) is part of it: a comment starts after white space.
            size_t pos = 0;
            while ((pos = text.find('#', pos)) != std::string::npos) {
                if (pos == 0 || text[pos - 1] == ' ' || text[pos - 1] == '\t') {
                    text = text.substr(0, pos);
                    break;
                }
                ++pos;
            }
        }
        std::vector<std::string> w = Words(text);
        if (w.empty()) continue;
        const std::string& key = w[0];
        if (key == "title") {
            score.title = text.substr(text.find("title") + 6);
        } else if (key == "sample") {
            if (w.size() < 5) Fail(line, "sample N KIND VOLUME NAME");
            SampleDef d{w[2], w[4], std::stoi(w[3])};
            score.samples[std::stoi(w[1])] = d;
        } else if (key == "phrase") {
            if (w.size() < 3) Fail(line, "phrase NAME SAMPLE TOKENS");
            current = &score.phrases[w[1]];
            current->sample = std::stoi(w[2]);
            for (size_t i = 3; i < w.size(); ++i) ParseToken(w[i], *current, line);
        } else if (key == "+") {
            if (!current) Fail(line, "'+' without a phrase");
            for (size_t i = 1; i < w.size(); ++i) ParseToken(w[i], *current, line);
        } else if (key == "pattern") {
            if (pattern && channel != kChannels) Fail(line, "previous pattern lacks channels");
            score.patternNames.push_back(w.at(1));
            score.patterns.emplace_back();
            pattern = &score.patterns.back();
            channel = 0;
            current = nullptr;
        } else if (key == "|") {
            if (!pattern || channel >= kChannels) Fail(line, "channel line outside a pattern");
            int row = 0;
            for (size_t i = 1; i < w.size(); ++i) {
                std::string name = w[i];
                int transpose = 0;
                if (const size_t sign = name.find_first_of("+-", 1); sign != std::string::npos) {
                    transpose = std::stoi(name.substr(sign));
                    name = name.substr(0, sign);
                }
                auto it = score.phrases.find(name);
                if (it == score.phrases.end()) Fail(line, "unknown phrase " + name);
                for (Cell c : it->second.rows) {
                    if (row >= kRows) Fail(line, "channel longer than 64 rows");
                    if (c.note >= 0) {
                        c.note += transpose;
                        if (c.note < 0 || c.note > 35) Fail(line, "transposed out of range");
                    }
                    (*pattern)[row * kChannels + channel] = c;
                    ++row;
                }
            }
            if (row != kRows) Fail(line, "channel has " + std::to_string(row) + " rows, not 64");
            ++channel;
        } else if (key == "order") {
            for (size_t i = 1; i < w.size(); ++i) {
                auto it = std::find(score.patternNames.begin(), score.patternNames.end(), w[i]);
                if (it == score.patternNames.end()) Fail(line, "unknown pattern " + w[i]);
                score.order.push_back(static_cast<int>(it - score.patternNames.begin()));
            }
        } else {
            Fail(line, "unknown statement " + key);
        }
    }
    if (score.order.empty() || score.order.size() > 128) throw std::runtime_error("bad order");
    return score;
}

void PutName(std::vector<uint8_t>& out, size_t at, const std::string& s, size_t n) {
    for (size_t i = 0; i < n && i < s.size(); ++i) out[at + i] = static_cast<uint8_t>(s[i]);
}

void Put16(std::vector<uint8_t>& out, size_t at, unsigned v) {
    out[at] = static_cast<uint8_t>(v >> 8);
    out[at + 1] = static_cast<uint8_t>(v);
}

std::vector<uint8_t> BuildModule(const Score& score) {
    std::vector<uint8_t> out(1084, 0);
    PutName(out, 0, score.title, 20);
    std::vector<modcompose::Sample> data(kSamples + 1);
    for (const auto& [n, def] : score.samples) {
        if (n < 1 || n > kSamples) throw std::runtime_error("sample number out of range");
        data[n] = modcompose::Synthesise(def.kind);
        const modcompose::Sample& s = data[n];
        const size_t h = 20 + 30 * (n - 1);
        PutName(out, h, def.name, 22);
        Put16(out, h + 22, static_cast<unsigned>(s.pcm.size() / 2));
        out[h + 24] = 0;  // finetune 0: the synthesis is tuned instead
        out[h + 25] = static_cast<uint8_t>(def.volume);
        Put16(out, h + 26, static_cast<unsigned>(s.loopStart / 2));
        Put16(out, h + 28, static_cast<unsigned>(s.loopLength > 0 ? s.loopLength / 2 : 1));
    }
    out[950] = static_cast<uint8_t>(score.order.size());
    out[951] = 0x7F;  // restart byte as trackers write it; the song loops by its own jump
    for (size_t i = 0; i < score.order.size(); ++i)
        out[952 + i] = static_cast<uint8_t>(score.order[i]);
    PutName(out, 1080, "M.K.", 4);
    for (const auto& p : score.patterns) {
        for (const Cell& c : p) {
            const unsigned period = c.note >= 0 ? kPeriods[c.note] : 0;
            out.push_back(static_cast<uint8_t>((c.sample & 0xF0) | (period >> 8)));
            out.push_back(static_cast<uint8_t>(period & 0xFF));
            out.push_back(static_cast<uint8_t>(((c.sample & 0x0F) << 4) | c.effect));
            out.push_back(c.parameter);
        }
    }
    for (int n = 1; n <= kSamples; ++n) {
        for (int8_t b : data[n].pcm) out.push_back(static_cast<uint8_t>(b));
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: modcompose SCORE OUT.MOD\n";
        return 2;
    }
    try {
        std::ifstream in(argv[1]);
        if (!in) throw std::runtime_error(std::string("cannot read ") + argv[1]);
        const Score score = ParseScore(in);
        const std::vector<uint8_t> mod = BuildModule(score);
        std::ofstream out(argv[2], std::ios::binary);
        out.write(reinterpret_cast<const char*>(mod.data()),
                  static_cast<std::streamsize>(mod.size()));
        if (!out) throw std::runtime_error(std::string("cannot write ") + argv[2]);
        std::cout << argv[2] << ": " << mod.size() << " bytes, " << score.patterns.size()
                  << " patterns, " << score.order.size() << " positions\n";
    } catch (const std::exception& e) {
        std::cerr << "modcompose: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
