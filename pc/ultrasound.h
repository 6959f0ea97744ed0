// UltraSound wavetable card: voice registers, sample memory and the mixer.
#pragma once

#include <cstdint>

#include "pc/machine.h"

namespace pc {

class Ultrasound : public PortDevice {
public:
    // The card's base port from the ULTRASND value: 2x0h for x in 1..6, otherwise 220h.
    static uint16_t PortFromEnvironment(const Config& config);

    Ultrasound(Machine& m, uint16_t basePort);
    uint8_t In(uint16_t port) override;
    void Out(uint16_t port, uint8_t value) override;

    uint16_t basePort() const { return base_; }
    // Render output samples up to time t and pass them to the host.
    void Sync(Time t);

private:
    Machine& m_;
    uint16_t base_;
};

}  // namespace pc
