/*
 * Turns programmed divisors into exactly timed IRQ 0 edges and lets the guest read the running
 * count. Nothing ticks by itself: Update raises the edges due by a given time, and In and Out call
 * it first, so edges due under the old count are raised before a write changes it. A control word
 * stops the count, and the data write that completes a divisor restarts it through Load.
 */
#include "pc/pit.h"

namespace pc {

namespace {
constexpr uint8_t kLatchCommand = 0x00;  // access bits 00: counter latch
}

// The default divisor of 65536 counts from time 0, before any port write.
Pit::Pit(Machine& m) : m_(m) {
    StartCounts();
}

void Pit::StartCounts() {
    const int64_t count = static_cast<int64_t>(divisor_) * kSecond;  // below 2^63 for 65,536
    countQ_ = count / kInputHz;
    countR_ = count % kInputHz;
    edgeQ_ = countQ_;
    edgeR_ = countR_;
}

void Pit::Load(Time t) {
    origin_ = t;
    edges_ = 0;
    StartCounts();
    counting_ = true;
    m_.Reschedule();
}

void Pit::Update(Time t) {
    if (!counting_) return;
    // Several edges may have passed while nobody looked (interrupts off); the PIC latches them as
    // one request, as the chip would.
    while (NextEdge() <= t) {
        ++edges_;
        edgeQ_ += countQ_;
        edgeR_ += countR_;
        // Both remainders are below kInputHz, so their sum needs at most one carry.
        if (edgeR_ >= kInputHz) {
            ++edgeQ_;
            edgeR_ -= kInputHz;
        }
        ++irqCount_;
        m_.RaiseIrq(0);
    }
}

uint8_t Pit::In(uint16_t port) {
    if (port != kChannel0Port) return 0xFF;
    Update(m_.Now());
    uint16_t count;
    if (latched_) {
        count = latch_;
    } else {
        int64_t cycles = TimeToCycles(m_.Now() - origin_, kInputHz);
        // Counts down from the divisor: 250 cycles into a divisor of 100 reads 50. A full 65536
        // truncates to 0.
        count = static_cast<uint16_t>(divisor_ - cycles % divisor_);
    }
    uint8_t v = latchHighNext_ ? static_cast<uint8_t>(count >> 8) : static_cast<uint8_t>(count);
    if (accessMode_ == 3) {
        latchHighNext_ = !latchHighNext_;
        if (!latchHighNext_) latched_ = false;
    } else {
        latched_ = false;
    }
    return v;
}

void Pit::Out(uint16_t port, uint8_t value) {
    Update(m_.Now());
    if (port == kControlPort) {
        int channel = value >> 6;
        if (channel != 0) {
            // Channel value 3 has no slot in mode_.
            if (channel < 3) mode_[channel] = (value >> 1) & 7;
            return;
        }
        uint8_t access = (value >> 4) & 3;
        if (access == kLatchCommand) {
            int64_t cycles = TimeToCycles(m_.Now() - origin_, kInputHz);
            latch_ = static_cast<uint16_t>(divisor_ - cycles % divisor_);
            latched_ = true;
            latchHighNext_ = false;
            return;
        }
        // A control word stops channel 0 until its new count is written.
        accessMode_ = access;
        mode_[0] = (value >> 1) & 7;
        // Forgets a half-written divisor, so the next data byte is taken as the low one.
        lowWritten_ = false;
        latchHighNext_ = false;
        counting_ = false;
        m_.Reschedule();
        return;
    }
    if (port != kChannel0Port) return;
    uint32_t count;
    if (accessMode_ == 3 && !lowWritten_) {
        lowByte_ = value;
        lowWritten_ = true;
        return;
    }
    if (accessMode_ == 3) {
        // Bytes 34h then 12h give 1234h.
        count = lowByte_ | (value << 8);
        lowWritten_ = false;
    } else if (accessMode_ == 1) {
        count = value;
    } else {
        count = value << 8;
    }
    divisor_ = count == 0 ? 65536 : count;
    Load(m_.Now());
}

}  // namespace pc
