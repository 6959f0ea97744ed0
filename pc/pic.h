// 8259A programmable interrupt controller (master only: IRQ 0..7 on vectors 08h..0Fh).
#pragma once

#include <cstdint>

#include "pc/machine.h"

namespace pc {

class Pic : public PortDevice {
  public:
    static constexpr uint16_t kCommandPort = 0x20;  // OCW2: 20h is the non-specific EOI
    static constexpr uint16_t kMaskPort = 0x21;     // interrupt mask register
    static constexpr uint8_t kNonSpecificEoi = 0x20;
    static constexpr uint8_t kVectorBase = 0x08;

    uint8_t In(uint16_t port) override;
    void Out(uint16_t port, uint8_t value) override;

    // An edge on IRQ line n: latched in the request register until acknowledged. A second edge
    // before acknowledgement is lost, as on the chip.
    void Raise(int irq) { irr_ |= static_cast<uint8_t>(1u << irq); }
    // The highest-priority request that may interrupt now (not masked, and higher in priority
    // than everything in service), or -1.
    int Pending() const { return (irr_ & ~imr_) ? Prioritise() : -1; }
    // The processor takes the interrupt: request to in-service.
    void Acknowledge(int irq);

    uint8_t requests() const { return irr_; }
    uint8_t inService() const { return isr_; }
    uint8_t mask() const { return imr_; }

  private:
    int Prioritise() const;

    uint8_t irr_ = 0;
    uint8_t isr_ = 0;
    uint8_t imr_ = 0;
    int initStep_ = 0;  // ICW2..ICW4 expected after ICW1
    bool readIsr_ = false;
};

}  // namespace pc
