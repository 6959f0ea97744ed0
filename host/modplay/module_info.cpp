/*
 * Turns the first bytes of a MOD file into a ModuleInfo, and that into the text shown on screen.
 * ReadModuleInfo picks the 31-sample or the 15-sample layout by the tag, and the later offsets,
 * slot count and loop unit follow from that one choice. FormatModuleInfo and FormatSampleList work
 * from the finished ModuleInfo, not from the bytes, and keep no state, so they can be called again
 * with another width. FormatModuleInfo writes the heading lines and leaves the table to
 * FormatSampleList, which settles its columns before it builds a row.
 */
#include "host/modplay/module_info.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace modplay {

namespace {

constexpr size_t kTitleBytes = 20;
constexpr size_t kSampleHeaders = 20;  // after the title
constexpr size_t kSampleHeaderBytes = 30;
constexpr size_t kNameBytes = 22;
// Both header sizes follow from the sample slots: 20 + 31 * 30 + 2 + 128 puts the tag at 1080, and
// 20 + 15 * 30 + 2 + 128 ends the tagless header at 600.
constexpr size_t kTagOffset = 1080;
constexpr size_t kTaggedHeader = 1084;
constexpr size_t kTaglessHeader = 600;

struct Tag {
    const char* text;
    int channels;
};
constexpr Tag kTags[] = {{"M.K.", 4}, {"FLT4", 4}, {"6CHN", 6}, {"8CHN", 8}, {"OCTA", 8}};

uint32_t BigEndian16(const uint8_t* p) {
    return static_cast<uint32_t>(p[0] << 8 | p[1]);
}

// Text fields are zero-padded and often hold anything: stop at the first zero and show the
// rest as plain ASCII, trailing blanks dropped.
std::string Text(const uint8_t* p, size_t n) {
    std::string s;
    for (size_t i = 0; i < n && p[i] != 0; ++i) {
        s += p[i] >= 0x20 && p[i] < 0x7F ? static_cast<char>(p[i]) : '.';
    }
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

// One sample in the list: number, name, length, loop, volume, finetune.
constexpr int kFullName = static_cast<int>(kNameBytes);
constexpr int kShortestName = 8;
// The printed widths of the formats in Cell and HeaderCell, spaces included: 31 in all, so a full
// cell takes 53. When either format changes, this sum has to change with it.
constexpr int kCellWithoutName = 2 + 1 + 1 + 6 + 1 + 11 + 1 + 3 + 1 + 4;
constexpr int kColumnGap = 3;

std::string Cell(const SampleInfo& s, int nameWidth) {
    char loop[16] = "-";
    if (s.looped()) std::snprintf(loop, sizeof loop, "%u+%u", s.loopStart, s.loopLength);
    std::string name = s.name.substr(0, static_cast<size_t>(nameWidth));
    char line[128];
    std::snprintf(line, sizeof line, "%2d %-*s %6u %-11s %3d %+4d", s.number, nameWidth,
                  name.c_str(), s.length, loop, s.volume, s.finetune);
    return line;
}

std::string HeaderCell(int nameWidth) {
    char line[128];
    std::snprintf(line, sizeof line, "%2s %-*s %6s %-11s %3s %4s", "#", nameWidth, "name", "length",
                  "loop", "vol", "fine");
    return line;
}

}  // namespace

std::optional<ModuleInfo> ReadModuleInfo(const std::vector<uint8_t>& b) {
    ModuleInfo info;
    // Shorter input is not compared at 1080, which would read past its end; from 600 bytes up it
    // is taken as the 15-sample format.
    if (b.size() >= kTaggedHeader) {
        for (const Tag& t : kTags) {
            if (std::equal(t.text, t.text + 4, b.begin() + kTagOffset)) {
                info.tag = t.text;
                info.channels = t.channels;
            }
        }
    }
    info.sampleSlots = info.tag.empty() ? 15 : 31;
    const size_t header = info.tag.empty() ? kTaglessHeader : kTaggedHeader;
    if (b.size() < header) return std::nullopt;

    info.title = Text(b.data(), kTitleBytes);
    const size_t song = kSampleHeaders + kSampleHeaderBytes * info.sampleSlots;
    info.songLength = b[song];
    int highest = -1;
    // All 128 entries count, also those past songLength, since the highest number decides how many
    // patterns are stored: a highest entry of 11 gives 12.
    for (size_t i = 0; i < 128; ++i) highest = std::max<int>(highest, b[song + 2 + i]);
    info.patterns = highest + 1;
    // The 31-sample format counts loops in words, the old one in bytes.
    const uint32_t loopUnit = info.tag.empty() ? 1 : 2;
    for (int s = 0; s < info.sampleSlots; ++s) {
        const uint8_t* h = &b[kSampleHeaders + kSampleHeaderBytes * s];
        SampleInfo si;
        si.number = s + 1;
        si.name = Text(h, kNameBytes);
        si.length = BigEndian16(h + 22) * 2;
        // The low four bits are a signed nibble: 7 stays 7, 8 becomes -8 and 15 becomes -1.
        si.finetune = (h[24] & 0x0F) >= 8 ? (h[24] & 0x0F) - 16 : (h[24] & 0x0F);
        si.volume = h[25];
        si.loopStart = BigEndian16(h + 26) * loopUnit;
        si.loopLength = BigEndian16(h + 28) * loopUnit;
        // A slot with no name and at most one word of data is left out, so an entry's index in
        // samples can differ from its number.
        if (!si.name.empty() || si.length > 2) info.samples.push_back(si);
    }
    return info;
}

std::string FormatDuration(std::optional<double> seconds, bool tenths) {
    if (!seconds || !(*seconds >= 0) || !std::isfinite(*seconds)) return "?";
    // Tenths are rounded, whole seconds cut: 83.59 s is "1:23.6", or "1:23" while it plays.
    const long t = tenths ? std::lround(*seconds * 10) : static_cast<long>(*seconds) * 10;
    // Splitting after the rounding lets a carry reach the minutes: 59.96 s gives t = 600, shown as
    // "1:00.0".
    const long s = t / 10;
    char text[40];
    if (s >= 3600) {
        std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
    } else {
        std::snprintf(text, sizeof text, "%ld:%02ld", s / 60, s % 60);
    }
    std::string out = text;
    if (tenths) {
        out += '.';
        out += static_cast<char>('0' + t % 10);
    }
    return out;
}

std::string FormatSampleList(const ModuleInfo& info, int width) {
    if (info.samples.empty()) return "no samples\n";
    // As many whole columns as fit; one column that does not fit gives up name characters.
    const int fullCell = kCellWithoutName + kFullName;
    // The last column needs no gap after it, hence the gap added to the width: 109 characters hold
    // two columns (112 / 56), 108 only one.
    int columns = std::max(1, (width + kColumnGap) / (fullCell + kColumnGap));
    columns = std::min<int>(columns, static_cast<int>(info.samples.size()));
    const int nameWidth =
        columns > 1 ? kFullName : std::clamp(width - kCellWithoutName, kShortestName, kFullName);
    const size_t rows = (info.samples.size() + columns - 1) / columns;
    const std::string gap(kColumnGap, ' ');

    std::string out;
    for (int c = 0; c < columns; ++c) {
        if (c > 0) out += gap;
        out += HeaderCell(nameWidth);
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    out += '\n';
    // Down the first column, then the next: numbers read top to bottom as in a tracker.
    for (size_t r = 0; r < rows; ++r) {
        std::string line;
        for (int c = 0; c < columns; ++c) {
            // With 31 samples in two columns there are 16 rows: row 0 shows entries 0 and 16, and
            // the last row stops after entry 15, as 31 is past the end.
            const size_t k = c * rows + r;
            if (k >= info.samples.size()) break;
            if (c > 0) line += gap;
            line += Cell(info.samples[k], nameWidth);
        }
        while (!line.empty() && line.back() == ' ') line.pop_back();
        out += line + '\n';
    }
    return out;
}

std::string FormatModuleInfo(const ModuleInfo& info, std::optional<double> songSeconds, int width,
                             const std::string& songs) {
    std::string out;
    out += "title    " + (info.title.empty() ? std::string("(none)") : info.title) + '\n';
    char line[160];
    std::snprintf(line, sizeof line, "format   %s, %d samples, %d channels\n",
                  info.tag.empty() ? "15-sample (no tag)" : info.tag.c_str(), info.sampleSlots,
                  info.channels);
    out += line;
    std::snprintf(line, sizeof line, "song     %d positions, %d patterns, %s\n", info.songLength,
                  info.patterns, FormatDuration(songSeconds, true).c_str());
    out += line;
    if (!songs.empty()) out += "songs    " + songs + '\n';
    out += FormatSampleList(info, width);
    return out;
}

}  // namespace modplay
