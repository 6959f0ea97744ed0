// The emulated PC: one clock, a port bus, interrupts, memory, and the devices on them.
//
// Programs run on the host thread as plain code; time passes only when they touch the machine.
// Every port access, video memory access and BIOS/DOS call goes through here, advances the clock
// by its cost, lets devices catch up to the new time (scan lines, timer ticks, sound samples) and
// delivers due interrupts by calling the handler in the vector table on the same thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "pc/clock.h"
#include "pc/pacer.h"

namespace pc {

class Machine;
class Pic;
class Pit;
class Vga;
class Keyboard;
class Ultrasound;
class Bios;
class Dos;

// Thrown by the DOS exit call; Machine::Run turns it into the exit code.
struct ProgramExit {
    int code;
};

// Thrown once from the next machine access after the host asked to quit (window closed).
struct HostQuit {};

// One finished video frame, RGB24 at the mode's own size (empty when the host wants no pictures).
struct Frame {
    uint64_t number = 0;  // 1-based: frame 1 is the first scanned out after the program starts
    int width = 0;
    int height = 0;
    bool graphics = false;  // mode 13h rather than text
    // The pixels are exactly those of the frame handed on before this one (nothing on the screen
    // changed); false whenever that is not known.
    bool sameAsPrevious = false;
    std::vector<uint8_t> rgb;
    // One entry per row of the picture (with rgb): 0 where the row's pixels are those of the frame
    // handed on before this one, 1 where they may differ.
    std::vector<uint8_t> changedRows;
    // Mode 13h with pictures: each pixel's DAC index (with rgb), and the DAC as 0xRRGGBB at 8
    // bits a level when the frame was handed on. Where the DAC changed while the frame was
    // drawn, some rows' colours are not palette[index]: rgb is the picture, these its source.
    std::vector<uint8_t> indices;
    std::array<uint32_t, 256> palette{};
    // With indices, one entry per row: 1 where the row's colours are palette[index] (the row was
    // made with the DAC the frame ends with), 0 where the DAC changed since or the row is blank.
    std::vector<uint8_t> paletteRows;
};

// What the machine hands to the host, and the host's hooks into it.
class Host {
  public:
    virtual ~Host() = default;
    // Frame `number` starts being scanned out (top of its first line). Keys pressed "at frame N"
    // are fed here.
    virtual void FrameBegins(Machine& m, uint64_t number) {}
    // A finished frame, at the start of its vertical retrace.
    virtual void FrameDone(const Frame& f) {}
    // Sound card output: interleaved stereo floats (nominal range -1..1) at the card's rate.
    virtual void Audio(const float* stereo, size_t frames, uint32_t rate) {}
    // Bytes a program wrote to DOS standard output, when that goes to the host.
    virtual void StandardOutput(std::string_view text) {}
    // The program enters a part of its run that has a name of its own (an effect, its closing
    // text), at the machine's current time: where a viewer can jump to. Programs name them as
    // they pass them, so where they fall follows the run, whatever its speed settings.
    virtual void ChapterBegins(Machine& m, std::string_view name) {}
};

struct Config {
    Costs costs;
    std::map<std::string, std::string> environment;
    bool windows = false;  // Int 2Fh AX=1600h answers as Windows enhanced mode does
    // Free conventional memory DOS can hand out, in bytes.
    uint32_t dosMemoryBytes = 512 * 1024;
    std::string directory = ".";  // the DOS current directory, a host path
    // Files of the current directory that the host holds in memory (name and contents), looked
    // up before the host directory: the web page has no file system.
    std::map<std::string, std::string_view> memoryFiles;
    std::string commandTail;     // what follows the program name, as DOS passes it
    bool pacing = false;         // live: keep virtual time close to wall time
    bool stdoutToScreen = true;  // DOS standard output through the BIOS teletype
    bool stdoutToHost = false;   // ... and/or to the host (redirected output)
    // The host looks at the picture: the VGA turns scan lines into pixels. Without it the beam
    // keeps its timing for every port read and frames begin and end as before, but a frame
    // reaches the host with no RGB (its size, number and mode are still set).
    bool pictures = true;
};

// A device's side of the port bus.
class PortDevice {
  public:
    virtual ~PortDevice() = default;
    virtual uint8_t In(uint16_t port) = 0;
    virtual void Out(uint16_t port, uint8_t value) = 0;
    // 16-bit accesses default to two byte accesses at port and port + 1, as the ISA bus splits
    // them for an 8-bit card.
    virtual uint16_t InW(uint16_t port) { return In(port) | (In(port + 1) << 8); }
    virtual void OutW(uint16_t port, uint16_t value) {
        Out(port, value & 0xFF);
        Out(port + 1, value >> 8);
    }
    virtual Time AccessCost(const Costs& c) const { return c.isaPort; }
    // Busy-wait support: for a port whose value is a pure function of time, the earliest time
    // after t at which it may differ. Return -1 for ports that cannot be skipped ahead on.
    virtual Time NextChange(uint16_t port, Time t) { return -1; }
};

struct PortAccess {
    Time time;
    uint16_t port;
    uint16_t value;
    bool write;
    bool word;
};

using InterruptHandler = std::function<void()>;

class Machine {
  public:
    explicit Machine(Config config = {});
    ~Machine();
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;

