#include "pc/pic.h"

namespace pc {

namespace {
constexpr uint8_t kIcw1 = 0x10;  // bit 4 marks initialisation command word 1
constexpr uint8_t kOcw3 = 0x08;  // bit 3 (with bit 4 clear) marks OCW3
constexpr uint8_t kOcw3ReadIsr = 0x03;
constexpr uint8_t kOcw3ReadIrr = 0x02;
constexpr uint8_t kSpecificEoi = 0x60;  // plus the level in bits 0..2
}  // namespace

int Pic::Prioritise() const {
    uint8_t ready = irr_ & ~imr_;
    for (int irq = 0; irq < 8; ++irq) {
        // Fully nested mode: a request waits while the same or a higher priority is in service.
        if (isr_ & (1u << irq)) return -1;
        if (ready & (1u << irq)) return irq;
    }
    return -1;
}

void Pic::Acknowledge(int irq) {
    irr_ &= static_cast<uint8_t>(~(1u << irq));
    isr_ |= static_cast<uint8_t>(1u << irq);
}

uint8_t Pic::In(uint16_t port) {
    if (port == kMaskPort) return imr_;
    return readIsr_ ? isr_ : irr_;
}

void Pic::Out(uint16_t port, uint8_t value) {
    if (port == kMaskPort) {
        if (initStep_ > 0) {
            --initStep_;  // ICW2..ICW4: the vector base and wiring stay as the BIOS set them
        } else {
            imr_ = value;
        }
        return;
    }
    if (value & kIcw1) {
        initStep_ = (value & 0x01) ? 3 : 2;
        imr_ = 0;
        isr_ = 0;
        return;
    }
    if (value & kOcw3) {
        if ((value & 0x03) == kOcw3ReadIsr) readIsr_ = true;
        if ((value & 0x03) == kOcw3ReadIrr) readIsr_ = false;
        return;
    }
    if (value == kNonSpecificEoi) {
        // Clears the highest-priority level in service; with nothing in service it does nothing.
        for (int irq = 0; irq < 8; ++irq) {
            if (isr_ & (1u << irq)) {
                isr_ &= static_cast<uint8_t>(~(1u << irq));
                break;
            }
        }
    } else if ((value & 0xF8) == kSpecificEoi) {
        isr_ &= static_cast<uint8_t>(~(1u << (value & 7)));
    }
}

}  // namespace pc
