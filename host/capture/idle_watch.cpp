#include "host/capture/idle_watch.h"

#include <algorithm>
#include <cstring>

#include "pc/bios.h"
#include "pc/vga.h"

namespace host {

namespace {

// The screen is compared twice a second, not every frame: a copy of video memory is 96 KiB,
// and a run that never waits (the intro) should not pay for it each frame.
constexpr uint64_t kEveryFrames = 35;
constexpr size_t kGraphicsBytes = 64 * 1024;
constexpr size_t kTextBytes = 32 * 1024;
constexpr int kCrtcRegisters = 0x19;

}  // namespace

IdleWatch::IdleWatch(const std::vector<ScriptedKey>& keys) {
    for (const ScriptedKey& k : keys) lastKeyFrame_ = std::max(lastKeyFrame_, k.frame);
}

void IdleWatch::Snapshot(pc::Machine& m, std::vector<uint8_t>& out) const {
    const pc::Vga& vga = m.vga();
    out.resize(kGraphicsBytes + kTextBytes + vga.dac().size() + kCrtcRegisters);
    uint8_t* p = out.data();
    std::memcpy(p, vga.graphicsMemory(), kGraphicsBytes);
    p += kGraphicsBytes;
    std::memcpy(p, vga.textMemory(), kTextBytes);
    p += kTextBytes;
    std::memcpy(p, vga.dac().data(), vga.dac().size());
    p += vga.dac().size();
    for (int i = 0; i < kCrtcRegisters; ++i) *p++ = vga.crtc(i);
}

bool IdleWatch::Waiting(pc::Machine& m, uint64_t frame) {
    if (frame <= lastKeyFrame_ || frame % kEveryFrames != 0) return false;
    // A key in the type-ahead buffer is one the program has still to read. The BIOS data area
    // is plain memory: reading it costs the machine no time.
    const bool keyWaiting = m.PeekW(pc::bda::kKeyHead) != m.PeekW(pc::bda::kKeyTail);
    Snapshot(m, now_);
    if (keyWaiting || stillSince_ < 0 || now_ != still_) {
        std::swap(still_, now_);
        stillSince_ = m.Now();
        return false;
    }
    return static_cast<double>(m.Now() - stillSince_) >=
           kSeconds * static_cast<double>(pc::kSecond);
}

}  // namespace host
