#include "pc/machine.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "pc/bios.h"
#include "pc/dos.h"
#include "pc/keyboard.h"
#include "pc/pic.h"
#include "pc/pit.h"
#include "pc/ultrasound.h"
#include "pc/vga.h"

namespace pc {

namespace {

// Ports nobody decodes: reads float high, writes vanish.
class OpenBus : public PortDevice {
  public:
    uint8_t In(uint16_t) override { return 0xFF; }
    void Out(uint16_t, uint8_t) override {}
};
OpenBus openBus;

}  // namespace

Machine::Machine(Config config)
    : config_(std::move(config)), ports_(65536, &openBus), ram_(kRamBytes, 0) {
    pic_ = std::make_unique<Pic>();
    pit_ = std::make_unique<Pit>(*this);
    vga_ = std::make_unique<Vga>(*this);
    keyboard_ = std::make_unique<Keyboard>(*this);
    bios_ = std::make_unique<Bios>(*this);
    dos_ = std::make_unique<Dos>(*this);
    MapPorts(Pic::kCommandPort, 2, pic_.get());
    MapPorts(Pit::kChannel0Port, 4, pit_.get());
    MapPorts(Keyboard::kDataPort, 1, keyboard_.get());
    MapPorts(Vga::kFirstPort, Vga::kPortCount, vga_.get());
    graphicsMemory_ = vga_->graphicsMemoryForWrites();
    statusDevice_ = vga_.get();
    static_assert(kInputStatusPort == Vga::kInputStatus1);
    ultrasound_ = std::make_unique<Ultrasound>(*this, Ultrasound::PortFromEnvironment(config_));
    bios_->InstallHandlers();
    Reschedule();
}

Machine::~Machine() = default;

void Machine::MapPorts(uint16_t first, uint16_t count, PortDevice* device) {
    for (uint32_t p = first; p < static_cast<uint32_t>(first) + count && p < 65536; ++p) {
        ports_[p] = device;
    }
}

int Machine::Run(const std::function<void(Machine&)>& program) {
    int code = 0;
    try {
        program(*this);
    } catch (const ProgramExit& e) {
        code = e.code;
    }
    // Whatever the card produced up to the end still reaches the host.
    ultrasound_->Sync(clock_);
    return code;
}

// --- time ---

void Machine::Reschedule() {
    Time next = vga_ ? vga_->NextEvent() : 0;
    if (pit_) {
        Time irq = pit_->NextIrq();
        if (irq >= 0) next = std::min(next, irq);
    }
    nextEvent_ = next;
    UpdatePokeLimit();
}

void Machine::UpdatePokeLimit() {
    if (vga_) pokeLimit_ = std::min(nextEvent_, vga_->NextRender());
}

void Machine::SetHost(Host* host) {
    host_ = host;
    UpdatePokeLimit();  // the VGA's next line waits for a host to hear of a new frame
}

// Time that passes inside a BIOS or DOS service (a screen clear, a scroll). Those services run
// with interrupts enabled, so the span is stepped through the device events: every interrupt
// that falls due inside it is taken at its own time, and the handler's own time comes on top of
// the service's. With interrupts off the span passes in one step and the requests latch at the
// PIC, one per line, as on the chip.
void Machine::Spend(Time dt) {
    Time remaining = dt;
    while (interruptFlag_ && nextEvent_ - clock_ < remaining) {
        const Time step = std::max<Time>(nextEvent_ - clock_, 0);
        Advance(step);
        remaining -= step;
    }
    Advance(remaining);
}

void Machine::Advance(Time dt) {
    clock_ += dt;
    if (quitRequested_) {
        quitRequested_ = false;
        throw HostQuit{};
    }
    if (clock_ >= nextEvent_) ProcessEvents();
    if (interruptFlag_ && pic_->Pending() >= 0) DeliverInterrupts();
}

void Machine::ProcessEvents() {
    // The VGA may hand a frame to the host, which may press keys or ask to quit; the timer raises
    // its edges. Both only latch requests; delivery happens afterwards.
    vga_->Sync(clock_);
    pit_->Update(clock_);
    Reschedule();
}

void Machine::DeliverInterrupts() {
    int irq;
    while (interruptFlag_ && (irq = pic_->Pending()) >= 0) {
        pic_->Acknowledge(irq);
        ++interruptsTaken_[irq];
        const InterruptHandler& handler = vectors_[Pic::kVectorBase + irq];
        // An interrupt gate clears IF; IRET restores the flags of the interrupted code, which had
        // IF set (we only get here with it set).
        interruptFlag_ = false;
        if (handler) {
            InterruptHandler h = handler;  // the handler may replace its own vector
            h();
        }
        interruptFlag_ = true;
    }
}

void Machine::Sti() {
    interruptFlag_ = true;
    if (pic_->Pending() >= 0) DeliverInterrupts();
}

void Machine::Halt() {
    // Nothing can happen before the next device event: jump there.
    if (nextEvent_ > clock_) clock_ = nextEvent_;
    Advance(0);
}

void Machine::RaiseIrq(int irq) {
    pic_->Raise(irq);
}

void Machine::FrameFinished(const Frame& f) {
    if (host_) host_->FrameDone(f);
    // The sound reaches the host frame by frame at least, whatever the program does meanwhile.
    ultrasound_->Sync(clock_);
    PaceToWallClock();
}

void Machine::PaceToWallClock() {
    if (!config_.pacing) return;
    const int64_t sleepNs = pacer_.Wait(clock_, SteadyNanoseconds());
    if (sleepNs > 0) std::this_thread::sleep_for(std::chrono::nanoseconds(sleepNs));
}

// --- ports ---

template <typename Read, typename NextChange>
uint8_t Machine::ReadPort(uint16_t port, Time cost, Read read, NextChange nextChange) {
    if (lastWasRead_ && lastPort_ == port) {
        // A busy-wait: the same port read again. If its value is a function of time and still
        // what the last read saw, move straight on to just before it changes or something else
        // happens. The program sees the same values in the same order, only fewer reads.
        const Time change = nextChange();
        if (change >= 0) {
            const Time target = std::min(change, nextEvent_) - cost - 1;
            if (target > clock_ && read() == lastValue_) clock_ = target;
        }
    }
    Advance(cost);
    const uint8_t v = read();
    lastPort_ = port;
    lastValue_ = v;
    lastWasRead_ = true;
    if (portLog_) portLog_->push_back({clock_, port, v, false, false});
    return v;
}

// A read of the VGA's input status, the busy-wait's port: the VGA's own calls, not virtual ones.
uint8_t Machine::ReadInputStatus() {
    return ReadPort(
        Vga::kInputStatus1, config_.costs.vgaPort, [this] { return vga_->ReadInputStatus(clock_); },
        [this] { return vga_->NextStatusChange(clock_); });
}

uint8_t Machine::InWhile(uint16_t port, uint8_t mask, uint8_t value) {
    const bool status = port == kInputStatusPort && ports_[port] == statusDevice_;
    for (;;) {
        while (status && SkipStatusStretch(mask, value)) {
            if ((lastValue_ & mask) != value) return lastValue_;
        }
        const uint8_t v = In(port);
        if ((v & mask) != value) return v;
    }
}

// Inside a busy-wait on input status (the last access was a read of it, still showing what that
// read saw), each read skips to just before the next change of the status and the one after lands
// just after it, `cost` later. Where the changes lie more than two reads apart and no event falls
// due, the reads at the changes before the one the wait is for see nothing it waits on: the wait
// moves straight to the last of them that comes before the wanted change and before the next
// event, and reads there. False, with nothing done, where that does not hold; the reads then go
// one by one.
bool Machine::SkipStatusStretch(uint8_t mask, uint8_t value) {
    const Time cost = config_.costs.vgaPort;
    if (!lastWasRead_ || lastPort_ != kInputStatusPort || portLog_ || quitRequested_) return false;
    if (interruptFlag_ && pic_->Pending() >= 0) return false;
    if (2 * cost >= vga_->ShortestSteadyStatus()) return false;
    const Time t = clock_;
    if ((lastValue_ & mask) != value || vga_->InputStatus(t) != lastValue_) return false;
    const Time first = vga_->NextStatusChange(t);
    if (first < 0 || first - cost - 1 <= t) return false;
    Time until = nextEvent_ - cost;
    const Time wanted = vga_->NextMaskedStatusChange(t, mask);
    if (wanted >= 0) until = std::min(until, wanted);
    const Time last = vga_->LastStatusChange(t, until);
    if (last < 0) return false;
    clock_ = last - 1 + cost;
    lastValue_ = vga_->ReadInputStatus(clock_);
    return true;
}

uint8_t Machine::PortIn(uint16_t port) {
    PortDevice* d = ports_[port];
    return ReadPort(
        port, d->AccessCost(config_.costs), [d, port] { return d->In(port); },
        [this, d, port] { return d->NextChange(port, clock_); });
}

void Machine::Out(uint16_t port, uint8_t value) {
    PortDevice* d = ports_[port];
    Advance(d->AccessCost(config_.costs));
    lastWasRead_ = false;
    if (portLog_) portLog_->push_back({clock_, port, value, true, false});
    d->Out(port, value);
}

uint16_t Machine::InW(uint16_t port) {
    PortDevice* d = ports_[port];
    Advance(d->AccessCost(config_.costs));
    lastWasRead_ = false;
    uint16_t v = d->InW(port);
    if (portLog_) portLog_->push_back({clock_, port, v, false, true});
    return v;
}

void Machine::OutW(uint16_t port, uint16_t value) {
    PortDevice* d = ports_[port];
    Advance(d->AccessCost(config_.costs));
    lastWasRead_ = false;
    if (portLog_) portLog_->push_back({clock_, port, value, true, true});
    d->OutW(port, value);
}

// --- memory ---

namespace {
bool IsVideo(uint32_t addr) {
    return addr >= 0xA0000 && addr < 0xC0000;
}
}  // namespace

bool Machine::BlockLandsWhole(Time cost) const {
    return clock_ + cost < pokeLimit_ && !quitRequested_ &&
           !(interruptFlag_ && pic_->Pending() >= 0);
}

void Machine::PokeEach(const uint32_t* addrs, const uint8_t* values, size_t n) {
    size_t i = 0;
    while (i < n) {
        // Byte j from here lands as Poke's own quick path has it while clock + (j + 1) x cost
        // stays below the limit.
        const Time cost = VramByteCost();
        size_t fit = 0;
        if (!quitRequested_ && clock_ < pokeLimit_) {
            fit = cost > 0 ? static_cast<size_t>((pokeLimit_ - clock_ - 1) / cost) : n - i;
        }
        fit = std::min(fit, n - i);
        uint8_t* memory = graphicsMemory_;
        size_t j = 0;
        for (; j < fit; ++j) {
            const uint32_t a = addrs[i + j];
            if (a < kGraphicsMemory || a >= kTextMemory) break;
            memory[(a - kGraphicsMemory) & 0xFFFF] = values[i + j];
        }
        if (j > 0) {
            clock_ += cost * static_cast<Time>(j);
            lastWasRead_ = false;
            i += j;
            continue;
        }
        Poke(addrs[i], values[i]);
        ++i;
    }
}

void Machine::PokeSlow(uint32_t addr, uint8_t value) {
    PokeBlock(addr, &value, 1);
}

void Machine::PokeW(uint32_t addr, uint16_t value) {
    uint8_t b[2] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)};
    PokeBlock(addr, b, 2);
}

