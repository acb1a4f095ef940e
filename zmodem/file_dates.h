// File dates between the DOS directory's packed date-time (local time) and the
// ZMODEM file information's octal seconds since 1970-01-01 00:00:00, through
// the Julian day number. Local time is taken as the epoch's clock both ways: no
// time zones.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace FileDates {

constexpr int32_t EpochJulianDay = 2440588;  // 1970-01-01

// Gregorian calendar date to Julian day number and back (March-based years).
void DateToJulian(int16_t year, int16_t month, int16_t day, int32_t& julian);
void JulianToDate(int32_t julian, int16_t& year, int16_t& month, int16_t& day);

// "0" followed by the octal seconds without leading zeros ("0" for 0). Exact up
// to 2106-02-07 06:28:15; later dates wrap modulo 2^32.
std::string PackedTimeToOctal(uint32_t packed);
// The digits are not checked, and the value is read as signed 32 bits. A value
// outside 1980 to 2038-01-19 03:14:07 (a missing date arrives as 0) packs to a
// date it does not mean, with no range check: 0 gives 2098-01-01 00:00:00. An
// odd second becomes the even second below.
uint32_t OctalToPackedTime(std::string_view octal);

// True when `octal` is all octal digits and names a moment from 1980-01-01
// 00:00:00 to 2038-01-19 03:14:07, the span OctalToPackedTime packs as the
// date the text means. A receiver keeps a file's own date otherwise.
bool OctalTimeFits(std::string_view octal);

}  // namespace FileDates
