// The 8253/8254 programmable interval timer, channel 0 (ports 40h and 43h),
// clocked at 1193182 Hz and driving IRQ 0. Ticks that fall due while the
// program is busy or the host sleeps are delivered late, never dropped.
#pragma once

#include <cstdint>

#include "platform/devices/pit8253.h"

namespace pit {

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