    const Config& config() const { return config_; }
    Config& config() { return config_; }
    void SetHost(Host* host);
    Host* host() const { return host_; }

    // Runs a program to its end; returns its exit code (0 when it simply returns).
    int Run(const std::function<void(Machine&)>& program);

    // --- the processor's view ---
    uint8_t In(uint16_t port) {
        // The busy-wait's port, the VGA's input status, goes straight to its own read.
        if (port == kInputStatusPort && ports_[port] == statusDevice_) return ReadInputStatus();
        return PortIn(port);
    }
    // A busy-wait on a port in one call: reads it again and again while (value read & mask) ==
    // value and returns the first value read that differs, as that loop of In calls does, at the
    // same times. On input status 1, a stretch in which only bits outside the mask change and
    // nothing else is due passes in one step instead of a read at each change.
    uint8_t InWhile(uint16_t port, uint8_t mask, uint8_t value);
    void Out(uint16_t port, uint8_t value);
    uint16_t InW(uint16_t port);
    void OutW(uint16_t port, uint16_t value);
    void Cli() { interruptFlag_ = false; }
    void Sti();
    bool InterruptFlag() const { return interruptFlag_; }
    // Halt until the next device event (what `sti; hlt` does in a BIOS wait loop).
    void Halt();
    InterruptHandler GetVector(uint8_t n) const { return vectors_[n]; }
    void SetVector(uint8_t n, InterruptHandler h) { vectors_[n] = std::move(h); }

    // --- memory, by linear address (segment * 16 + offset) ---
    // Video memory (A0000h..BFFFFh) costs its write time per byte and goes through the VGA;
    // conventional memory costs nothing.
    void Poke(uint32_t addr, uint8_t value);  // inline, below
    void PokeW(uint32_t addr, uint16_t value);
    uint8_t Peek(uint32_t addr);
    uint16_t PeekW(uint32_t addr);
    void PokeBlock(uint32_t addr, const uint8_t* src, size_t n);
    // values[i] to addrs[i] for each i in turn, exactly as that many Poke calls: the bytes that
    // land with no line or event due before them are stored in one sweep.
    void PokeEach(const uint32_t* addrs, const uint8_t* values, size_t n);
    void FillBlock(uint32_t addr, uint8_t value, size_t n);
    void PeekBlock(uint32_t addr, uint8_t* dst, size_t n);
    // Direct pointer into conventional memory (below A0000h), for DOS memory blocks.
    uint8_t* Ram(uint32_t addr) { return &ram_[addr]; }
    static constexpr uint32_t kRamBytes = 0xA0000;

    // --- time ---
    Time Now() const { return clock_; }
    // Let time pass (a BIOS service's own duration, a device's latency). With interrupts on, every
    // interrupt due inside the span is taken at its own time.
    void Spend(Time dt);
    void RequestQuit() { quitRequested_ = true; }
    // The time line the machine paces itself by (with config.pacing), which a live host reads to
    // place its presents.
    const Pacer& pacer() const { return pacer_; }
    // The next paced frame sets the time line beside the wall clock again (after a pause, or a
    // stretch run faster or slower than real time).
    void RestartPacing() { pacer_.Restart(); }

    // --- devices ---
    Pic& pic() { return *pic_; }
    Pit& pit() { return *pit_; }
    Vga& vga() { return *vga_; }
    Keyboard& keyboard() { return *keyboard_; }
    Ultrasound& ultrasound() { return *ultrasound_; }
    Bios& bios() { return *bios_; }
    Dos& dos() { return *dos_; }

