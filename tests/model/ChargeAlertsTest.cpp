/*
 * Feeds ChargeAlerts scripted battery readings and checks which notice each one produces. Short
 * step strings become snapshots through parse and reading, go into update one at a time, and the
 * notice that comes back is turned into a word by name for comparison. ChargeAlerts remembers what
 * it has already shown, so the order of the steps matters and each sequence starts with a fresh
 * object.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/ChargeAlerts.h"

namespace orvel {
namespace {

BatterySnapshot reading(std::int64_t percent, bool adapter, bool full = false) {
    BatterySnapshot s;
    s.percent = percent;
    s.externalConnected = adapter;
    s.fullyCharged = full;
    return s;
}

// A reading per step: "b19" on battery at 19 %, "a50" on the adapter, "f100" full on it,
// "h80" held at a charge limit on it, "-" no reading. What each step shows: "low", "critical",
// "charged" or "".
struct Sequence {
    const char* name;
    std::vector<std::string> steps;
    std::vector<std::string> shown;
};

// The first letter gives the power source and the rest the percentage: "b19" is 19 % off the
// adapter, "f100" is 100 % on it with fullyCharged set. "h80" yields the same snapshot as "a80",
// because being held is not part of a snapshot; the caller passes it to update separately.
std::optional<BatterySnapshot> parse(const std::string& step) {
    if (step == "-") return std::nullopt;
    const std::int64_t p = std::stoll(step.substr(1));
    return reading(p, step[0] != 'b', step[0] == 'f');
}

std::string name(const std::optional<ChargeNotice>& n) {
    if (!n) return "";
    switch (*n) {
        case ChargeNotice::low:
            return "low";
        case ChargeNotice::critical:
            return "critical";
        case ChargeNotice::charged:
            return "charged";
    }
    // Reached only by a value outside the three enumerators; "?" matches no expected word, so such
    // a value fails the comparison.
    return "?";
}

TEST(ChargeAlerts, NoticesComeOncePerCrossing) {
    // Re-arming depends on the power source. On battery after a low notice at 20, a climb to 23
    // leaves the next 20 silent and a climb to 24 lets it warn again; on the adapter 21 is already
    // enough.
    const Sequence sequences[] = {
        {"down through both levels",
         {"b22", "b21", "b20", "b19", "b6", "b5", "b4"},
         {"", "", "low", "", "", "critical", ""}},
        {"straight past both at once", {"b30", "b4", "b3"}, {"", "critical", ""}},
        {"plugged in and out again below the level",
         {"b19", "a19", "b19", "b18"},
         {"low", "", "", ""}},
        {"above the level re-arms it",
         {"b19", "a19", "a21", "b21", "b20"},
         {"low", "", "", "", "low"}},
        {"starting low on battery warns", {"b15", "b14"}, {"low", ""}},
        {"a gauge wavering at the level warns once",
         {"b21", "b20", "b21", "b20", "b21", "b22", "b20", "b21", "b20"},
         {"", "low", "", "", "", "", "", "", ""}},
        {"wavering at the critical level warns once",
         {"b6", "b5", "b6", "b5", "b7", "b5"},
         {"low", "critical", "", "", "", ""}},
        {"climbing clear of the level on battery re-arms it",
         {"b20", "b23", "b20", "b24", "b20"},
         {"low", "", "", "", "low"}},
        {"no reading changes nothing", {"b25", "-", "b20", "-", "b19"}, {"", "", "low", "", ""}},
        {"full on the adapter once",
         {"a90", "a99", "f100", "f100", "a99", "f100"},
         {"", "", "charged", "", "", ""}},
        {"already full at start says nothing", {"f100", "f100"}, {"", ""}},
        {"unplugging re-arms charged", {"f100", "b99", "a99", "f100"}, {"", "", "", "charged"}},
        {"held at the limit is charged, once until unplugged",
         {"a78", "a79", "h80", "h80", "h79", "b79", "a79", "h80"},
         {"", "", "charged", "", "", "", "", "charged"}},
        {"already held at start says nothing", {"h80", "h80"}, {"", ""}},
    };
    for (const Sequence& s : sequences) {
        ChargeAlerts alerts;
        // The step index also indexes shown, so both lists of a sequence must have the same
        // length.
        for (std::size_t i = 0; i < s.steps.size(); ++i)
            EXPECT_EQ(name(alerts.update(parse(s.steps[i]), s.steps[i][0] == 'h').show), s.shown[i])
                << s.name << ", step " << i << " (" << s.steps[i] << ")";
    }
}

// One object runs through the whole test, since withdrawal is checked across changes of power
// source: battery, adapter, battery. A missing reading then yields default actions, neither
// showing nor withdrawing.
TEST(ChargeAlerts, TheAdapterWithdrawsWarningsAndBatteryTheChargedNotice) {
    ChargeAlerts alerts;
    EXPECT_FALSE(alerts.update(reading(50, false)).withdrawWarnings);
    EXPECT_TRUE(alerts.update(reading(50, true)).withdrawWarnings);
    EXPECT_TRUE(alerts.update(reading(50, false)).withdrawCharged);
    EXPECT_EQ(alerts.update(std::nullopt), AlertActions{});
}

TEST(ChargeAlerts, LevelsComeFromTheDaemonAndStayOrdered) {
    // With levels 10 and 3, a charge of 11 is silent and 10 already warns, so reaching the level
    // counts as crossing it.
    ChargeAlerts daemon(ChargeLevels{10, 3});
    EXPECT_EQ(name(daemon.update(reading(11, false)).show), "");
    EXPECT_EQ(name(daemon.update(reading(10, false)).show), "low");
    EXPECT_EQ(name(daemon.update(reading(3, false)).show), "critical");
    // A critical level above the low one is brought down to it.
    EXPECT_EQ(ChargeAlerts(ChargeLevels{10, 30}).levels().critical, 10);
}

TEST(ChargeAlerts, TextsNameTheCharge) {
    EXPECT_EQ(noticeText(ChargeNotice::charged, 100).summary, "Заряжено");
    EXPECT_EQ(noticeText(ChargeNotice::low, 19).body, "Осталось 19%. Подключите питание.");
    // Looks just for the number, which leaves the rest of the critical wording free to change.
    EXPECT_NE(noticeText(ChargeNotice::critical, 5).body.find("5%"), std::string::npos);
}

}  // namespace
}  // namespace orvel
