#include "zmodem/file_dates.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <sstream>
#include <string>

#include "platform/dos/datetime.h"

namespace {

using FileDates::DateToJulian;
using FileDates::JulianToDate;
using FileDates::OctalTimeFits;
using FileDates::OctalToPackedTime;
using FileDates::PackedTimeToOctal;

int32_t Julian(int16_t year, int16_t month, int16_t day) {
    int32_t julian = 0;
    DateToJulian(year, month, day, julian);
    return julian;
}

dos::DateTime DateOfJulian(int32_t julian) {
    int16_t year = 0, month = 0, day = 0;
    JulianToDate(julian, year, month, day);
    return {static_cast<uint16_t>(year), static_cast<uint16_t>(month), static_cast<uint16_t>(day), 0, 0, 0};
}

// The packed date-time and octal text of a count of seconds since 1970, worked
// out with the standard library's calendar rather than the module's.
uint32_t PackedOfSeconds(int64_t seconds) {
    using namespace std::chrono;
    const sys_seconds moment{std::chrono::seconds{seconds}};
    const sys_days day = floor<days>(moment);
    const year_month_day date{day};
    const hh_mm_ss clock{moment - day};
    return dos::PackTime({static_cast<uint16_t>(static_cast<int>(date.year())),
                          static_cast<uint16_t>(static_cast<unsigned>(date.month())),
                          static_cast<uint16_t>(static_cast<unsigned>(date.day())),
                          static_cast<uint16_t>(clock.hours().count()), static_cast<uint16_t>(clock.minutes().count()),
                          static_cast<uint16_t>(clock.seconds().count())});
}

std::string OctalOf(uint64_t seconds) {
    std::ostringstream text;
    text << '0' << std::oct << seconds;
    return seconds == 0 ? "0" : text.str();
}

TEST(FileDatesTest, KnownDatesBothWays) {
    struct Case {
        dos::DateTime date;
        const char* octal;
    };
    const Case cases[] = {
        {{1980, 1, 1, 0, 0, 0}, "02263523000"},  // 315532800 seconds, the first DOS date
        {{1993, 6, 15, 20, 30, 10}, "05407430522"},  // hour 20 alone is more than 16 bits of seconds
    };
    for (const Case& c : cases) {
        const uint32_t packed = dos::PackTime(c.date);
        EXPECT_EQ(PackedTimeToOctal(packed), c.octal);
        EXPECT_EQ(OctalToPackedTime(c.octal), packed) << c.octal;
    }
}

TEST(FileDatesTest, JulianDaysFollowTheGregorianLeapYears) {
    EXPECT_EQ(Julian(1970, 1, 1), FileDates::EpochJulianDay);
    EXPECT_EQ(DateOfJulian(FileDates::EpochJulianDay), (dos::DateTime{1970, 1, 1, 0, 0, 0}));

    // 2000 is a leap year (divisible by 400), 2100 is not (a century).
    EXPECT_EQ(DateOfJulian(Julian(2000, 2, 28) + 1), (dos::DateTime{2000, 2, 29, 0, 0, 0}));
    EXPECT_EQ(Julian(2000, 3, 1) - Julian(2000, 2, 29), 1);
    EXPECT_EQ(Julian(2001, 1, 1) - Julian(2000, 1, 1), 366);
    EXPECT_EQ(DateOfJulian(Julian(2100, 2, 28) + 1), (dos::DateTime{2100, 3, 1, 0, 0, 0}));
    EXPECT_EQ(Julian(2100, 3, 1) - Julian(2100, 2, 28), 1);
    EXPECT_EQ(Julian(2101, 1, 1) - Julian(2100, 1, 1), 365);
    // The year turns over at January, though the formula counts from March.
    EXPECT_EQ(DateOfJulian(Julian(2099, 12, 31) + 1), (dos::DateTime{2100, 1, 1, 0, 0, 0}));
}

// Every packed value from the first DOS date to the last second a signed 32-bit
// count can hold, at a step of a little over three hours so that minutes and
// seconds vary too: the octal text is the true count, and it packs back.
TEST(FileDatesTest, EveryDateTo2038RoundTrips) {
    constexpr int64_t First = 315532800;  // 1980-01-01 00:00:00
    constexpr int64_t Last = 2147483646;  // 2038-01-19 03:14:06, the last even second
    constexpr int64_t Step = 3 * 3600 + 7 * 60 + 22;
    int failures = 0;
    auto check = [&failures](int64_t seconds) {
        const uint32_t packed = PackedOfSeconds(seconds);
        const std::string octal = PackedTimeToOctal(packed);
        if (octal != OctalOf(static_cast<uint64_t>(seconds)) || OctalToPackedTime(octal) != packed) {
            ADD_FAILURE() << "seconds " << seconds << " packed " << std::hex << packed << " octal " << octal;
            ++failures;
        }
    };
    for (int64_t seconds = First; seconds < Last && failures < 5; seconds += Step) check(seconds);
    check(Last);
}

TEST(FileDatesTest, OctalTextEdges) {
    // A missing date (empty text) and any spelling of zero are the same value,
    // which the unchecked packing turns into 2098-01-01: kept on purpose, the
    // receiver asks OctalTimeFits first.
    const uint32_t zero = dos::PackTime({2098, 1, 1, 0, 0, 0});
    EXPECT_EQ(OctalToPackedTime(""), zero);
    EXPECT_EQ(OctalToPackedTime("0"), zero);
    EXPECT_EQ(OctalToPackedTime("00"), zero);
    EXPECT_EQ(PackedTimeToOctal(zero), "036060770000");  // 2098 itself is exact

    // DOS keeps 2-second steps: an odd second packs as the even one below.
    EXPECT_EQ(OctalToPackedTime("02263523001"), dos::PackTime({1980, 1, 1, 0, 0, 0}));
    EXPECT_EQ(OctalToPackedTime("05407430523"), dos::PackTime({1993, 6, 15, 20, 30, 10}));

    // Unsigned up to 2^32 - 1 seconds; later DOS dates wrap.
    EXPECT_EQ(PackedTimeToOctal(dos::PackTime({2106, 2, 7, 6, 28, 14})), "037777777776");
    EXPECT_EQ(PackedTimeToOctal(dos::PackTime({2106, 2, 7, 6, 28, 16})), "0");
    EXPECT_EQ(PackedTimeToOctal(dos::PackTime({2107, 12, 31, 23, 59, 58})), "0344242176");  // 4354819198 - 2^32
}

TEST(FileDatesTest, OctalTimeFitsOnlyWhatPacksAsMeant) {
    struct Case {
        const char* octal;
        bool fits;
    };
    const Case cases[] = {
        {"", false},                      // no date sent
        {"0", false},
        {"02263522776", false},           // 1979-12-31 23:59:58
        {"02263523000", true},            // 1980-01-01 00:00:00
        {"05407430522", true},
        {"0000000000005407430522", true},  // leading zeros change nothing
        {"017777777777", true},           // 2038-01-19 03:14:07
        {"020000000000", false},          // 2^31: read as signed, it is 1901
        {"037777777776", false},
        {"0100000000000005407430522", false},  // wraps modulo 2^32 into the span
        {"0540743052x", false},
        {"05407430582", false},
        {"-5407430522", false},
    };
    for (const Case& c : cases) EXPECT_EQ(OctalTimeFits(c.octal), c.fits) << '"' << c.octal << '"';
}

}  // namespace
