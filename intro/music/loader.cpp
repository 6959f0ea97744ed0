// MOD files: a header of sample descriptions, song length, order list and format tag, then the
// patterns as stored, then the samples' 8-bit signed data one after another. The file is outside
// input: every count and index taken from it is bounded here, where it is read.
#include "intro/music/loader.h"

#include <algorithm>
#include <cstring>

#include "pc/dos.h"

namespace intro::music {

namespace {

// Header layout. The 31-sample variant carries a format tag at 1080 and its patterns from 1084;
// the older 15-sample variant has no tag and its patterns start at 600.
constexpr uint32_t kTaggedHeaderBytes = 1084;
constexpr uint32_t kTaglessHeaderBytes = 600;
constexpr uint32_t kTagOffset = 1080;
constexpr uint32_t kSampleHeadersOffset = 20;  // after the 20-byte song title
constexpr uint32_t kSampleHeaderBytes = 30;
// Within a sample header (after the 22-byte name); 16-bit values are big-endian.
constexpr uint32_t kLengthField = 22;     // in 16-bit words
constexpr uint32_t kFinetuneField = 24;   // low 4 bits: 0..7 up, 8..15 down (-8..-1)
constexpr uint32_t kVolumeField = 25;     // 0..64
constexpr uint32_t kLoopStartField = 26;  // words (31 samples) or bytes (15 samples)
constexpr uint32_t kLoopLengthField = 28;

constexpr int kOrderEntries = 128;
constexpr uint32_t kRowsBytesPerChannel = 64 * 4;  // 64 rows of one 4-byte cell per channel
constexpr uint32_t kParagraph = 16;
// One sample at a time passes through a 64 KiB block of conventional memory on its way to the
// card; the pattern block is read in pieces of that size too, as one DOS read moves at most that.
constexpr uint32_t kStagingParagraphs = 4096;
constexpr uint32_t kReadPiece = 0x10000;
// Samples of one or two words hold nothing worth playing (trackers write 1 for "no sample").
constexpr uint32_t kLongestEmptySample = 2;

constexpr int kDosSeekFromStart = 0;
constexpr int kDosSeekFromCurrent = 1;

struct Format {
    char tag[4];
    uint8_t samples;
    uint8_t channels;
    uint8_t
        volumeScale;  // 6 and 8 channels play each channel at 3/4 and 1/2 of the 4-channel level
};

// Tried in this order; anything else is a 15-sample, 4-channel module.
constexpr std::array<Format, 5> kFormats = {{
    {{'M', '.', 'K', '.'}, 31, 4, 64},
    {{'F', 'L', 'T', '4'}, 31, 4, 64},
    {{'6', 'C', 'H', 'N'}, 31, 6, 48},
    {{'8', 'C', 'H', 'N'}, 31, 8, 32},
    {{'O', 'C', 'T', 'A'}, 31, 8, 32},
}};
constexpr Format kTaglessFormat = {{0, 0, 0, 0}, 15, 4, 64};

uint16_t BigEndian16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] << 8 | p[1]);
}

// Reads up to n bytes of the file into conventional memory from linear address `address`, in
// pieces; returns how many arrived (fewer at the end of the file).
uint32_t ReadIntoMemory(pc::Machine& m, int handle, uint32_t address, uint32_t n) {
    if (address >= pc::Machine::kRamBytes) return 0;
    n = std::min(n, pc::Machine::kRamBytes - address);
    uint32_t done = 0;
    while (done < n) {
        uint32_t piece = std::min(n - done, kReadPiece);
        uint32_t got = m.dos().Read(handle, m.Ram(address + done), piece);
        done += got;
        if (got < piece) break;
    }
    return done;
}

// Reads the samples' data in file order, uploads each into card memory from address 0 on and
// fills in the sample tables.
void LoadSamples(pc::Machine& m, Card& card, Module& mod, int handle, const uint8_t* header,
                 uint32_t stagingAddress) {
    uint8_t* staging = m.Ram(stagingAddress);
    const uint32_t loopUnit = mod.SampleCount == 31 ? 2 : 1;
    mod.CardWritePosition = 0;
    for (int s = 1; s <= mod.SampleCount; ++s) {
        const uint8_t* h = header + kSampleHeadersOffset + (s - 1) * kSampleHeaderBytes;
        const uint32_t words = BigEndian16(h + kLengthField);
        uint32_t length = 0;
        mod.SampleStart[s] = mod.CardWritePosition;
        if (words > kLongestEmptySample) {
            const uint32_t declared = words * 2;
            // A sample beyond the 16-bit byte counts is cut; the rest of its data is skipped so
            // the samples after it still come from their own place in the file.
            const uint32_t wanted = std::min(declared, kMaxSampleBytes);
            const uint32_t got = m.dos().Read(handle, staging, wanted);
            if (got == wanted && declared > wanted) {
                m.dos().Seek(handle, declared - wanted, kDosSeekFromCurrent);
            }
            // A file that ends inside the sample gives a sample as long as the data it holds.
            length = got;
            if (length > 0) {
                const uint32_t start = mod.CardWritePosition;
                for (uint32_t i = 0; i < length; ++i) PokeCardMemory(card, start + i, staging[i]);
                // The card interpolates towards the byte after the one it plays: repeating the
                // last byte keeps the end of a sample from sliding into the next one.
                PokeCardMemory(card, start + length, staging[length - 1]);
                mod.CardWritePosition = start + length + 1;
            }
        }
        mod.SampleLength[s] = static_cast<uint16_t>(length);
        mod.SampleFinetune[s] = h[kFinetuneField] & 0x0F;
        mod.SampleVolume[s] = h[kVolumeField];
        uint32_t loopStart = BigEndian16(h + kLoopStartField) * loopUnit;
        uint32_t loopLength = BigEndian16(h + kLoopLengthField) * loopUnit;
        if (loopStart + loopLength > length) {
            loopLength = loopStart >= length ? 0 : length - loopStart;
        }
        // A loop start past the end plays no loop; keep it inside the sample all the same.
        loopStart = std::min(loopStart, length);
        mod.LoopStart[s] = static_cast<uint16_t>(loopStart);
        mod.LoopLength[s] = static_cast<uint16_t>(loopLength);
    }
}

