// Command words of the programmable interrupt controller, after the Intel 8259A
// datasheet, and the pair as the PC/AT wires it. Shared by the PIC model, the
// BIOS and the program's drivers; constants only.
#pragma once

#include <cstdint>

namespace pic {

// ---- Ports: A0 = 0 takes ICW1, OCW2 and OCW3; A0 = 1 takes ICW2-4 and OCW1 -----------

// ICW1, written to the command port: bit 4 set starts an initialisation.
constexpr uint8_t Icw1Init = 0x10;
constexpr uint8_t Icw1NeedIcw4 = 0x01;
constexpr uint8_t Icw1Single = 0x02;   // no cascade: no ICW3
constexpr uint8_t Icw1Interval4 = 0x04;
constexpr uint8_t Icw1LevelTriggered = 0x08;
// ICW2, to the data port: the vector of input 0; the low three bits are the input's.
constexpr uint8_t Icw2VectorMask = 0xF8;
// ICW3, to the data port: a master's inputs that have slaves (one bit each), or a
// slave's number on its master.
// ICW4, to the data port, when ICW1 asked for it.
constexpr uint8_t Icw4Mode8086 = 0x01;
constexpr uint8_t Icw4AutoEoi = 0x02;
// OCW1, to the data port once initialised: the interrupt mask register, a bit
// per input, set to mask.
// OCW2, to the command port (bits 4-3 clear): end of interrupt.
constexpr uint8_t Ocw2LevelMask = 0x07;
constexpr uint8_t Ocw2Eoi = 0x20;
constexpr uint8_t Ocw2Specific = 0x40;  // the level in bits 2-0, not the highest in service
constexpr uint8_t NonSpecificEoi = Ocw2Eoi;
// OCW3, to the command port (bit 3 set, bit 4 clear): which register a read shows.
constexpr uint8_t Ocw3Select = 0x08;
constexpr uint8_t Ocw3ReadIsr = 0x01;
constexpr uint8_t Ocw3ReadRegister = 0x02;
constexpr uint8_t OcwReadIrr = Ocw3Select | Ocw3ReadRegister;
constexpr uint8_t OcwReadIsr = Ocw3Select | Ocw3ReadRegister | Ocw3ReadIsr;

constexpr int InputsPerChip = 8;

// ---- As the PC/AT wires the pair --------------------------------------------------------

constexpr uint16_t MasterCommand = 0x20;
constexpr uint16_t MasterData = 0x21;  // IMR
constexpr uint16_t SlaveCommand = 0xA0;
constexpr uint16_t SlaveData = 0xA1;   // IMR
constexpr int CascadeIrq = 2;          // the slave's output, on the master's input 2
constexpr int IrqCount = 2 * InputsPerChip;
constexpr int TimerIrq = 0;           // the 8253's channel 0
// Where the BIOS puts the vectors: IRQ 0-7 at 08h-0Fh, IRQ 8-15 at 70h-77h.
constexpr uint8_t MasterVectorBase = 0x08;
constexpr uint8_t SlaveVectorBase = 0x70;

}  // namespace pic
