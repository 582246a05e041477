/*
 * Checks the text Fmt writes for durations, numbers, watts and moments, mostly from tables that
 * pair an input with its exact string. Where no text can be formed, the expected result is a dash,
 * not an error. Rounding is also held against snprintf, and times in the system zone against the
 * same times in a named zone. The system-zone test changes TZ for the whole process and has to put
 * it back before it ends.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <regex>
#include <string>

#include "../support/CommaLocale.h"
#include "model/Fmt.h"

namespace orvel {
namespace {

using namespace std::chrono;

// Seconds are cut down to whole minutes, never rounded up: 3599.9 gives 59 minutes. From 60
// minutes the text turns to hours, and from 48 hours to days with hours, where the leftover
// minutes are dropped. A zero minute part is left out after hours, but a zero hour part stays
// after days.
TEST(FmtDuration, MinutesHoursAndDays) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // The two huge rows sit on either side of 2^63 minutes, the first count that no longer fits a
    // signed 64-bit integer. 9.2e18 minutes still fits: divided by 1440 it gives 6388888888888888
    // days with 1280 minutes over, which is 21 full hours.
    struct Case {
        std::optional<double> seconds;
        const char* text;
    } cases[] = {
        {std::nullopt, "—"},
        {-1, "—"},
        {-0.001, "—"},
        {nan, "—"},
        {inf, "—"},
        {9223372036854775808.0 * 60, "—"},
        {0, "0 мин"},
        {59.9, "0 мин"},
        {60, "1 мин"},
        {3599, "59 мин"},
        {3599.9, "59 мин"},
        {3600, "1 ч"},
        {3660, "1 ч 1 мин"},
        {86400, "24 ч"},
        {90000, "25 ч"},
        {2880 * 60 - 1, "47 ч 59 мин"},
        {2880 * 60, "2 д 0 ч"},
        {180000, "2 д 2 ч"},
        {10 * 86400 + 23 * 3600 + 3599, "10 д 23 ч"},
        {9.2e18 * 60, "6388888888888888 д 21 ч"},
    };
    // An absent value cannot be dereferenced for the failure message, so -999 is printed for it.
    for (const auto& c : cases)
        EXPECT_EQ(Fmt::duration(c.seconds), c.text) << (c.seconds ? *c.seconds : -999);
}

TEST(FmtMinutes, ScalesToTheDurationForms) {
    EXPECT_EQ(Fmt::minutes(std::nullopt), "—");
    EXPECT_EQ(Fmt::minutes(-5), "—");
    EXPECT_EQ(Fmt::minutes(0), "0 мин");
    EXPECT_EQ(Fmt::minutes(90), "1 ч 30 мин");
    EXPECT_EQ(Fmt::minutes(2880), "2 д 0 ч");
    // As a double the largest 64-bit integer rounds up to 2^63, the minute count the duration
    // table also expects as a dash.
    EXPECT_EQ(Fmt::minutes(std::numeric_limits<std::int64_t>::max()), "—");
}

// Rounding works on the exact binary value, and a true tie goes to the even digit: 2.5 gives 2,
// 3.5 gives 4 and 0.25 gives 0.2. 0.05 is no tie, because the nearest double lies slightly above
// it, so it becomes 0.1. A negative value that rounds to zero keeps its sign.
TEST(FmtNumbers, RoundLikePrintf) {
    struct Case {
        double value;
        int decimals;
        const char* text;
    } cases[] = {
        {12.36, 1, "12.4"}, {12.36, 0, "12"},  {12.36, 2, "12.36"}, {99.96, 1, "100.0"},
        {2.5, 0, "2"},      {3.5, 0, "4"},     {-2.5, 0, "-2"},     {0.05, 1, "0.1"},
        {0.25, 1, "0.2"},   {-6.5, 1, "-6.5"}, {0, 1, "0.0"},       {1234567.891, 3, "1234567.891"},
        {-0.04, 1, "-0.0"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Fmt::num(c.value, c.decimals), c.text) << c.value << " " << c.decimals;
        // The longest text in the table has 11 characters, so 64 bytes leave ample room; a row
        // with a very large value would need more.
        char printed[64];
        std::snprintf(printed, sizeof printed, "%.*f", c.decimals, c.value);
        EXPECT_EQ(Fmt::num(c.value, c.decimals), printed);
    }
    // Leaving out the second argument means one decimal. 7.25 is exact in binary, so this is a tie
    // and goes to the even 7.2.
    EXPECT_EQ(Fmt::num(7.25), "7.2");
    EXPECT_EQ(Fmt::watts(12.36), "12.4 Вт");
    EXPECT_EQ(Fmt::watts(-6.5), "-6.5 Вт");
    EXPECT_EQ(Fmt::watts(0), "0.0 Вт");
    EXPECT_EQ(Fmt::watts(0.05), "0.1 Вт");
}

// Beyond the everyday range: no format shorter than the value's exact digits, and a text
// that would pass 400 characters is absent rather than cut.
TEST(FmtNumbers, ExtremesAndSpecialValues) {
    constexpr double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // A negative count of decimals acts as zero, and the sign of a zero or a NaN is kept. 2.675 is
    // stored slightly below its decimal form and gives 2.67, while 0.125 and 0.375 are exact ties
    // that go to the even digit. For the length limit, 1e308 with 100 decimals needs 309 + 1 + 100
    // = 410 characters, and 0.5 with 399 needs 401.
    struct Case {
        double value;
        int decimals;
        const char* text;
    } cases[] = {
        {inf, 1, "inf"},
        {-inf, 2, "-inf"},
        {nan, 1, "nan"},
        {-nan, 0, "-nan"},
        {-0.0, 0, "-0"},
        {-0.0, 2, "-0.00"},
        {2.675, 2, "2.67"},
        {0.125, 2, "0.12"},
        {0.375, 2, "0.38"},
        {1e21, 0, "1000000000000000000000"},
        {1e-7, 3, "0.000"},
        {5e-324, 2, "0.00"},
        {12.36, -3, "12"},
        {0.1, 20, "0.10000000000000000555"},
        {123456789012345678.0, 1, "123456789012345680.0"},
        {1e308, 100, "—"},
        {0.5, 399, "—"},
        {0.5, 1 << 30, "—"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Fmt::num(c.value, c.decimals), c.text) << c.value << " " << c.decimals;

    // The largest double has 309 digits before the point, so with the point and 90 decimals the
    // text is exactly 400 characters, the longest one allowed.
    const std::string largest = Fmt::num(std::numeric_limits<double>::max(), 90);
    EXPECT_EQ(largest.size(), 400u);
    EXPECT_EQ(largest.substr(0, 20), "17976931348623157081");
    // Positions 300 to 308 hold the last nine integer digits, so this piece spans the point and
    // shows that the digits before it are exact, not padded with zeros.
    EXPECT_EQ(largest.substr(300, 13), "124858368.000");
    EXPECT_EQ(Fmt::num(0.5, 398), "0.5" + std::string(397, '0'));
}

TEST(FmtNumbers, IgnoreTheProcessLocale) {
    for (const char* name : {"de_DE.UTF-8", "ru_RU.UTF-8"}) {
        CommaLocale locale(name);
        // The skip returns from the whole test, so when the first locale cannot be made the second
        // is not tried.
        if (!locale.active()) GTEST_SKIP() << name << " cannot be made here";
        EXPECT_EQ(Fmt::num(1234.56, 2), "1234.56") << name;
        EXPECT_EQ(Fmt::num(3.5, 0), "4") << name;
        EXPECT_EQ(Fmt::watts(12.36), "12.4 Вт") << name;
        EXPECT_EQ(Fmt::duration(90000), "25 ч") << name;
    }
}

// The arguments are a UTC date and clock time. The type std::chrono::year is spelled out because
// the parameter of the same name hides it.
Date at(int year, unsigned month, unsigned day, int hour, int minute) {
    return sys_days(std::chrono::year(year) / month / day) + hours(hour) + minutes(minute);
}

// Both moments are turned into dates of the given zone before they are compared. The year counts
// in that comparison although it is not written: 5 May 2025 gets its date, even though day and
// month match today's. The current moment is passed in, so the table holds on whatever day it
// runs.
TEST(FmtTime, TodayByTheLocalCalendarShowsOnlyTheClock) {
    const std::string moscow = "Europe/Moscow";  // UTC+3 all year
    const Date noon = at(2026, 5, 5, 9, 0);      // 12:00 in Moscow
    struct Case {
        Date t;
        std::string zone;
        const char* text;
    } cases[] = {
        {at(2026, 5, 5, 6, 5), moscow, "09:05"},
        {at(2026, 5, 4, 20, 59), moscow, "4 мая, 23:59"},  // a minute before midnight
        {at(2026, 5, 4, 21, 1), moscow, "00:01"},          // a minute after it
        {at(2026, 5, 5, 20, 59), moscow, "23:59"},
        {at(2026, 5, 5, 21, 0), moscow, "6 мая, 00:00"},  // tomorrow has the date too
        {at(2025, 9, 5, 6, 5), moscow, "5 сент., 09:05"},
        {at(2026, 1, 15, 6, 5), moscow, "15 янв., 09:05"},
        {at(2025, 5, 5, 6, 5), moscow, "5 мая, 09:05"},  // same day a year ago
        // The same moment is today in Moscow and yesterday in New York.
        {at(2026, 5, 5, 2, 0), moscow, "05:00"},
        {at(2026, 5, 5, 2, 0), "America/New_York", "4 мая, 22:00"},
    };
    for (const auto& c : cases) EXPECT_EQ(Fmt::time(c.t, noon, c.zone), c.text) << c.zone;
}

// The system zone is read through the C library, a named one through ICU: the two write every
// month, day boundary and daylight-saving side alike.
TEST(FmtTime, SystemZoneWritesAsTheNamedZone) {
    // The value is copied because a later setenv may invalidate the pointer. After that the
    // pointer serves only to tell whether TZ was set at all.
    const char* saved = std::getenv("TZ");
    const std::string previous = saved ? saved : "";
    for (const std::string zone : {"Europe/Moscow", "America/New_York", "Asia/Kolkata"}) {
        setenv("TZ", zone.c_str(), 1);
        // Makes the C library take up the new TZ value; without it the conversions could go on
        // using the previous zone.
        tzset();
        const Date noon = at(2026, 5, 5, 9, 0);
        std::vector<Date> moments;
        // Day 28 exists in every month, and 23:59 UTC is already the next day in Moscow and
        // Kolkata but not in New York. February's moment thus also crosses into March in the two
        // eastern zones.
        for (unsigned month = 1; month <= 12; ++month)
            moments.push_back(at(2025, month, 28, 23, 59));
        // Covers 25 hours on each side of the reference moment, enough to cross a local midnight
        // both ways in each zone.
        for (int minute = -1500; minute <= 1500; minute += 37)
            moments.push_back(noon + std::chrono::minutes(minute));
        moments.push_back(at(2026, 3, 8, 7, 30));   // New York's clocks go forward
        moments.push_back(at(2026, 11, 1, 5, 30));  // and back
        // One millisecond short of the next minute: both paths have to cut the seconds off alike,
        // not round them.
        moments.push_back(noon + std::chrono::milliseconds(59'999));
        for (const Date t : moments) {
            EXPECT_EQ(Fmt::time(t, noon, ""), Fmt::time(t, noon, zone))
                << zone << " " << std::chrono::system_clock::to_time_t(t);
            // With the moment as its own "now" it is always today, so this compares the clock-only
            // form for dates the first check writes in full.
            EXPECT_EQ(Fmt::time(t, t, ""), Fmt::time(t, t, zone)) << zone;
        }
    }
    // An unset TZ is not the same as an empty one, so a variable that was absent is removed again
    // instead of being set to the empty string.
    if (saved)
        setenv("TZ", previous.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

// Both the current moment and the zone are left to their defaults. The pattern has to match the
// whole text, so one with a date in front fails.
TEST(FmtTime, NowInTheSystemZoneIsAClockTime) {
    const std::string text = Fmt::time(system_clock::now());
    EXPECT_TRUE(std::regex_match(text, std::regex("[0-2][0-9]:[0-5][0-9]"))) << text;
}

}  // namespace
}  // namespace orvel