void SetPans(Card& card, uint8_t channels) {
    const auto& row = PanTable[channels == 4 ? 0 : channels == 6 ? 1 : 2];
    for (size_t k = 0; k < row.size(); ++k) SetPan(card, static_cast<uint8_t>(k), row[k]);
}

}  // namespace

// Channels sit one step left (6) or right (8) of the middle (7), four channels in the Amiga's
// left, right, right, left order; voices beyond the module's channels stay in the middle.
const std::array<std::array<uint8_t, 16>, 3> PanTable = {{
    {6, 8, 8, 6, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7},  // 4 channels
    {6, 6, 8, 8, 8, 6, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7},  // 6 channels
    {6, 6, 8, 8, 8, 8, 6, 6, 7, 7, 7, 7, 7, 7, 7, 7},  // 8 channels
}};

uint8_t LoadModuleFile(pc::Machine& m, Card& card, Module& mod, std::string_view fileName) {
    pc::Dos& dos = m.dos();
    fileName = fileName.substr(0, fileName.find('\0'));
    const int handle = dos.Open(fileName);
    if (handle < 0) {
        mod.LoadStatus = kLoadFileNotOpened;
        return mod.LoadStatus;
    }
    // Nothing of an earlier module survives into this one; parts of the header a short file does
    // not hold read as zero.
    mod = Module{};
    std::array<uint8_t, kTaggedHeaderBytes> header{};
    dos.Read(handle, header.data(), kTaggedHeaderBytes);
    Format format = kTaglessFormat;
    for (const Format& f : kFormats) {
        if (std::memcmp(header.data() + kTagOffset, f.tag, sizeof f.tag) == 0) {
            format = f;
            break;
        }
    }
    if (format.samples == kTaglessFormat.samples) {
        header.fill(0);
        dos.Seek(handle, 0, kDosSeekFromStart);
        dos.Read(handle, header.data(), kTaglessHeaderBytes);
    }
    mod.SampleCount = format.samples;
    mod.ChannelCount = format.channels;
    mod.VolumeScale = format.volumeScale;

    const uint32_t songAt = kSampleHeadersOffset + mod.SampleCount * kSampleHeaderBytes;
    // The order list has 128 entries; a longer song would play positions that do not exist.
    mod.SongLength = std::min<uint8_t>(header[songAt], kOrderEntries);
    mod.RestartPosition = header[songAt + 1];
    std::copy_n(header.begin() + songAt + 2, kOrderEntries, mod.OrderList.begin());
    // Every entry counts, also those past the song length: trackers store unused patterns too.
    const uint8_t highest = *std::max_element(mod.OrderList.begin(), mod.OrderList.end());
    mod.PatternCount = static_cast<uint16_t>(highest + 1);
    mod.PatternBytes = mod.PatternCount * mod.ChannelCount * kRowsBytesPerChannel;

    uint8_t status = kLoadNoMemory;
    if (auto patterns = dos.Allocate(mod.PatternBytes / kParagraph)) {
        mod.PatternSegment = *patterns;
        const uint32_t base = static_cast<uint32_t>(*patterns) * kParagraph;
        const uint32_t got = ReadIntoMemory(m, handle, base, mod.PatternBytes);
        // Patterns the file does not hold play as empty rows.
        const uint32_t end = std::min(base + mod.PatternBytes, pc::Machine::kRamBytes);
        if (base + got < end) std::memset(m.Ram(base + got), 0, end - (base + got));
        if (auto staging = dos.Allocate(kStagingParagraphs)) {
            LoadSamples(m, card, mod, handle, header.data(), static_cast<uint32_t>(*staging) * 16);
            dos.Free(*staging);
            status = kLoadOk;
        } else {
            // Not loaded means nobody will release the pattern block later: give it back now.
            dos.Free(*patterns);
            mod.PatternSegment = 0;
            mod.PatternBytes = 0;
        }
    }
    SetPans(card, mod.ChannelCount);
    dos.Close(handle);
    mod.LoadStatus = status;
    return status;
}

void ReleaseModule(pc::Machine& m, Module& mod) {
    if (mod.PatternBytes == 0) return;
    m.dos().Free(mod.PatternSegment);
    mod.PatternSegment = 0;
    mod.PatternBytes = 0;
}

}  // namespace intro::music
