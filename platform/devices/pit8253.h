// The programmable interval timer's control word, after the Intel 8253/8254
// datasheet, and the timer as the PC wires it. Shared by the timer model and
// the program's tick timer; constants only.
#pragma once

#include <cstdint>

namespace pit {

// ---- Ports: counters 0-2, then the control word (write only) --------------------------

constexpr uint16_t PortCount = 4;

// Control word.
constexpr uint8_t SelectMask = 0xC0;       // bits 7-6: the counter
constexpr uint8_t SelectChannel0 = 0x00;
constexpr uint8_t AccessMask = 0x30;       // bits 5-4: how its count is read and written
constexpr uint8_t AccessLatch = 0x00;      // latch the count for reading
constexpr uint8_t AccessLow = 0x10;
constexpr uint8_t AccessHigh = 0x20;
constexpr uint8_t AccessLowHigh = 0x30;    // low byte, then high byte
constexpr uint8_t ModeMask = 0x0E;         // bits 3-1: the counting mode
constexpr uint8_t Mode3SquareWave = 0x06;
constexpr uint8_t Bcd = 0x01;              // bit 0: count in BCD, not binary

constexpr uint32_t FullCount = 65536;      // what a reload value of 0 counts

// ---- As the PC wires it ------------------------------------------------------------------

constexpr uint16_t Channel0Data = 0x40;    // counters 0-2 at 40h-42h
constexpr uint16_t Command = 0x43;
constexpr uint32_t InputHz = 1193182;      // 14.31818 MHz / 12

}  // namespace pit
