#include "host/modplay/modplay_run.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>

#include "host/modplay/module_file.h"
#include "host/session/session.h"
#include "host/sound/resampler.h"
#include "host/sound/stems.h"
#include "host/sound/wav_writer.h"
#include "intro/music/engine.h"
#include "intro/music/player.h"
#include "pc/bios.h"
#include "pc/machine.h"
#include "pc/ultrasound.h"

namespace modplay {

namespace {

constexpr size_t kWavBatchFrames =
    16384;  // the card's output resampled a third of a second at a time
// Live: emulate in slices this long, keeping at most kLiveQueueSeconds of sound queued ahead.
constexpr pc::Time kSlice = 20 * pc::kMillisecond;
constexpr double kLiveQueueSeconds = 0.12;
constexpr double kStatusInterval = 0.1;  // seconds of music between status line updates

// Header offsets of the two MOD variants.
constexpr size_t kTagOffset = 1080;
constexpr size_t kHeader15 = 600;
constexpr size_t kSongLength15 = 470;
constexpr size_t kOrderList15 = 472;
constexpr size_t kSampleHeaders = 20;
constexpr size_t kSampleHeaderBytes = 30;

bool StartsWith(const std::vector<uint8_t>& b, size_t at, const char* text) {
    size_t n = std::strlen(text);
    return b.size() >= at + n && std::memcmp(b.data() + at, text, n) == 0;
}

// Sound from the card: to the device, or resampled into the WAV file.
class ModplayHost : public pc::Host {
  public:
    void Audio(const float* stereo, size_t frames, uint32_t rate) override {
        if (!recording || (hold && *hold)) return;
        audioFrames += frames;
        cardRate = rate;
        if (cardOutput) cardOutput(stereo, frames, rate);
        if (!shape.identity()) {
            shaped.assign(stereo, stereo + 2 * frames);
            shape.Apply(shaped.data(), frames);
            stereo = shaped.data();
        }
        if (wav && wav->isOpen()) {
            resampler->Convert(stereo, frames, rate,
                               [this](const uint8_t* bytes, size_t size) { Write(bytes, size); });
        }
        if (live && live->isOpen()) {
            if (liveVolumePercent && *liveVolumePercent != 100) {
                const float gain = *liveVolumePercent / 100.0f;
                louder.assign(stereo, stereo + 2 * frames);
                for (float& v : louder) v *= gain;
                stereo = louder.data();
            }
            live->Play(stereo, frames, rate);
        }
    }
    void Finish() {
        if (!(wav && wav->isOpen())) return;
        resampler->Finish([this](const uint8_t* bytes, size_t size) { Write(bytes, size); });
    }
    void Write(const uint8_t* bytes, size_t size) {
        // The sound ends at the length asked for, though the card plays on while the music is
        // stopped and the resampler's tail follows.
        const size_t frameBytes = static_cast<size_t>(resampler->frameBytes());
        const uint64_t room = limitFrames > wavFrames ? limitFrames - wavFrames : 0;
        if (size / frameBytes > room) size = static_cast<size_t>(room) * frameBytes;
        if (size == 0) return;
        if (!wav->Write(bytes, size)) wavStopped = true;
        wavFrames += size / frameBytes;
    }

