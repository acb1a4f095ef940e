// The parts of the PC BIOS the program relies on: power-on state of the BIOS
// data area, the timer tick (INT 08h), default hardware interrupt handlers,
// and video service 10h (cursor shape and position).
#pragma once

#include <cstdint>

#include "platform/devices/pic8259.h"

namespace bios {

constexpr uint8_t TimerVector = pic::MasterVectorBase + pic::TimerIrq;
constexpr uint8_t VideoVector = 0x10;
constexpr uint8_t SerialVector = 0x14;
constexpr uint8_t UserTickVector = 0x1C;

// Video service functions (AH).
constexpr uint8_t VideoSetCursorType = 0x01;
constexpr uint8_t VideoSetCursorPosition = 0x02;
constexpr uint8_t VideoGetCursorPosition = 0x03;

// Ticks from midnight to midnight at 1193182 / 65536 Hz.
constexpr uint32_t TicksPerDay = 0x1800B0;

// The underline cursor the BIOS sets up for colour text modes.
constexpr uint8_t DefaultCursorStart = 6;
constexpr uint8_t DefaultCursorEnd = 7;

// Fills the BIOS data area (equipment word for a colour or mono adapter, video
// mode, cursor) and installs the handlers above. The tick count starts at the
// host's time of day.
void Install(bool monochrome, uint32_t ticksSinceMidnight);

}  // namespace bios
