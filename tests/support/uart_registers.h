// Test support: a UART's registers as a program reaches them, by offset from
// the port's base (COM1's unless told), through the machine's port I/O.
#pragma once

#include <cstdint>

#include "platform/devices/com_wiring.h"
#include "platform/devices/uart8250.h"
#include "platform/machine/machine.h"

namespace support::uart_registers {

constexpr uint16_t Com1 = com::StandardWiring[0].base;

inline uint8_t In(uint16_t reg, uint16_t base = Com1) {
    return machine::InPort(static_cast<uint16_t>(base + reg));
}
inline void Out(uint16_t reg, uint8_t value, uint16_t base = Com1) {
    machine::OutPort(static_cast<uint16_t>(base + reg), value);
}

// Writes the divisor latch, then `lcr` (with DLAB off the line runs at it).
inline void SetDivisor(uint16_t divisor, uint8_t lcr, uint16_t base = Com1) {
    Out(uart::RegLcr, uart::LcrDlab, base);
    Out(uart::RegDll, static_cast<uint8_t>(divisor), base);
    Out(uart::RegDlm, static_cast<uint8_t>(divisor >> 8), base);
    Out(uart::RegLcr, lcr, base);
}

// Reads the divisor latch and puts LCR back. Interrupts wait meanwhile, so that
// a handler never reads the latch as data.
inline uint16_t Divisor(uint16_t base = Com1) {
    machine::InterruptGuard guard;
    const uint8_t lcr = In(uart::RegLcr, base);
    Out(uart::RegLcr, lcr | uart::LcrDlab, base);
    const auto divisor = static_cast<uint16_t>(In(uart::RegDll, base) | (In(uart::RegDlm, base) << 8));
    Out(uart::RegLcr, lcr, base);
    return divisor;
}

}  // namespace support::uart_registers