    bool recording = false;      // from the start of the music on
    const bool* hold = nullptr;  // while true, the sound is dropped
    bool wavStopped = false;     // a write failed or the file is full: the run ends
    host::WavWriter* wav = nullptr;
    host::SoundOutput* live = nullptr;
    std::unique_ptr<host::Resampler> resampler;
    std::function<void(const float*, size_t, uint32_t)> cardOutput;
    modplay::OutputShape shape;
    std::vector<float> shaped;  // the card's output after the shape
    const int* liveVolumePercent = nullptr;
    std::vector<float> louder;  // after the player's volume, for the device
    uint64_t audioFrames = 0;
    uint64_t wavFrames = 0;
    uint64_t limitFrames = UINT64_MAX;  // the WAV's length at its rate
    uint32_t cardRate = 0;
};

// The tempo a tick increment stands for: ticks a second times 5/2 (approximate; 125, 126 and 127
// all give 50 ticks a second).
int TempoOf(uint32_t tickIncrement) {
    double ticksPerSecond = std::round(tickIncrement * 1000.0 / 4294967296.0);
    return static_cast<int>(ticksPerSecond * 5 / 2);
}

void PrintStatus(const intro::music::Player& p, double seconds) {
    const intro::music::Engine& e = p.engine;
    int position = e.playingPosition;
    int pattern = position < 128 ? p.module.OrderList[position] : 0;
    std::fprintf(stderr, "\rposition %3d/%-3d pattern %3d  row %2d  speed %2d  tempo %3d  %d:%02d ",
                 position, p.module.SongLength, pattern, e.playingRow, e.Speed,
                 TempoOf(e.TickIncrement), static_cast<int>(seconds) / 60,
                 static_cast<int>(seconds) % 60);
    std::fflush(stderr);
}

}  // namespace

namespace {

bool Digit(char c) {
    return c >= '0' && c <= '9';
}

// The channels a MOD tag the player does not know stands for, or 0 for four bytes that are no
// such tag: NCHN and NNCH name their channels, FLT8 and CD81 are 8-channel layouts, CD61 a
// 6-channel one, TDZN N channels, and M!K! the 4-channel tag of a module with more than 64
// patterns.
int OtherTagChannels(const std::string& tag) {
    if (Digit(tag[0]) && tag.compare(1, 3, "CHN") == 0) return tag[0] - '0';
    if (Digit(tag[0]) && Digit(tag[1]) && tag.compare(2, 2, "CH") == 0) {
        return (tag[0] - '0') * 10 + (tag[1] - '0');
    }
    if (tag.compare(0, 3, "TDZ") == 0 && Digit(tag[3])) return tag[3] - '0';
    if (tag == "FLT8" || tag == "CD81" || tag == "OKTA") return 8;
    if (tag == "CD61") return 6;
    if (tag == "M!K!") return 4;
    return 0;
}

}  // namespace

std::string WhyNotAModule(const std::vector<uint8_t>& b) {
    if (StartsWith(b, 0, "Extended Module:")) return "it is a FastTracker 2 XM module";
    if (StartsWith(b, 0, "IMPM")) return "it is an Impulse Tracker module";
    if (StartsWith(b, 44, "SCRM")) return "it is a Scream Tracker 3 module";
    for (const char* tag : {"M.K.", "FLT4", "6CHN", "8CHN", "OCTA"}) {
        if (StartsWith(b, kTagOffset, tag)) return {};
    }
    if (b.size() >= kTagOffset + 4) {
        const std::string tag(b.begin() + kTagOffset, b.begin() + kTagOffset + 4);
        if (const int channels = OtherTagChannels(tag); channels > 0) {
            return "its tag \"" + tag + "\" marks " + std::to_string(channels) +
                   (channels == 1 ? " channel" : " channels") +
                   " in a layout the player does not read; it plays the tags M.K., FLT4, 6CHN, "
                   "8CHN and OCTA (4, 6 and 8 channels) and the untagged 15-sample format";
        }
    }
    // No tag: it has to read as the old 15-sample format.
    if (b.size() < kHeader15 + 1024) return "too short for a MOD module";
    uint8_t songLength = b[kSongLength15];
    if (songLength == 0 || songLength > 128) return "no format tag, and its song length is invalid";
    for (size_t i = 0; i < 128; ++i) {
        if (b[kOrderList15 + i] >= 128) return "no format tag, and its order list is invalid";
    }
    for (size_t s = 0; s < 15; ++s) {
        const uint8_t* h = &b[kSampleHeaders + s * kSampleHeaderBytes];
        if (h[25] > 64) return "no format tag, and its sample volumes are invalid";
        if (h[24] > 15) return "no format tag, and its sample finetunes are invalid";
    }
    return {};
}

namespace {

// Why the file cannot be played (it cannot be read, or is no module and not forced); empty when
// it can.
std::string CheckModule(const Options& o, ModuleLayout& layout) {
    std::vector<uint8_t> bytes;
    std::string error;
    if (!ReadModuleFile(o.module, bytes, layout, &error)) return error;
    const std::string why = WhyNotAModule(bytes);
    if (!why.empty() && !o.force) {
        return o.module.string() + ": not a MOD module this player plays (" + why +
               "); --force plays it anyway";
    }
    const std::string name = WhyNotADosName(o.module);
    if (!name.empty()) return o.module.string() + ": " + name;
    return {};
}

// Plays `seconds` of the music started (0: until `stop` or `songDone` says), in slices of emulated
// time; live, with the status line and the sound device kept a little ahead. Returns the seconds
// played.
// A live run's `onSlice` (when set) takes the place of the plain status line; false from it
// ends the run.
// `stopped` tells whether `stop` or `onSlice` ended it (a key, a signal) rather than the music.
double PlayFor(pc::Machine& m, intro::music::Player& p, double seconds, bool statusLine,
               host::SoundOutput* live, const std::function<bool()>& stop,
               const std::function<bool()>& songDone,
               const std::function<bool(intro::music::Player&, double)>* onSlice, bool& stopped) {
    stopped = false;
    const pc::Time start = m.Now();
    const pc::Time end = start + static_cast<pc::Time>(seconds * pc::kSecond);
    double lastStatus = -1;
    while ((seconds == 0 || m.Now() < end) && !songDone()) {
        pc::Time sliceEnd = m.Now() + kSlice;
        if (seconds > 0) sliceEnd = std::min(sliceEnd, end);
        // Halt moves straight to the next device event; every timer interrupt is served.
        while (m.Now() < sliceEnd && !songDone()) m.Halt();
        const double played = static_cast<double>(m.Now() - start) / pc::kSecond;
        if (onSlice && *onSlice) {
            if (live) live->WaitQueuedBelow(kLiveQueueSeconds);
            if (!(*onSlice)(p, played)) {
                stopped = true;
                break;
            }
        } else {
            if (statusLine && played - lastStatus >= kStatusInterval) {
                PrintStatus(p, played);
                lastStatus = played;
            }
            if (live) live->WaitQueuedBelow(kLiveQueueSeconds);
        }
        if (stop && stop()) {
            stopped = true;
            break;
        }
    }
    return static_cast<double>(m.Now() - start) / pc::kSecond;
}

}  // namespace

Result Run(const Options& o, const std::function<bool()>& stop) {
    Result r;
    ModuleLayout layout;
    r.error = CheckModule(o, layout);
    if (!r.error.empty()) {
        r.exitCode = 1;
        return r;
    }

    const bool headless = !o.wav.empty() || !o.trace.empty() || !o.stems.empty();
    const double seconds = o.seconds > 0 ? o.seconds : 0;
    // Headless without a length: until the song has come round `loops` times. Every song does:
    // each row tick plays one of 128 x 64 places, so one comes again within 8,193 rows.
    const bool toSongEnd = headless && seconds == 0;
    const uint32_t loops = std::max<uint32_t>(o.loops, 1);

    ModplayHost hostSink;
    hostSink.cardOutput = o.cardOutput;
    hostSink.shape = o.shape;
    hostSink.liveVolumePercent = o.liveVolumePercent;
    hostSink.hold = o.liveHold;
    // The player runs the card with 20 voices: its own rate is the voice clock over 20.
    const int wavRate = o.rate > 0 ? o.rate : static_cast<int>(pc::Ultrasound::kVoiceClockHz / 20);
    host::WavWriter wav;
    // The stems have the WAV's rate, batches, shape and length, so that together they make its
    // sound (the shape is linear: the shaped stems sum to the shaped mix).
    host::StemWriter stems(wavRate, kWavBatchFrames);
    if (!o.shape.identity()) {
        stems.SetShape(
            [shape = o.shape](float* stereo, size_t frames) { shape.Apply(stereo, frames); });
    }
    std::FILE* trace = nullptr;
    bool traceFailed = false;  // a write did not go through (a full disk): the run ends
    // The WAV and the trace are made once the module has loaded, so that a module the player
    // refuses leaves no file behind. False (with r.error set) when one cannot be made.
    auto openOutputs = [&] {
        if (!o.wav.empty()) {
            std::string error;
            if (!wav.Open(o.wav, 2, wavRate, &error)) {
                r.error = error;  // names the file already
                return false;
            }
            hostSink.wav = &wav;
            hostSink.resampler = std::make_unique<host::Resampler>(host::SampleFormat::S16, wavRate,
                                                                   kWavBatchFrames);
        }
        if (!o.trace.empty()) {
            // Opened without waiting: a fifo nobody reads is refused at once rather than
            // waited on where no signal would end the wait.
            const int fd =
                open(o.trace.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK | O_CLOEXEC, 0666);
            if (fd < 0) {
                r.error = o.trace.string() + ": cannot write the trace (" +
                          (errno == ENXIO ? std::string("a fifo with no reader")
                                          : std::string(std::strerror(errno))) +
                          ")";
                return false;
            }
            fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
            trace = fdopen(fd, "w");
            if (!trace) {
                r.error =
                    o.trace.string() + ": cannot write the trace (" + std::strerror(errno) + ")";
                close(fd);
                return false;
            }
        }
        return o.stems.empty() || stems.Open(o.stems, &r.error);
    };

    host::SessionSettings session;
    // DOS opens the module by name in its current directory.
    session.directory = o.module.has_parent_path() ? o.module.parent_path() : ".";
    session.pictures = false;  // nobody looks at the screen
    session.stdoutToHost = false;
    pc::Config config = host::MakeConfig(session, nullptr);
    config.stdoutToScreen = false;  // the player's own lines go nowhere either
    if (!headless) {
        std::string error = "built without one";
        if (o.live && o.live->Open(&error)) {
            hostSink.live = o.live;
        } else {
            std::fprintf(stderr, "modplay: no sound device (%s); playing silently\n",
                         error.c_str());
            config.pacing = true;
        }
    }

    pc::Machine m(config);
    m.SetHost(&hostSink);
    bool stoppedEarly = false;
    intro::music::Player p;
    p.m = &m;
    p.card.m = &m;
    p.card.BasePort = m.ultrasound().basePort();
    const std::string name = o.module.filename().string();

    m.Run([&](pc::Machine&) {
        // Nobody looks at the screen: a graphics mode with the refresh off is the cheapest for
        // the VGA to scan out (a text frame is drawn glyph by glyph).
        m.bios().SetVideoMode(0x13);
        m.bios().SetRefresh(false);
        intro::music::ResetPlayer(p);
        intro::music::LoadModule(p, name);
        if (!p.ModuleLoaded) {
            r.exitCode = 1;
            r.error = o.module.string() + ": " +
                      WhyNotLoaded(layout, p.module.LoadStatus, config.dosMemoryBytes);
            return;
        }
        if (!openOutputs()) {
            r.exitCode = 1;
            return;
        }
        if (trace) {
            p.engine.onSongTick = [&] {
                // The tick that came round for the last time starts the song again: not traced.
                if (toSongEnd && p.engine.songEnd.wraps() >= loops) return;
                std::string line = intro::music::TraceLine(p);
                line += '\n';
                if (std::fwrite(line.data(), 1, line.size(), trace) != line.size()) {
                    traceFailed = true;
                }
            };
        }
        // The sound starts with the music: what the card made during the load (silence) is
        // left out.
        m.ultrasound().Sync(m.Now());
        if (!o.stems.empty()) m.ultrasound().SetVoiceTap(&stems);
        if (!headless && o.liveVoices) m.ultrasound().SetVoiceTap(o.liveVoices);
        hostSink.recording = true;
        // A later song of the module: its first pattern is the one at its position (the load
        // left the song at its start).
        p.engine.SongPosition = static_cast<uint16_t>(std::clamp(o.startPosition, 0, 127));
        intro::music::StartMusic(p);
        if (seconds > 0) {
            hostSink.limitFrames = static_cast<uint64_t>(std::llround(seconds * wavRate));
            stems.Limit(hostSink.limitFrames * 4);
        }
        auto songDone = [&] {
            if (!headless && o.liveSongDone) return o.liveSongDone(p);
            return toSongEnd && p.engine.songEnd.wraps() >= loops;
        };
        auto stopNow = [&] {
            return traceFailed || hostSink.wavStopped || stems.failed() || (stop && stop());
        };
        r.emulatedSeconds = PlayFor(m, p, seconds, !headless && o.status, hostSink.live, stopNow,
                                    songDone, headless ? nullptr : &o.onSlice, stoppedEarly);
        // Stopped early, the sound runs as long as the music did.
        if (seconds == 0 || r.emulatedSeconds < seconds) {
            hostSink.limitFrames = static_cast<uint64_t>(std::llround(r.emulatedSeconds * wavRate));
            stems.Limit(hostSink.limitFrames * 4);
        }
        r.songTicks = p.engine.songTicks;
        r.songWraps = p.engine.songEnd.wraps();
        intro::music::StopMusic(p);
        intro::music::ResetPlayer(p);
    });
    if (!headless && o.status && !o.onSlice) std::fprintf(stderr, "\n");
    hostSink.Finish();
    m.ultrasound().SetVoiceTap(nullptr);
    if (std::string why; !stems.Finish(&why) && r.exitCode == 0) {
        r.exitCode = 1;
        r.error = why;
    }
    // A song that ends is heard to its end; one the listener stopped (q, the next module, a
    // signal) is not waited for: what the device still holds is dropped when it closes, or
    // heard under the next module's first moment.
    if (hostSink.live && !stoppedEarly) hostSink.live->Drain();
    if (trace) {
        // What is still buffered meets a full disk only here.
        traceFailed = std::fflush(trace) != 0 || std::ferror(trace) || traceFailed;
        traceFailed = std::fclose(trace) != 0 || traceFailed;
        if (traceFailed && r.exitCode == 0) {
            r.exitCode = 1;
            r.error =
                o.trace.string() + ": writing the trace failed (" + std::strerror(errno) + ")";
        }
    }
    if (wav.isOpen() && (!wav.Close() || wav.full()) && r.exitCode == 0) {
        r.exitCode = 1;
        r.error = wav.problem();
    }
    r.audioFrames = hostSink.audioFrames;
    r.cardRate = hostSink.cardRate;
    r.wavFrames = hostSink.wavFrames;
    return r;
}

}  // namespace modplay
