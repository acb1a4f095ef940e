// The 8253/8254 programmable interval timer, channel 0 (ports 40h and 43h),
// clocked at 1193182 Hz and driving IRQ 0. Ticks that fall due while the
// program is busy or the host sleeps are delivered late, never dropped.
#pragma once

#include <cstdint>

namespace pit {

constexpr uint16_t Channel0Data = 0x40;
constexpr uint16_t Command = 0x43;
constexpr uint32_t InputHz = 1193182;
constexpr uint8_t SelectChannel0 = 0x00;
constexpr uint8_t SelectMask = 0xC0;
constexpr uint8_t AccessMask = 0x30;
constexpr uint8_t AccessLatch = 0x00;
constexpr uint8_t AccessLow = 0x10;
constexpr uint8_t AccessHigh = 0x20;
constexpr uint8_t AccessLowHigh = 0x30;
constexpr uint8_t ModeMask = 0x0E;

// Channel 0 in mode 3 with divisor 65536 (18.2 Hz), as the BIOS leaves it.
void Reset();

// The reload value in force (0 means 65536) and the resulting period.
uint32_t Divisor();
int64_t PeriodNanos();

// Ticks raised on IRQ 0 since reset.
uint64_t TicksRaised();
// Ticks that fell due but were never raised (a backlog over the limit after a
// long sleep), handed out once, so that whoever keeps time by the ticks can
// catch up by them.
uint64_t TakeSkippedTicks();

}  // namespace pit
