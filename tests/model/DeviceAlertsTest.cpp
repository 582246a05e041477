/*
 * Checks the low-charge notices for peripheral devices and the words used to describe them. Step
 * strings become DeviceBattery values through mouse, DeviceAlerts compares them with what it
 * remembers for each device, and done flattens the returned actions into a word. The last test
 * takes the same values through the text functions, with kind and name replaced.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "model/DeviceAlerts.h"
#include "model/DeviceTexts.h"

namespace orvel {
namespace {

// One state of a mouse: "d19" on its battery at 19 %, "c19" charging; "/low" adds the
// daemon's warning (none, low, critical); "~normal" a coarse level (critical, low, normal,
// high) in place of a percentage; "d" alone tells nothing.
DeviceBattery mouse(const std::string& step) {
    DeviceBattery d;
    // The id is fixed, so successive steps count as one device and its earlier notices carry over.
    d.id = "mouse_dev_1";
    d.kind = DeviceKind::mouse;
    d.name = "MX Master 3";
    d.charging = step[0] == 'c' ? DeviceCharging::charging : DeviceCharging::discharging;
    // Ends just past the digits. For "d19/low" it stops at 3, giving 19 and the rest "/low"; for
    // "d~low" it stays at 1.
    std::size_t end = 1;
    while (end < step.size() && std::isdigit(static_cast<unsigned char>(step[end]))) ++end;
    // Skipped when there are no digits, since std::stod throws on an empty string; percent then
    // keeps its default.
    if (end > 1) d.percent = std::stod(step.substr(1, end - 1));
    // The rest is compared as a whole, so a step can carry a warning or a coarse level but not
    // both.
    const std::string rest = step.substr(end);
    if (rest == "/none") d.warning = DeviceWarning::none;
    if (rest == "/low") d.warning = DeviceWarning::low;
    if (rest == "/critical") d.warning = DeviceWarning::critical;
    if (rest == "~critical") d.level = ChargeLevel::critical;
    if (rest == "~low") d.level = ChargeLevel::low;
    if (rest == "~normal") d.level = ChargeLevel::normal;
    if (rest == "~high") d.level = ChargeLevel::high;
    return d;
}

// What a step did: "low", "critical", "withdraw" or "".
std::string done(const std::vector<DeviceAlertAction>& actions) {
    // Words are joined without a separator: a withdrawal together with a low notice would read
    // "withdrawlow" and match no expected entry.
    std::string out;
    for (const auto& a : actions) {
        if (a.withdraw) out += "withdraw";
        if (a.show) out += *a.show == DeviceNotice::critical ? "critical" : "low";
    }
    return out;
}

TEST(DeviceAlerts, OncePerCrossingOfTheLevelsAndWithdrawnOnCharging) {
    struct Sequence {
        const char* name;
        std::vector<std::string> steps;
        std::vector<std::string> shown;
    };
    // With the low level at 20, a climb to 22 keeps the notice spent and 23 re-arms it. The two
    // levels re-arm separately: after a critical notice at 4, charging to 10 clears 5 but not 20,
    // so the way down is silent at 10 and critical again at 5. A withdrawal comes only after a
    // notice was shown; a charging device that never warned produces no action.
    const Sequence sequences[] = {
        {"down through both levels",
         {"d25", "d21", "d20", "d19", "d6", "d5", "d4"},
         {"", "", "low", "", "", "critical", ""}},
        {"straight past both", {"d40", "d3", "d2"}, {"", "critical", ""}},
        {"already low when first seen", {"d12", "d11"}, {"low", ""}},
        {"a gauge wavering about the level",
         {"d21", "d20", "d21", "d20", "d22", "d20", "d23", "d20"},
         {"", "low", "", "", "", "", "", "low"}},
        {"charging withdraws; unplugged still low, it stays quiet",
         {"d19", "c19", "d19", "d18"},
         {"low", "withdraw", "", ""}},
        {"charged clear of the level, a new crossing warns again",
         {"d19", "c19", "c30", "d30", "d20"},
         {"low", "withdraw", "", "", "low"}},
        {"charged out of critical but not out of low",
         {"d4", "c4", "c10", "d10", "d5"},
         {"critical", "withdraw", "", "", "critical"}},
        // The daemon's judgement stands over the 20 % and 5 % levels.
        {"the daemon's warning",
         {"d30/none", "d28/low", "d27/low", "d12/critical", "d11/critical"},
         {"", "low", "", "critical", ""}},
        {"the daemon's warning flickers without the charge climbing",
         {"d10/low", "d10/none", "d10/low", "d14/none", "d10/low"},
         {"low", "", "", "", "low"}},
        {"a coarse level",
         {"d~normal", "d~low", "d~low", "d~critical", "c~critical", "d~normal", "d~low"},
         {"", "low", "", "critical", "withdraw", "", "low"}},
        {"a device that tells nothing", {"d", "d", "c", "d"}, {"", "", "", ""}},
    };
    for (const auto& s : sequences) {
        SCOPED_TRACE(s.name);
        ASSERT_EQ(s.steps.size(), s.shown.size());
        // A new object for each sequence, as notices already shown would otherwise silence the
        // next one.
        DeviceAlerts alerts(ChargeLevels{20, 5});
        for (std::size_t i = 0; i < s.steps.size(); ++i)
            EXPECT_EQ(done(alerts.update({mouse(s.steps[i])})), s.shown[i])
                << "step " << i << " (" << s.steps[i] << ")";
    }
}

TEST(DeviceAlerts, EachDeviceHasItsOwnCrossing) {
    DeviceAlerts alerts;
    // Starts as a copy of the mouse, so it needs its own id: the test relies on the id to keep the
    // two crossings apart.
    DeviceBattery keyboard = mouse("d50");
    keyboard.id = "keyboard_dev_2";
    keyboard.kind = DeviceKind::keyboard;
    EXPECT_EQ(done(alerts.update({mouse("d19"), keyboard})), "low");
    keyboard.percent = 19;
    const auto second = alerts.update({mouse("d18"), keyboard});
    // Stops the test if the count is wrong, because the next line reads element 0. The mouse at 18
    // has already warned at 19, so the single action must belong to the keyboard, now at 19.
    ASSERT_EQ(second.size(), 1u);
    EXPECT_EQ(second[0].id, "keyboard_dev_2");
    // The mouse goes away and comes back as low as it left: no second notice of it.
    EXPECT_TRUE(alerts.update({keyboard}).empty());
    EXPECT_TRUE(alerts.update({mouse("d17"), keyboard}).empty());
}

TEST(DeviceTexts, ADeviceInWordsAndInOnePhrase) {
    struct Case {
        const char* step;
        DeviceKind kind;
        const char* name;
        const char* title;
        const char* spoken;
        const char* lowNotice;
    };
    // The title joins kind and name and drops whichever is missing: no name leaves the kind, an
    // unknown kind leaves the name, and neither gives the general word for a device. The notice
    // body follows what is known: a percentage first, else the coarse level, else just the request
    // to charge.
    const Case cases[] = {
        {"d45", DeviceKind::mouse, "MX Master 3", "Мышь MX Master 3", "Мышь MX Master 3, заряд 45%",
         "Осталось 45%. Зарядите устройство."},
        {"c45", DeviceKind::mouse, "", "Мышь", "Мышь, заряд 45%, заряжается",
         "Осталось 45%. Зарядите устройство."},
        {"d~high", DeviceKind::headset, "WH-1000XM4", "Гарнитура WH-1000XM4",
         "Гарнитура WH-1000XM4, заряд высокий", "Уровень заряда высокий. Зарядите устройство."},
        {"d", DeviceKind::keyboard, "K380", "Клавиатура K380", "Клавиатура K380, заряд неизвестен",
         "Зарядите устройство."},
        {"d60", DeviceKind::unknown, "Pen 2", "Pen 2", "Pen 2, заряд 60%",
         "Осталось 60%. Зарядите устройство."},
        {"d60", DeviceKind::unknown, "", "Устройство", "Устройство, заряд 60%",
         "Осталось 60%. Зарядите устройство."},
    };
    for (const Case& c : cases) {
        DeviceBattery d = mouse(c.step);
        d.kind = c.kind;
        d.name = c.name;
        EXPECT_EQ(deviceTitle(d), c.title);
        EXPECT_EQ(deviceSpoken(d), c.spoken);
        // The text comes from the notice passed in, without checking it against the charge, so a
        // device at 60 % still gets the wording of a low notice.
        const ChargeNoticeText notice = deviceNoticeText(DeviceNotice::low, d);
        EXPECT_EQ(notice.summary, std::string("Низкий заряд: ") + c.title);
        EXPECT_EQ(notice.body, c.lowNotice);
    }
}

}  // namespace
}  // namespace orvel
