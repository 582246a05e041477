/*
 * Builds small power logs as text, passes them to PowerLog::parse and compares the battery session
 * it returns, or the lack of one, with the expected result. Helpers make single entries, and a
 * test joins them in time order, so that a case reads as a history of battery, AC, sleep and wake.
 * Stamps are written at +0100 while expected instants are in UTC, so equality checks the offset as
 * well. The last test reads captured logs from the fixtures directory instead.
 */
#include "sources/PowerLog.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>

namespace orvel {
namespace {

using namespace std::chrono;

// One log entry as the tool writes it: stamp, event padded to 20 columns, a tab, the message.
std::string entry(const std::string& stamp, std::string event, const std::string& message) {
    event.resize(std::max<std::size_t>(event.size(), 20), ' ');
    return stamp + " " + event + "\t" + message + "\n";
}

// With a battery source one such entry does three jobs: it can open the session, its seconds add
// to the sleep total, and its charge waits for the next wake to be compared with.
std::string sleepAt(const std::string& stamp, const std::string& source, int charge, int secs) {
    return entry(stamp, "Sleep",
                 "Entering Sleep state due to 'Maintenance Sleep':TCPKeepAlive=disabled " + source +
                     " (Charge:" + std::to_string(charge) + "%) " + std::to_string(secs) + " secs");
}

// The message ends in "1 secs", yet no expected total includes that second: durations count on
// sleep entries alone.
std::string wakeAt(const std::string& stamp, const std::string& event,
                   const std::string& chargeText) {
    return entry(stamp, event,
                 "DarkWake from Normal Sleep [CDN] due to /HID Activity: Using BATT " + chargeText +
                     " 1 secs");
}

std::string onAC(const std::string& stamp) {
    return entry(stamp, "Assertions", "Summary- [System: PrevIdle] Using AC(Charge: 100)");
}

std::string onBatt(const std::string& stamp, const std::string& chargeText) {
    return entry(stamp, "Assertions", "Summary- [System: PrevIdle] Using Batt" + chargeText);
}

Date utc(int y, unsigned m, unsigned d, int h, int min, int s) {
    return Date(sys_days{year{y} / month{m} / day{d}} + hours{h} + minutes{min} + seconds{s});
}

struct Case {
    const char* what;
    std::string log;
    std::optional<BatterySession> expected;
};

const std::string t1 = "2022-11-16 08:00:00 +0100";
const std::string t2 = "2022-11-16 08:10:00 +0100";
const std::string t3 = "2022-11-16 08:20:00 +0100";
const std::string t4 = "2022-11-16 08:30:00 +0100";
const Date d1 = utc(2022, 11, 16, 7, 0, 0);
const Date d2 = utc(2022, 11, 16, 7, 10, 0);

BatterySession session(Date at, std::optional<std::int64_t> percent, double secs = 0,
                       std::int64_t drop = 0) {
    return BatterySession{at, percent, secs, drop};
}

// An AC entry closes the session, and the next battery entry opens a new one, fixing both time and
// charge. Battery at 88 % and then 70 % therefore keeps 88, and a first entry without a charge
// leaves the percentage empty whatever follows. On a line naming battery and then AC, AC wins.
TEST(PowerLog, SessionIsTheStretchAfterTheLastExternalPowerEntry) {
    const Case cases[] = {
        {"empty log", "", std::nullopt},
        {"only headers",
         "Time stamp                Domain              Message\nTotal Sleep/Wakes since boot:3\n",
         std::nullopt},
        {"newest source is AC",
         onBatt(t1, "(Charge:90%)") + sleepAt(t2, "Using Batt", 80, 100) + onAC(t3), std::nullopt},
        {"battery after AC opens at the first battery entry",
         onAC(t1) + onBatt(t2, "(Charge: 88%)") + onBatt(t3, "(Charge:70%)") + onBatt(t4, ""),
         session(d2, 88)},
        {"first battery entry without a charge", onBatt(t1, "") + onBatt(t2, "(Charge:70%)"),
         session(d1, {})},
        {"a line naming both sources closes the session",
         onBatt(t1, "(Charge:90%)") + entry(t2, "Assertions", "Using Batt then Using AC"),
         std::nullopt},
        {"other capitals are no power source",
         entry(t1, "Assertions", "using batt (Charge:50%)") +
             entry(t2, "Assertions", "Using batt (Charge:50%)") +
             entry(t3, "Assertions", "USING BATT (Charge:50%)"),
         std::nullopt},
        {"both battery spellings", entry(t1, "Assertions", "Using BATT (Charge:61%)"),
         session(d1, 61)},
        {"entries without a source change nothing",
         onBatt(t1, "(Charge:90%)") +
             entry(t2, "Sleep", "Entering Sleep state (Charge:80%) 500 secs") +
             entry(t3, "Wake", "Wake (Charge:10%)"),
         session(d1, 90)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(PowerLog::parse(c.log), c.expected);
    }
}

// A sleep leaves its charge pending; the next wake subtracts its own charge from it and clears it,
// a rise counting as 0. Two sleeps in a row add 100 + 200 = 300 seconds, but the drop is 79 - 75 =
// 4, because the second charge replaces the first. A wake without a charge clears the pending one
// too.
TEST(PowerLog, SleepTimeAndChargeLostAsleep) {
    // In the exact-words case "Sleeping" still opens the session at 80 %, since opening depends on
    // the power source and not on the event word, but its 5 seconds do not count. Only "Sleep"
    // adds its 1 second, and "WakeDetails" at 10 % is no wake, so no drop of 60 appears.
    const Case cases[] = {
        {"sleep 80 for an hour, dark wake at 78",
         sleepAt(t1, "Using Batt", 80, 3600) + wakeAt(t2, "DarkWake", "(Charge:78%)"),
         session(d1, 80, 3600, 2)},
        {"a gain counts nothing",
         sleepAt(t1, "Using Batt", 80, 10) + wakeAt(t2, "Wake", "(Charge:81%)"),
         session(d1, 80, 10, 0)},
        {"wake without a sleep", onBatt(t1, "(Charge:80%)") + wakeAt(t2, "Wake", "(Charge:70%)"),
         session(d1, 80)},
        {"wake without a charge clears the pending sleep",
         sleepAt(t1, "Using Batt", 80, 10) + wakeAt(t2, "Wake", "") +
             wakeAt(t3, "Wake", "(Charge:50%)"),
         session(d1, 80, 10, 0)},
        {"two sleeps then a wake: drop from the second",
         sleepAt(t1, "Using Batt", 80, 100) + sleepAt(t2, "Using BATT", 79, 200) +
             wakeAt(t3, "Wake", "(Charge:75%)"),
         session(d1, 80, 300, 4)},
        {"drops add up over several sleeps",
         sleepAt(t1, "Using Batt", 80, 1) + wakeAt(t2, "DarkWake", "(Charge:78%)") +
             sleepAt(t3, "Using Batt", 78, 2) + wakeAt(t4, "Wake", "(Charge:75%)"),
         session(d1, 80, 3, 5)},
        {"sleep without a charge takes its duration, counts no drop",
         entry(t1, "Sleep", "Entering Sleep Using Batt 30 secs") +
             wakeAt(t2, "Wake", "(Charge:70%)"),
         session(d1, {}, 30, 0)},
        {"sleep without a duration still takes its charge",
         entry(t1, "Sleep", "Entering Sleep Using Batt (Charge:50%)") +
             wakeAt(t2, "Wake", "(Charge:45%)"),
         session(d1, 50, 0, 5)},
        {"AC in between forgets the pending sleep",
         sleepAt(t1, "Using Batt", 80, 5) + onAC(t2) + onBatt(t3, "(Charge:60%)") +
             wakeAt(t4, "Wake", "(Charge:50%)"),
         session(utc(2022, 11, 16, 7, 20, 0), 60)},
        {"event words compare exactly",
         entry(t1, "Sleeping", "Using Batt (Charge:80%) 5 secs") +
             sleepAt(t2, "Using Batt", 70, 1) +
             entry(t3, "WakeDetails", "Using Batt (Charge:10%)") +
             entry(t4, "sleep", "Using Batt 6 secs"),
         session(d1, 80, 1)},
        {"first duration on the line, digits before \" secs\"",
         entry(t1, "Sleep", "Using Batt (Charge:80%) took secs, then 12 secs, then 40 secs"),
         session(d1, 80, 12)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(PowerLog::parse(c.log), c.expected);
    }
}

// One space may follow the colon, two may not, and the value must lie from 0 to 100. Leading zeros
// do no harm, while twenty nines overflow 64 bits and give nothing. A group without digits is
// passed over, so 42 is found; a well-formed 120 ends the search, so the 50 after it is not used.
TEST(PowerLog, ChargeReading) {
    const struct {
        const char* text;
        std::optional<std::int64_t> percent;
    } cases[] = {
        {"(Charge:85%)", 85},
        {"(Charge: 85%)", 85},
        {"(Charge:  85%)", std::nullopt},
        {"(Charge:101%)", std::nullopt},
        {"(Charge:100%)", 100},
        {"(Charge:0%)", 0},
        {"(Charge:-5%)", std::nullopt},
        {"(charge:50%)", std::nullopt},
        {"(Charge:%) (Charge:42%)", 42},
        {"(Charge:000000000000000000000000000085%)", 85},
        {"(Charge:99999999999999999999%)", std::nullopt},
        {"(Charge:120%) (Charge:50%)", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto s = PowerLog::parse(onBatt(t1, std::string(" ") + c.text));
        // The entry opens a session whatever its charge text holds, so an unreadable charge shows
        // as an empty startPercent, not as a missing session.
        ASSERT_TRUE(s);
        EXPECT_EQ(s->startPercent, c.percent);
    }
}

// The last second a four-digit stamp can name: past the end of a nanosecond clock (the GNU
// library's, year 2262), within a microsecond one (LLVM's and Apple's).
std::optional<Date> lastStampSecond() {
    using namespace std::chrono;
    const sys_seconds last = sys_days(year(9999) / 12 / 31) + hours(23) + minutes(59) + seconds(59);
    // Compared in whole seconds, before the cast that could overflow. A signed 64-bit nanosecond
    // count ends near 9223372036 seconds, and this stamp lies at 253402300799; in microseconds the
    // limit is a thousand times higher.
    if (last.time_since_epoch() > duration_cast<seconds>(Date::duration::max()))
        return std::nullopt;
    return time_point_cast<Date::duration>(last);
}

// UTC is local time minus the offset: -0130 moves the last second of 29 February 2024 to 01:29:59
// on 1 March. The date must exist in the calendar, with hours up to 23 and minutes up to 59. The
// blank after "0100 " keeps the stamp 25 characters wide, so that only the sign is missing.
TEST(PowerLog, TimeStampsAndTheirOffsets) {
    const struct {
        const char* stamp;
        std::optional<Date> at;
    } cases[] = {
        {"2022-11-16 08:16:48 +0100", utc(2022, 11, 16, 7, 16, 48)},
        {"2025-02-07 07:00:05 -0500", utc(2025, 2, 7, 12, 0, 5)},
        {"2024-02-29 23:59:59 -0130", utc(2024, 3, 1, 1, 29, 59)},
        {"2000-01-01 00:00:00 +0000", utc(2000, 1, 1, 0, 0, 0)},
        {"2023-02-29 10:00:00 +0000", std::nullopt},
        {"2022-13-01 10:00:00 +0000", std::nullopt},
        {"2022-11-31 10:00:00 +0000", std::nullopt},
        {"2022-11-16 24:00:00 +0000", std::nullopt},
        {"2022-11-16 08:60:00 +0000", std::nullopt},
        {"2022-11-16 08:16:48 0100 ", std::nullopt},
        {"2022-11-16T08:16:48 +0100", std::nullopt},
        {"2022/11/16 08:16:48 +0100", std::nullopt},
        {"9999-12-31 23:59:59 +0000", lastStampSecond()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stamp);
        const auto s = PowerLog::parse(onBatt(c.stamp, "(Charge:50%)"));
        if (c.at) {
            ASSERT_TRUE(s);
            EXPECT_EQ(s->unpluggedAt, *c.at);
        } else {
            EXPECT_FALSE(s);
        }
    }
}

// Minute 61 gives no start time, so the 90 % and 500 seconds are dropped with the entry and the
// next one opens the session. In the second log the session is already open and the badly stamped
// sleep counts: 7 + 3 = 10.
TEST(PowerLog, FirstBatteryEntryWithABadStampIsSkippedWhole) {
    const std::string log =
        entry("2022-11-16 08:61:00 +0100", "Sleep", "Using Batt (Charge:90%) 500 secs") +
        sleepAt(t2, "Using Batt", 80, 7);
    EXPECT_EQ(PowerLog::parse(log), session(d2, 80, 7));
    // Once open, later stamps are not read at all.
    EXPECT_EQ(PowerLog::parse(sleepAt(t1, "Using Batt", 80, 7) +
                              entry("2022-11-16 08:61:00 +0100", "Sleep", "Using Batt 3 secs")),
              session(d1, 80, 10));
}

// Each of these lines names AC and would close the session if it were read, so an unchanged
// session proves the skip. The length is counted in characters: the second line has 27 bytes but
// only 11 + 8 = 19 characters.
TEST(PowerLog, ShortLinesAndLinesNotStartingWithADigitAreSkipped) {
    const std::string open = onBatt(t1, "(Charge:90%)");
    const std::string lines[] = {
        "1 Using AC " + std::string(14, 'x') + "\n",                      // 25 characters
        "1 Using AC \u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\n",  // 27 bytes, 19 characters
        "X" + onAC(t2).substr(1),
        " " + onAC(t2),
        "\t" + onAC(t2),
    };
    for (const auto& line : lines) {
        SCOPED_TRACE(line);
        EXPECT_EQ(PowerLog::parse(open + line), session(d1, 90));
    }
    // 11 + 15 = 26 characters is long enough, and the line closes the session without a real
    // stamp: AC needs none.
    EXPECT_EQ(PowerLog::parse(open + "1 Using AC " + std::string(15, 'x') + "\n"),
              std::nullopt);  // 26 characters
}

TEST(PowerLog, EventWordIsFoundByCharactersNotBytes) {
    // A two-byte character in the stamp's place shifts the bytes, not the characters.
    const std::string odd =
        "2022-11-16 08:2\xC3\xA9:00 +0100 Sleep               \tUsing Batt (Charge:70%) 10 secs\n";
    // The stamp is 25 characters but 26 bytes long, so "Sleep" starts at character offset 26 and
    // byte offset 27. Its 10 seconds must still join the first 5.
    EXPECT_EQ(PowerLog::parse(sleepAt(t1, "Using Batt", 80, 5) + odd), session(d1, 80, 15));
    // ...and such a stamp cannot open a session.
    EXPECT_EQ(PowerLog::parse(odd), std::nullopt);
}

TEST(PowerLog, AnyLineTerminatorEndsALine) {
    const std::string log =
        onAC(t1) + sleepAt(t2, "Using Batt", 80, 60) + wakeAt(t3, "Wake", "(Charge:77%)");
    const BatterySession expected = session(d2, 80, 60, 3);
    // LF, CRLF, CR, then U+0085, U+2028 and U+2029 as their UTF-8 bytes.
    for (const std::string terminator :
         {"\n", "\r\n", "\r", "\xC2\x85", "\xE2\x80\xA8", "\xE2\x80\xA9"}) {
        std::string converted;
        for (char c : log) converted += c == '\n' ? terminator : std::string(1, c);
        SCOPED_TRACE(testing::PrintToString(terminator));
        EXPECT_EQ(PowerLog::parse(converted), expected);
        // Text after such a terminator is its own line: it starts with a letter and is skipped.
        EXPECT_EQ(PowerLog::parse(log + "2022-11-16 08:40:00 +0100 Assertions" + terminator +
                                  "Using AC\n"),
                  expected);
    }
}

std::string capture(const std::string& name) {
    std::ifstream in(std::string(ORVEL_FIXTURES) + "/captures/pmset-log/" + name);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(PowerLog, RealLogs) {
    // On battery: opened by a maintenance sleep at 76 %, 2 s asleep, the dark wake still at 76 %.
    EXPECT_EQ(PowerLog::parse(capture("m1pro-macos15-on-battery-excerpt.txt")),
              session(utc(2025, 2, 7, 12, 0, 5), 76, 2, 0));

    const std::string mostlyAC = capture("applesilicon-macos27-mostly-ac-trimmed.txt");
    // An empty log also parses to nullopt, so without this check a missing fixture would pass the
    // next line.
    ASSERT_FALSE(mostlyAC.empty());
    EXPECT_EQ(PowerLog::parse(mostlyAC), std::nullopt);
    // Cut just before the return to AC, the one battery summary (charge cut off) is the session.
    std::size_t cut = 0;
    // Each pass moves cut just past one more line feed, leaving the first 24 lines whole. The
    // number is tied to this capture and must change if lines before the return to AC do.
    for (int line = 0; line < 24; ++line) cut = mostlyAC.find('\n', cut) + 1;
    EXPECT_EQ(PowerLog::parse(mostlyAC.substr(0, cut)), session(utc(2026, 9, 28, 21, 21, 18), {}));
}

}  // namespace
}  // namespace orvel
