// The summary above the cards: its four tiles, the charge and what the report prints of it.

#include "cards/Summary.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "../support/TestModel.h"
#include "model/Fmt.h"

namespace orvel::cards {
namespace {

using orvel::testing::discharging;
using orvel::testing::TestModel;

// Each case edits a fresh discharging() snapshot and compares the whole array, so the order of the
// tiles is checked along with their text. External power decides the captions of the first two
// tiles.
TEST(Summary, MetricTiles) {
    using Tiles = std::array<MetricTile, 4>;
    struct Case {
        const char* name;
        std::function<void(BatterySnapshot&)> change;
        Tiles expected;
    };
    const std::vector<Case> cases = {
        {"on battery with the system estimate",
         [](BatterySnapshot& s) { s.timeToEmpty = 90; },
         {{{"Осталось", "1 ч 30 мин"},
           {"Расход сейчас", "9.0 Вт"},
           {"Здоровье батареи", "90.0%"},
           {"Температура", "31.5 °C"}}}},
        // 3000 mAh at 12 V is 36 Wh, at 8 W four and a half hours.
        {"on battery without the estimate: by power",
         [](BatterySnapshot& s) { s.batteryPower = 8; },
         {{{"Осталось", "4 ч 30 мин"},
           {"Расход сейчас", "8.0 Вт"},
           {"Здоровье батареи", "90.0%"},
           {"Температура", "31.5 °C"}}}},
        {"on battery, no estimate and no draw",
         [](BatterySnapshot& s) { s.batteryPower = 0; },
         {{{"Осталось", "—"},
           {"Расход сейчас", "0.0 Вт"},
           {"Здоровье батареи", "90.0%"},
           {"Температура", "31.5 °C"}}}},
        {"on the adapter, fully charged",
         [](BatterySnapshot& s) {
             s.externalConnected = true;
             // Being full outranks the 30 minutes set below: the tile shows the word for charged,
             // not a time. The load of 14.26 is rounded to one decimal, 14.3.
             s.fullyCharged = true;
             s.systemLoad = 14.26;
             s.timeToFull = 30;
         },
         {{{"До полной зарядки", "Заряжен"},
           {"Потребление системы", "14.3 Вт"},
           {"Здоровье батареи", "90.0%"},
           {"Температура", "31.5 °C"}}}},
        {"charging",
         [](BatterySnapshot& s) {
             s.externalConnected = true;
             s.isCharging = true;
             // The expected text comes from the formatter itself, so this case checks that the
             // tile passes the 75 minutes on, while the literal times elsewhere check the wording.
             s.timeToFull = 75;
         },
         {{{"До полной зарядки", Fmt::minutes(75)},
           {"Потребление системы", "9.0 Вт"},
           {"Здоровье батареи", "90.0%"},
           {"Температура", "31.5 °C"}}}},
        {"on the adapter, neither charging nor full",
         [](BatterySnapshot& s) {
             s.externalConnected = true;
             // An estimate without charging must not be shown: the same 75 minutes give a dash
             // here.
             s.timeToFull = 75;
         },
         {{{"До полной зарядки", "—"},
           {"Потребление системы", "9.0 Вт"},
           {"Здоровье батареи", "90.0%"},
           {"Температура", "31.5 °C"}}}},
        {"no design capacity, no temperature",
         [](BatterySnapshot& s) {
             // No share can be worked out of a capacity of zero, so health becomes a dash.
             s.designCapacity = 0;
             // Without a temperature the fourth tile shows the cycle count instead, so there are
             // still four tiles.
             s.temperature.reset();
             // One minute short of an hour, so the text has no hour part.
             s.timeToEmpty = 59;
         },
         {{{"Осталось", "59 мин"},
           {"Расход сейчас", "9.0 Вт"},
           {"Здоровье батареи", "—"},
           {"Циклы зарядки", "321"}}}},
    };
    for (const Case& c : cases) {
        BatterySnapshot s = discharging();
        // Calling an empty std::function throws, so the check lets a case leave the snapshot
        // unchanged.
        if (c.change) c.change(s);
        TestModel m(s);
        EXPECT_EQ(metricTiles(*m), c.expected) << c.name;
    }
}

// The charge as a figure and as a bar coloured by its level, and the report's lines.
TEST(Summary, ChargeAndReport) {
    struct Case {
        std::int64_t percent;
        const char* charge;
        double fraction;
        Tint tint;
    };
    // The bar's fraction is the percentage over 100, 57 giving 0.57. The low charge of 9 is red,
    // the other two are green.
    for (const Case& c : {Case{9, "9%", 0.09, Tint::Red}, Case{57, "57%", 0.57, Tint::Green},
                          Case{100, "100%", 1.0, Tint::Green}}) {
        BatterySnapshot s = discharging();
        s.percent = c.percent;
        TestModel m(s);
        const SummaryContent summary = summaryContent(*m);
        EXPECT_EQ(summary.charge, c.charge);
        EXPECT_DOUBLE_EQ(summary.chargeBar.fraction, c.fraction) << c.percent;
        EXPECT_EQ(summary.chargeBar.color, c.tint) << c.percent;
    }
    BatterySnapshot s = discharging();
    s.timeToEmpty = 90;
    TestModel m(s);
    // The whole text is compared: the power state on a line of its own, then each tile as caption,
    // tab and value, with a newline after the last one too. The 90 minutes appear as in the first
    // tile case.
    EXPECT_EQ(formatSummary(summaryContent(*m)),
              "Работа от аккумулятора\n"
              "Осталось\t1 ч 30 мин\n"
              "Расход сейчас\t9.0 Вт\n"
              "Здоровье батареи\t90.0%\n"
              "Температура\t31.5 °C\n");
}

}  // namespace
}  // namespace orvel::cards