uint8_t Machine::Peek(uint32_t addr) {
    uint8_t v;
    PeekBlock(addr, &v, 1);
    return v;
}

uint16_t Machine::PeekW(uint32_t addr) {
    uint8_t b[2];
    PeekBlock(addr, b, 2);
    return b[0] | (b[1] << 8);
}

void Machine::PokeBlock(uint32_t addr, const uint8_t* src, size_t n) {
    if (!IsVideo(addr)) {
        if (addr < kRamBytes)
            std::copy(src, src + std::min<size_t>(n, kRamBytes - addr), &ram_[addr]);
        return;
    }
    if (BlockLandsWhole(VramByteCost() * static_cast<Time>(n))) {
        if (addr < kTextMemory) {
            vga_->WriteGraphics(addr - kGraphicsMemory, src, n);
        } else {
            vga_->WriteText(addr - kTextMemory, src, n);
        }
        lastWasRead_ = false;
        clock_ += VramByteCost() * static_cast<Time>(n);
        return;
    }
    VideoWrite(addr, n, [&](uint32_t a, size_t done, size_t chunk) {
        if (a < kTextMemory) {
            vga_->WriteGraphics(a - kGraphicsMemory, src + done, chunk);
        } else {
            vga_->WriteText(a - kTextMemory, src + done, chunk);
        }
    });
}

