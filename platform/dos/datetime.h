// Dates and times: DOS packed date-time (local time), and the time of day and
// date. On the host clock they are the host's local time; on the virtual clock
// they start at a set moment and move with machine::Now(), so tests see fixed
// values.
#pragma once

#include <cstdint>

namespace dos {

struct DateTime {
    uint16_t year = 1980;
    uint16_t month = 1;
    uint16_t day = 1;
    uint16_t hour = 0;
    uint16_t minute = 0;
    uint16_t second = 0;
    bool operator==(const DateTime&) const = default;
};

// Date in the high word ((year - 1980) * 512 + month * 32 + day), time in the
// low word (hour * 2048 + minute * 32 + second / 2). Fields are masked to their
// bit widths, as the directory entry holds them.
uint32_t PackTime(const DateTime& dt);
DateTime UnpackTime(uint32_t packed);

// The time of day and the date; dayOfWeek 0 is Sunday.
void GetTime(uint16_t& hour, uint16_t& minute, uint16_t& second, uint16_t& hundredths);
void GetDate(uint16_t& year, uint16_t& month, uint16_t& day, uint16_t& dayOfWeek);

// Virtual clock: the date and time at machine time 0 (default 2000-01-01 12:00:00).
void SetVirtualClockStart(const DateTime& start);

}  // namespace dos
