// 8253/8254 programmable interval timer. Channel 0 drives IRQ 0; the others are stored only.
#pragma once

#include <array>
#include <cstdint>

#include "pc/machine.h"

namespace pc {

class Pit : public PortDevice {
  public:
    static constexpr int64_t kInputHz = 1'193'182;
    static constexpr uint16_t kChannel0Port = 0x40;
    static constexpr uint16_t kControlPort = 0x43;

    explicit Pit(Machine& m);

    uint8_t In(uint16_t port) override;
    void Out(uint16_t port, uint8_t value) override;

    // Divisor of channel 0 in effect (1..65536; a programmed 0 means 65536).
    uint32_t divisor() const { return divisor_; }
    // Time of the next IRQ 0 edge, or -1 while channel 0 is not counting.
    Time NextIrq() const { return counting_ ? NextEdge() : -1; }
    // Raise every IRQ 0 edge due by time t.
    void Update(Time t);
    uint64_t irqCount() const { return irqCount_; }

  private:
    // Edge k after the count's start comes k x divisor input cycles after it, rounded up to the
    // picosecond: kept as that many picoseconds times the input clock, divided by it (quotient and
    // remainder), so each edge follows from the last by an addition instead of a wide division.
    Time NextEdge() const { return origin_ + edgeQ_ + (edgeR_ > 0 ? 1 : 0); }
    void Load(Time t);

    Machine& m_;
    uint32_t divisor_ = 65536;
    bool counting_ = true;
    Time origin_ = 0;     // when the current count was loaded
    uint64_t edges_ = 0;  // IRQ edges since origin_
    // The next edge's exact time after origin_, and one count's length, the same way.
    int64_t edgeQ_ = 0, edgeR_ = 0;
    int64_t countQ_ = 0, countR_ = 0;
    void StartCounts();
    uint64_t irqCount_ = 0;
    // Channel 0 programming state.
    uint8_t accessMode_ = 3;  // 1 low byte, 2 high byte, 3 low then high
    bool lowWritten_ = false;
    uint8_t lowByte_ = 0;
    bool latched_ = false;
    uint16_t latch_ = 0;
    bool latchHighNext_ = false;
    std::array<uint8_t, 3> mode_{3, 3, 3};
};

}  // namespace pc