void Machine::FillBlock(uint32_t addr, uint8_t value, size_t n) {
    if (!IsVideo(addr)) {
        if (addr < kRamBytes)
            std::fill_n(&ram_[addr], std::min<size_t>(n, kRamBytes - addr), value);
        return;
    }
    if (BlockLandsWhole(VramByteCost() * static_cast<Time>(n))) {
        if (addr < kTextMemory) {
            vga_->FillGraphics(addr - kGraphicsMemory, value, n);
        } else {
            vga_->FillText(addr - kTextMemory, value, n);
        }
        lastWasRead_ = false;
        clock_ += VramByteCost() * static_cast<Time>(n);
        return;
    }
    VideoWrite(addr, n, [&](uint32_t a, size_t, size_t chunk) {
        if (a < kTextMemory) {
            vga_->FillGraphics(a - kGraphicsMemory, value, chunk);
        } else {
            vga_->FillText(a - kTextMemory, value, chunk);
        }
    });
}

// A block write to video memory lands byte after byte at the memory's write speed. It is cut into
// runs that end where the beam starts a new line or another event is due, so the beam shows a
// line with exactly the bytes written before it got there: a copy that is too slow tears, as on a
// real card.
void Machine::VideoWrite(uint32_t addr, size_t n,
                         const std::function<void(uint32_t, size_t, size_t)>& write) {
    const Time byteCost = VramByteCost();
    size_t done = 0;
    while (done < n) {
        vga_->Sync(clock_);  // lines due before these bytes land see the old contents
        size_t chunk = n - done;
        Time until = std::min(nextEvent_, vga_->NextRender()) - clock_;
        if (byteCost > 0 && until > 0) {
            chunk = std::min<size_t>(chunk, static_cast<size_t>((until + byteCost - 1) / byteCost));
        } else if (byteCost > 0) {
            chunk = 1;
        }
        write(addr + static_cast<uint32_t>(done), done, chunk);
        done += chunk;
        lastWasRead_ = false;
        Advance(byteCost * static_cast<Time>(chunk));
    }
}

void Machine::PeekBlock(uint32_t addr, uint8_t* dst, size_t n) {
    if (!IsVideo(addr)) {
        for (size_t i = 0; i < n; ++i) dst[i] = addr + i < kRamBytes ? ram_[addr + i] : 0xFF;
        return;
    }
    for (size_t i = 0; i < n; ++i) {
        uint32_t a = addr + static_cast<uint32_t>(i);
        dst[i] = a < kTextMemory ? vga_->ReadGraphics(a - kGraphicsMemory)
                                 : vga_->ReadText(a - kTextMemory);
    }
    lastWasRead_ = false;
    Spend(VramByteCost() * static_cast<Time>(n));
}

}  // namespace pc
