/*
 * Feeds short texts and captured command output to PowerSettings::parse and
 * PowerSettings::parsePreventers and checks what comes back. The first turns power settings into
 * seven fixed rows of key, title and display value; the second lists the processes that keep the
 * machine awake. Both are tested as plain functions from text to result, so each case stands
 * alone. A dash as value means that nothing usable was found for that row.
 */
#include "sources/PowerSettings.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>

namespace orvel {
namespace {

// A missing fixture reads as empty text, so the check records a failure with the path; being an
// EXPECT, it does not stop the test, and the empty text is still returned.
std::string capture(const std::string& path) {
    std::ifstream in(std::string(ORVEL_FIXTURES) + "/captures/" + path);
    std::stringstream s;
    s << in.rdbuf();
    EXPECT_FALSE(s.str().empty()) << path;
    return s.str();
}

// The seven values in their fixed order.
std::vector<std::string> values(const std::vector<PowerSetting>& rows) {
    std::vector<std::string> v;
    for (const auto& r : rows) v.push_back(r.value);
    return v;
}

// The rows do not depend on the input: with no settings at all, or only a heading, all seven still
// come back in this order, each holding the dash.
TEST(PowerSettings, SevenRowsWithKeysAndTitlesInOrder) {
    const std::vector<PowerSetting> expected = {
        {"lowpowermode", "Режим энергосбережения", "—"},
        {"displaysleep", "Сон дисплея", "—"},
        {"sleep", "Сон системы", "—"},
        {"disksleep", "Сон дисков", "—"},
        {"powernap", "Power Nap", "—"},
        {"tcpkeepalive", "Сеть во сне", "—"},
        {"hibernatemode", "Режим гибернации", "—"},
    };
    EXPECT_EQ(PowerSettings::parse(""), expected);
    EXPECT_EQ(PowerSettings::parse("Currently in use:\n"), expected);
}

TEST(PowerSettings, RealOutputs) {
    using V = std::vector<std::string>;
    EXPECT_EQ(values(PowerSettings::parse(capture("pmset-g/macos26.txt"))),
              (V{"Выкл", "Никогда", "Никогда", "—", "Вкл", "Вкл", "3"}));
    EXPECT_EQ(values(PowerSettings::parse(capture("pmset-g/rmbp2012-ac.txt"))),
              (V{"—", "10 мин", "Никогда", "10 мин", "—", "—", "3"}));
    EXPECT_EQ(values(PowerSettings::parse(capture("pmset-g/rmbp2012-battery.txt"))),
              (V{"—", "2 мин", "10 мин", "10 мин", "—", "—", "3"}));
}

// Switch rows look at the first character alone: 1 is on, so "10" is on and "on" is off. Minute
// rows take the leading digits, so "15min" gives 15; 0 reads as never, and a missing or
// overflowing number gives the dash.
TEST(PowerSettings, ValueRules) {
    // Spaces separate key and value, and a tab does not. That tells the last two cases apart: a
    // tab after the key is a value that trims to an empty string, while spaces alone leave no
    // value and the dash stays.
    const struct {
        const char* what;
        std::string output;
        // Index into the fixed order, from 0 for lowpowermode to 6 for hibernatemode; powermode
        // has no row of its own and can only fill row 0.
        std::size_t row;
        std::string value;
    } cases[] = {
        {"powermode stands in for lowpowermode", " powermode 1\n", 0, "Вкл"},
        {"powermode 2 is off", " powermode 2\n", 0, "Выкл"},
        {"lowpowermode wins over powermode", " powermode 1\n lowpowermode 0\n", 0, "Выкл"},
        {"switch reads the first character", " powernap 10\n", 4, "Вкл"},
        {"switch off for anything else", " tcpkeepalive on\n", 5, "Выкл"},
        {"zero minutes", " displaysleep 0\n", 1, "Никогда"},
        {"ten minutes", " displaysleep 10\n", 1, "10 мин"},
        {"leading zeros", " displaysleep 007\n", 1, "7 мин"},
        {"remark after the number", " sleep 1 (sleep prevented by sharingd, coreaudiod)\n", 2,
         "1 мин"},
        {"number glued to text", " sleep 15min\n", 2, "15 мин"},
        {"starts with a letter", " sleep never\n", 2, "—"},
        {"negative", " disksleep -1\n", 3, "—"},
        {"too many digits", " disksleep 99999999999999999999\n", 3, "—"},
        {"hibernatemode unchanged", " hibernatemode 3\n", 6, "3"},
        {"hibernatemode keeps inner spaces", " hibernatemode   25 (custom)  \t\n", 6,
         "25 (custom)"},
        {"key with other capitals", " Sleep 5\n", 2, "—"},
        {"many spaces read as one", " sleep                5\n", 2, "5 мин"},
        {"tab only separator ignored", " sleep\t5\n", 2, "—"},
        {"leading tab makes another key", "\tsleep 5\n", 2, "—"},
        {"later line replaces", " sleep 5\n sleep 20\n", 2, "20 мин"},
        {"key with an empty value", " hibernatemode \t \n", 6, ""},
        {"key with nothing after it", " hibernatemode \n", 6, "—"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto rows = PowerSettings::parse(c.output);
        // Stops the test before a short result could be indexed out of range.
        ASSERT_EQ(rows.size(), 7u);
        EXPECT_EQ(rows[c.row].value, c.value);
    }
}

TEST(PowerSettings, SleepPreventersFromRealAssertions) {
    EXPECT_EQ(PowerSettings::parsePreventers(capture("pmset-assertions/caffeinate-2025.txt")),
              (std::vector<std::string>{"caffeinate", "powerd"}));
}

// A line yields a name only if it has a pid and a sleep-preventing type, which rules out summary
// and details lines. The name runs from the first opening parenthesis with content to the next
// closing one, so "pid 5() (coreaudiod)" gives coreaudiod, and without a closing one there is no
// name. Extra opening parentheses are trimmed at the start of a name but kept inside it.
TEST(PowerSettings, SleepPreventerLines) {
    const struct {
        const char* what;
        std::string output;
        std::vector<std::string> names;
    } cases[] = {
        {"per-process line",
         "   pid 119(powerd): [0x0001b7690001838b] 01:09:14 PreventUserIdleSystemSleep named: "
         "\"x\"\n",
         {"powerd"}},
        {"summary lines yield nothing",
         "   PreventUserIdleSystemSleep     1\n   PreventSystemSleep 0\n",
         {}},
        {"PreventSystemSleep without pid", "   PreventSystemSleep (held by someone)   1\n", {}},
        {"PreventSystemSleep with pid",
         "   pid 7(backupd): [0x1] 00:00:01 PreventSystemSleep named: \"b\"\n",
         {"backupd"}},
        {"same process twice, order of first appearance",
         "pid 5(b): PreventUserIdleDisplaySleep\npid 6(a): PreventUserIdleSystemSleep\npid 5(b): "
         "PreventSystemSleep\n",
         {"b", "a"}},
        {"other assertion types ignored",
         "   pid 145(WindowServer): [0x1] 00:00:00 UserIsActive named: \"x\"\n",
         {}},
        {"type names are case-sensitive", "pid 5(b): preventuseridlesystemsleep\n", {}},
        {"empty parentheses are passed over",
         "pid 5() (coreaudiod): PreventUserIdleSystemSleep\n",
         {"coreaudiod"}},
        {"name with spaces and a nested open",
         "pid 5(Google Chrome ((Helper): PreventUserIdleSystemSleep\n",
         {"Google Chrome ((Helper"}},
        {"nested opener trimmed at the start",
         "pid 5((daemon): PreventUserIdleSystemSleep\n",
         {"daemon"}},
        {"no closing parenthesis", "pid 5(daemon: PreventUserIdleSystemSleep\n", {}},
        {"details line mentioning a type",
         "        Details: caffeinate PreventUserIdleSystemSleep for 1600 secs\n",
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(PowerSettings::parsePreventers(c.output), c.names);
    }
}

}  // namespace
}  // namespace orvel
