// How the PC wires its serial ports: the 8250 (uart8250.h) of each COM port at
// its base address, on an interrupt line of the master 8259 (pic8259.h).
// Constants only, shared by the COM wiring, the BIOS and the program's driver.
#pragma once

#include <cstdint>

namespace com {

constexpr int PortCount = 4;

struct Wiring {
    uint16_t base;
    int irq;
};
// COM1..COM4.
constexpr Wiring StandardWiring[PortCount] = {
    {0x3F8, 4},
    {0x2F8, 3},
    {0x3E8, 4},
    {0x2E8, 3},
};

}  // namespace com