    void MapPorts(uint16_t first, uint16_t count, PortDevice* device);
    // Record every port access (reads and writes) into `log`; nullptr stops recording.
    void SetPortLog(std::vector<PortAccess>* log) { portLog_ = log; }

    // Devices call this when their next event time may have moved earlier.
    void Reschedule();
    // Raised by devices on an IRQ line at the current time.
    void RaiseIrq(int irq);
    // Interrupts taken on IRQ line `irq` (0..7) since power-on: the calls of its vector's handler.
    uint64_t interruptsTaken(int irq) const { return interruptsTaken_[irq & 7]; }

  private:
    void Advance(Time dt);
    uint8_t ReadInputStatus();
    bool SkipStatusStretch(uint8_t mask, uint8_t value);
    uint8_t PortIn(uint16_t port);
    // A port read's steps, with the device's `read` of the port and its `nextChange`.
    template <typename Read, typename NextChange>
    uint8_t ReadPort(uint16_t port, Time cost, Read read, NextChange nextChange);
    static constexpr uint16_t kInputStatusPort = 0x3DA;
    const PortDevice* statusDevice_ = nullptr;  // the VGA, which answers input status
    void ProcessEvents();
    void DeliverInterrupts();
    // The VGA finished a frame: the host gets it, the devices catch up, a live run is paced.
    void FrameFinished(const Frame& f);
    void PaceToWallClock();
    void VideoWrite(uint32_t addr, size_t n,
                    const std::function<void(uint32_t, size_t, size_t)>& write);
    friend class Vga;

    Config config_;
    Host* host_ = nullptr;
    Time clock_ = 0;
    Time nextEvent_ = 0;
    // A single byte written to mode 13h memory before this time lands with no line rendered or
    // event due first: min(nextEvent_, the VGA's next line), kept up to date wherever either
    // moves (Reschedule, the VGA's Sync, a new host).
    Time pokeLimit_ = 0;
    uint8_t* graphicsMemory_ = nullptr;  // the VGA's 64 KiB
    void UpdatePokeLimit();
    // A block of n bytes written to video memory lands whole before pokeLimit_, with nothing to
    // deliver on the way: it costs its time in one step.
    bool BlockLandsWhole(Time cost) const;
    // The time a byte of video memory takes to write, divided out again only when the configured
    // speed changed.
    Time VramByteCost() {
        if (config_.costs.vramBytesPerSecond != vramRate_) {
            vramRate_ = config_.costs.vramBytesPerSecond;
            vramByteCost_ = config_.costs.VramByte();
        }
        return vramByteCost_;
    }
    int64_t vramRate_ = 0;
    Time vramByteCost_ = 0;
    void PokeSlow(uint32_t addr, uint8_t value);
    bool interruptFlag_ = true;
    bool quitRequested_ = false;
    std::array<uint64_t, 8> interruptsTaken_{};

    // Busy-wait skipping: the previous access.
    uint16_t lastPort_ = 0;
    uint8_t lastValue_ = 0;
    bool lastWasRead_ = false;

    std::vector<PortDevice*> ports_;
    std::array<InterruptHandler, 256> vectors_;
    std::vector<uint8_t> ram_;
    std::vector<PortAccess>* portLog_ = nullptr;

    std::unique_ptr<Pic> pic_;
    std::unique_ptr<Pit> pit_;
    std::unique_ptr<Vga> vga_;
    std::unique_ptr<Keyboard> keyboard_;
    std::unique_ptr<Ultrasound> ultrasound_;
    std::unique_ptr<Bios> bios_;
    std::unique_ptr<Dos> dos_;

    // Live pacing (config.pacing).
    Pacer pacer_;
};

// Linear addresses of the video memory windows.
constexpr uint32_t kGraphicsMemory = 0xA0000;  // mode 13h, 64,000 bytes
constexpr uint32_t kTextMemory = 0xB8000;      // colour text buffer, page 0

inline void Machine::Poke(uint32_t addr, uint8_t value) {
    // The common single byte into video memory, with no line or event due before it lands.
    const Time cost = VramByteCost();
    if (addr >= kGraphicsMemory && addr < kTextMemory && !quitRequested_ &&
        clock_ + cost < pokeLimit_) {
        graphicsMemory_[(addr - kGraphicsMemory) & 0xFFFF] = value;
        clock_ += cost;
        lastWasRead_ = false;
        return;
    }
    PokeSlow(addr, value);
}

}  // namespace pc
