// The 8259A programmable interrupt controller pair as wired in a PC/AT
// (pic8259.h): master at ports 20h/21h (IRQ 0-7, vectors 08h-0Fh), slave at
// A0h/A1h (IRQ 8-15, vectors 70h-77h) cascaded on the master's IRQ 2.
// Only what a DOS program uses is modelled: IMR, IRR, ISR, fixed priority,
// non-specific EOI, and the BIOS's initialisation.
#pragma once

#include <cstdint>

#include "platform/devices/pic8259.h"

namespace pic {

// Powers up as the BIOS leaves it: vectors 08h/70h, every line but the timer,
// keyboard and cascade masked, nothing pending. Maps the ports.
void Reset();

// Interrupt request lines, driven by devices. An edge (low to high) sets the
// request; a line held high does not request again until it drops and rises.
void SetIrqLine(int irq, bool high);
// One edge, for devices that pulse (the timer).
void PulseIrq(int irq);
// Whether an input's request waits to be acknowledged (its IRR bit): the
// timer asks before every tick it raises.
bool Requested(int irq);

// For tests and diagnostics.
uint8_t Imr(int chip);  // 0 master, 1 slave
uint8_t Irr(int chip);
uint8_t Isr(int chip);

}  // namespace pic
