/*
 * Pins the texts, tints, bar fractions and row order that the card content functions build from a
 * battery model, and the table that places the cards on each dashboard. Card tests start from a
 * reading made by the helpers below, change the fields under test, wrap it in a TestModel and
 * compare the returned content. That content reflects the model at the moment of the call, so
 * after setting snap, history, session or another field the function has to be called again. Rules
 * for colours, bar clamping and axis labels are checked directly, without a model. Expected
 * strings are compared exactly, down to a non-breaking space before a percent sign, and an unknown
 * figure is expected as a dash.
 */
#include "cards/CardTable.h"
#include "cards/Content.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "../support/TestModel.h"
#include "model/Fmt.h"

namespace orvel::cards {
namespace {

using orvel::testing::TestModel;

// NaN compares false with every number, itself included, so a case that uses it shows where a
// chain of threshold or sign tests ends up when none of them holds.
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Reduces rows to their titles, so one comparison checks which rows exist, how many there are and
// their order, without fixing the values.
std::vector<std::string> titles(const std::vector<RowContent>& rows) {
    std::vector<std::string> out;
    for (const auto& r : rows) out.push_back(r.title);
    return out;
}

// Returns a reference into the vector passed in. Calls that pass the rows of a temporary content
// are valid because they use the result within the same full expression; keeping the reference
// longer would leave it dangling. Among duplicate titles the first one wins.
const RowContent& rowTitled(const std::vector<RowContent>& rows, const std::string& title) {
    for (const auto& r : rows)
        if (r.title == title) return r;
    // Throwing ends the test with the missing title in the message. A default row would instead
    // show up as a puzzling difference in a value.
    throw std::runtime_error("no row " + title);
}

// The shared discharging reading with the charge, voltage and draw these cards name, and
// neither cycles nor a temperature.
BatterySnapshot onBattery() {
    // The remaining fields keep the shared reading's values, and some tests rely on them:
    // HealthCard.RowsAndBadge expects its design capacity of 5000 and maximum of 4500 mAh.
    // Changing the shared reading therefore changes expectations here.
    BatterySnapshot s = testing::discharging();
    s.percent = 70;
    s.voltage = 12.5;
    s.remainingCapacity = 4210;
    s.batteryPower = 7.25;
    s.systemLoad = 9.1;
    s.cycleCount.reset();
    s.temperature.reset();
    return s;
}

// Negative battery power means energy flowing into the battery. The charging and full flags are
// left as the shared reading has them, so tests that depend on these set them themselves.
BatterySnapshot onAdapter() {
    BatterySnapshot s = onBattery();
    s.externalConnected = true;
    s.batteryPower = -12;
    return s;
}

// Spaces the samples ten seconds apart with the newest last, ten seconds before end: three values
// land at -30, -20 and -10 seconds. Passing the model's own now() keeps them inside the 30-minute
// window the cards average over.
std::vector<PowerSample> samples(Date end, std::initializer_list<double> watts) {
    std::vector<PowerSample> out;
    double offset = -10.0 * static_cast<double>(watts.size());
    for (double w : watts) {
        out.push_back(PowerSample{addSeconds(end, offset), w, 50});
        offset += 10;
    }
    return out;
}

TEST(ColorRules, LevelAndHealthThresholds) {
    struct Level {
        std::int64_t percent;
        Tint tint;
    };
    // Each boundary is taken from both sides: 15 is the last red and 16 the first orange, 35 the
    // last orange and 36 the first green. A negative percent falls into red as well.
    for (const Level c : {Level{-5, Tint::Red}, Level{15, Tint::Red}, Level{16, Tint::Orange},
                          Level{35, Tint::Orange}, Level{36, Tint::Green}, Level{100, Tint::Green}})
        EXPECT_EQ(levelColor(c.percent), c.tint) << c.percent;

    struct Health {
        double percent;
        Tint tint;
    };
    // Here the bounds belong to the better band, so exactly 80 is green and exactly 60 orange,
    // while 79.99 and 59.99 drop a band. NaN has to come out red, which a chain of >= tests gives
    // by failing every one of them.
    for (const Health c :
         {Health{80, Tint::Green}, Health{79.99, Tint::Orange}, Health{60, Tint::Orange},
          Health{59.99, Tint::Red}, Health{kNaN, Tint::Red}})
        EXPECT_EQ(healthColor(c.percent), c.tint) << c.percent;
}

TEST(ColorRules, BarFractionIsClampedToTheTrack) {
    struct Case {
        double fraction, drawn;
    };
    // NaN has to become 0, which std::clamp alone would not do: both of its comparisons fail and
    // it hands the NaN back. The all-zero apps test further down relies on this, since its bars
    // carry a NaN fraction.
    for (const Case c : {Case{-1, 0}, Case{kNaN, 0}, Case{0, 0}, Case{0.5, 0.5}, Case{1, 1},
                         Case{1.7, 1}, Case{std::numeric_limits<double>::infinity(), 1}})
        EXPECT_EQ(clampedFraction(c.fraction), c.drawn) << c.fraction;
}

TEST(LiveCard, PowerTitleFollowsTheSignAndNeverShowsAMinus) {
    struct Case {
        double power;
        std::string title, value;
    };
    // The sign moves into the title, so -7.25 and 7.25 share one value text. The NaN case leaves
    // its expected value empty, which skips the value comparison but still checks the title and
    // the missing minus.
    for (const Case& c :
         {Case{7.25, "Мощность разряда", Fmt::watts(7.25)},
          Case{-7.25, "Мощность зарядки", Fmt::watts(7.25)},
          Case{0, "Мощность в простое", "0.0 Вт"}, Case{kNaN, "Мощность в простое", ""}}) {
        BatterySnapshot s = onBattery();
        s.batteryPower = c.power;
        TestModel m(s);
        const auto content = liveCardContent(*m);
        EXPECT_EQ(content.rows.at(0).title, c.title) << c.power;
        if (!c.value.empty()) {
            EXPECT_EQ(content.rows.at(0).value, c.value) << c.power;
        }
        // This looks for the ASCII hyphen-minus. The dash used for an unknown figure is a
        // different character and would not trip it.
        EXPECT_EQ(content.rows.at(0).value.find('-'), std::string::npos) << c.power;
    }
}

// Without a voltage (0: unknown) no energy or power figure can be formed: each shows "—"
// rather than a zero that reads as a fact.
TEST(Cards, AnUnknownVoltageShowsNoEnergyFigures) {
    // Zero power together with a current of -0.8 A is the telling mix: charge is plainly flowing,
    // so the zero comes from the missing voltage and must not be printed as a measured 0.0.
    BatterySnapshot s = onBattery();
    s.voltage = 0;
    s.batteryPower = 0;
    s.amperage = -0.8;
    TestModel discharging(s);
    const auto live = liveCardContent(*discharging);
    EXPECT_EQ(live.voltage, (BigStatContent{"Напряжение", "—", "", Tint::Primary}));
    // The charge in mAh needs no voltage and stays. Just the energy half of the text turns into a
    // dash, and the capacity row on the health card follows the same pattern.
    EXPECT_EQ(rowTitled(live.rows, "Остаток заряда").value, "4210 мА·ч · —");
    EXPECT_EQ(live.rows.at(0).value, "—");
    EXPECT_EQ(healthCardContent(*discharging).capacityRows[0].value, "5000 мА·ч · —");
    BatterySnapshot measured = s;  // the controller's power without a voltage
    measured.batteryPower = 7.25;
    // A power figure that was measured does not need a voltage to be shown. The temporary
    // TestModel lives until the end of this full expression, so the model is still there while the
    // content is built.
    EXPECT_EQ(rowTitled(liveCardContent(*TestModel(measured)).rows, "Мощность разряда").value,
              Fmt::watts(7.25));
    // Runtime by power divides the stored energy by the draw. The draw is known here, but the
    // energy cannot be formed without a voltage, so there is no result at all.
    EXPECT_EQ(TestModel(measured)->remainingByPower(), std::nullopt);

    // On external power the runtime card switches to its what-if rows, all of which start from
    // stored energy. An energy of zero would claim a runtime of zero, so each of them has to show
    // a dash.
    s.externalConnected = s.isCharging = true;
    TestModel charging(s);
    const auto runtime = runtimeCardContent(*charging);
    for (const char* title :
         {"Энергии запасено", "Хватит при расходе 8 Вт", "Хватит при расходе 20 Вт"})
        EXPECT_EQ(rowTitled(runtime.rows, title).value, "—") << title;
}

TEST(LiveCard, CurrentColourFollowsItsSign) {
    struct Case {
        double amperage;
        std::string text;
        Tint tint;
    };
    // Negative is current leaving the battery and orange, positive is charging and green. Zero and
    // NaN both take the neutral tint, since neither is below or above zero.
    for (const Case& c : {Case{-0.5, "-0.50", Tint::Orange}, Case{0, "0.00", Tint::Primary},
                          Case{1.234, "1.23", Tint::Green}, Case{kNaN, "", Tint::Primary}}) {
        BatterySnapshot s = onBattery();
        s.amperage = c.amperage;
        TestModel m(s);
        const auto content = liveCardContent(*m);
        EXPECT_EQ(content.current.color, c.tint) << c.amperage;
        if (!c.text.empty()) {
            EXPECT_EQ(content.current.value, c.text);
        }
        // The unit stays even for NaN, because the reading did carry a current. An absent current
        // loses its unit too, as the next test pins.
        EXPECT_EQ(content.current.unit, "А");
    }
}

// A current the machine does not give is unknown, as every other figure: a dash, not 0.00 А.
TEST(LiveCard, AnAbsentCurrentIsADash) {
    BatterySnapshot s = onBattery();
    s.amperage = std::nullopt;
    TestModel m(s);
    EXPECT_EQ(liveCardContent(*m).current, (BigStatContent{"Ток", "—", "", Tint::Primary}));
}

TEST(LiveCard, RowsUnderTheDivider) {
    BatterySnapshot s = onBattery();
    TestModel m(s);
    auto content = liveCardContent(*m);
    // There are four rows because onBattery() clears the temperature, and that row is left out
    // when there is no reading. The average row differs: it stays in place and shows a dash.
    EXPECT_EQ(titles(content.rows),
              (std::vector<std::string>{"Мощность разряда", "Потребление системы",
                                        "Средняя за 30 мин", "Остаток заряда"}));
    EXPECT_EQ(content.voltage, (BigStatContent{"Напряжение", "12.50", "В", Tint::Primary}));
    EXPECT_EQ(rowTitled(content.rows, "Средняя за 30 мин").value, "—");
    // 4210 mAh at 12.5 V is 4.21 × 12.5 = 52.625 Wh, printed with one decimal as 52.6.
    EXPECT_EQ(rowTitled(content.rows, "Остаток заряда").value, "4210 мА·ч · 52.6 Вт·ч");

    s.temperature = 31.26;
    // The same model is updated in place, and the content is built again below because the earlier
    // object does not follow the model.
    m->snap.set(s);
    m->history.set(samples(m.now(), {5, 6, 7}));
    content = liveCardContent(*m);
    // An assertion that stops the test, because back() on a shorter list would compare the wrong
    // row, or be undefined on an empty one.
    ASSERT_EQ(content.rows.size(), 5u);
    EXPECT_EQ(content.rows.back(),
              (RowContent{"Температура", "31.3 °C", std::nullopt, Tint::Primary}));
    // Three samples are enough for an average: (5 + 6 + 7) / 3 = 6.0.
    // PowerChartCard.PlaceholderUntilTwoSamples shows that two are not.
    EXPECT_EQ(rowTitled(content.rows, "Средняя за 30 мин").value, "6.0 Вт");
}

TEST(PowerSourceCard, AdapterGroupOnlyOnExternalPower) {
    BatterySnapshot s = onBattery();
    // Adapter fields a reading happens to carry stay hidden on battery.
    s.adapterName = "Brick";
    s.adapterWatts = 96;
    TestModel m(s);
    EXPECT_EQ(titles(powerSourceCardContent(*m).rows),
              (std::vector<std::string>{"Источник", "Зарядка"}));
    EXPECT_EQ(powerSourceCardContent(*m).rows[0].value, "Аккумулятор");

    // Starting from a fresh reading drops the name and wattage set above, so the adapter is
    // connected but undescribed. Its name and power rows then show dashes, while the voltage and
    // current rows are missing altogether.
    s = onAdapter();
    m->snap.set(s);
    auto rows = powerSourceCardContent(*m).rows;
    EXPECT_EQ(titles(rows), (std::vector<std::string>{"Источник", "Зарядка", "Адаптер",
                                                      "Мощность адаптера", "Входная мощность"}));
    EXPECT_EQ(rows[0].value, "Адаптер питания");
    EXPECT_EQ(rows[2].value, "—");
    EXPECT_EQ(rows[3].value, "—");

    s.adapterName = "96W USB-C";
    s.adapterWatts = 96;
    s.adapterVoltage = 20.04;
    s.adapterCurrent = 4.7;
    s.systemPowerIn = 31.44;
    m->snap.set(s);
    // With voltage and current known, their two rows slip in ahead of the input power, which moves
    // from index 4 to index 6. Code that finds these rows by position has to allow for that.
    rows = powerSourceCardContent(*m).rows;
    EXPECT_EQ(titles(rows), (std::vector<std::string>{"Источник", "Зарядка", "Адаптер",
                                                      "Мощность адаптера", "Напряжение адаптера",
                                                      "Ток адаптера", "Входная мощность"}));
    EXPECT_EQ(rows[2].value, "96W USB-C");
    EXPECT_EQ(rows[3].value, "96 Вт");
    // The inputs have more or fewer digits than the texts on purpose: 20.04 V prints as 20.0, 4.7
    // A as 4.70 and 31.44 W as 31.4.
    EXPECT_EQ(rows[4].value, "20.0 В");
    EXPECT_EQ(rows[5].value, "4.70 А");
    EXPECT_EQ(rows[6].value, "31.4 Вт");
}

TEST(PowerSourceCard, ChargingState) {
    struct Case {
        bool charging, full;
        std::string text;
    };
    // All four combinations are listed because the flags can overlap. Charging is tested first, so
    // a battery that reports both full and charging still reads as charging.
    for (const Case& c : {Case{true, true, "Идёт"}, Case{true, false, "Идёт"},
                          Case{false, true, "Завершена"}, Case{false, false, "Нет"}}) {
        BatterySnapshot s = onAdapter();
        s.isCharging = c.charging;
        s.fullyCharged = c.full;
        TestModel m(s);
        EXPECT_EQ(rowTitled(powerSourceCardContent(*m).rows, "Зарядка").value, c.text);
    }
}

// Not knowing is "—", never "Никто"; a long list shows its first names and counts the rest.
TEST(PowerSourceCard, Preventers) {
    // Six names are shown out of ten thousand, so the text counts 10000 - 6 = 9994 more. The size
    // also shows that the text does not grow with the list.
    std::vector<std::string> many;
    for (int i = 0; i < 10000; ++i) many.push_back("app" + std::to_string(i));
    struct Case {
        const char* what;
        // The outer optional separates "not told" from "told, and the list is empty". Collapsing
        // the two would turn an unknown into the claim that nothing keeps the machine awake.
        std::optional<std::vector<std::string>> names;
        std::optional<std::string> nobody, list;
    } cases[] = {
        {"the system did not say", std::nullopt, "—", std::nullopt},
        {"nobody", std::vector<std::string>{}, "Никто", std::nullopt},
        {"two", std::vector<std::string>{"A", "B"}, std::nullopt, "A · B"},
        {"ten thousand", many, std::nullopt, "app0 · app1 · app2 · app3 · app4 · app5 и ещё 9994"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TestModel m(onBattery());
        m->preventers.set(c.names);
        const auto content = powerSourceCardContent(*m);
        // The nobody row and the joined text exclude each other: in each case exactly one of them
        // is expected.
        EXPECT_EQ(content.nobodyRow.has_value(), c.nobody.has_value());
        if (c.nobody) {
            EXPECT_EQ(content.nobodyRow,
                      (RowContent{"Не дают уснуть", *c.nobody, std::nullopt, Tint::Primary}));
        }
        EXPECT_EQ(content.preventersText, c.list);
        EXPECT_EQ(content.preventersHeading, "Не дают Mac уснуть");
    }
}

TEST(RuntimeCard, OnBatteryWithAndWithoutASession) {
    BatterySnapshot s = onBattery();
    // Minutes, as the system gives them: 250 becomes 4 h 10 min in the last row. It is a separate
    // source from the runtime computed out of the power draw in the row before it.
    s.timeToEmpty = 250;
    TestModel m(s);
    const std::vector<std::string> expectedTitles = {
        "Отключён от сети",     "Прошло всего",          "Активная работа",
        "Сон · время и расход", "Израсходовано",         "Расход при работе",
        "На полном заряде",     "По нагрузке за 30 мин", "По оценке macOS"};

    auto content = runtimeCardContent(*m);
    ASSERT_TRUE(content.onBattery);
    EXPECT_EQ(titles(content.rows), expectedTitles);
    EXPECT_EQ(content.dividerAfter, 5u);
    EXPECT_FALSE(content.note);
    // These seven rows come from the session, which has not been set yet. The titles remain, so
    // the card keeps its shape while the values are dashes.
    for (int i : {0, 1, 2, 3, 4, 5, 6})
        EXPECT_EQ(content.rows[i].value, "—") << content.rows[i].title;
    EXPECT_FALSE(content.rows[0].hint);
    // Without a session the runtime still comes from the present power draw.
    EXPECT_EQ(content.rows[7].value, Fmt::duration(s.remainingWh() / 7.25 * 3600));
    EXPECT_EQ(content.rows[8].value, "4 ч 10 мин");
    EXPECT_EQ(content.rows[2].valueColor, Tint::Accent);
    EXPECT_EQ(content.rows[6].valueColor, Tint::Green);

    // Unplugged at 80 %, now 70 %, three hours ago, one of them asleep with a 2-point drop.
    const Date unplugged = addSeconds(m.now(), -3 * 3600);
    // The fields are the time of unplugging, the charge at that time, the seconds asleep and the
    // points lost asleep. Three hours less one asleep leaves two active hours, and 80 - 70 gives
    // 10 % used.
    m->session.set(BatterySession{unplugged, 80, 3600, 2});
    content = runtimeCardContent(*m);
    EXPECT_EQ(content.rows[0].value, Fmt::time(unplugged));
    EXPECT_EQ(content.rows[0].hint, "заряд был 80%");
    EXPECT_EQ(content.rows[1].value, "3 ч");
    EXPECT_EQ(content.rows[2].value, "2 ч");
    EXPECT_EQ(content.rows[3].value, "1 ч · 2%");
    EXPECT_EQ(content.rows[4].value, "10%");
    // Sleep is taken out of both sides: (10 - 2) points over 2 active hours is 4.0 % an hour. The
    // next row extends that rate to a full battery, 100 / 4 = 25 hours.
    EXPECT_EQ(content.rows[5].value, "4.0 %/ч");
    EXPECT_EQ(content.rows[6].value, "25 ч");

    // A session can lack its starting charge. The clock rows still work from the time alone, but
    // the hint and the charge used need that charge and fall away.
    m->session.set(BatterySession{unplugged, std::nullopt, 0, 0});
    content = runtimeCardContent(*m);
    EXPECT_EQ(content.rows[0].value, Fmt::time(unplugged));
    EXPECT_FALSE(content.rows[0].hint);
    EXPECT_EQ(content.rows[4].value, "—");
}

TEST(RuntimeCard, OnExternalPower) {
    struct Case {
        bool charging, full;
        std::optional<std::int64_t> toFull;
        std::string text;
    };
    // The time to full counts just while charging: the last case has 30 minutes in the reading but
    // is not charging, so it shows a dash. A full battery gets its own word without needing a
    // time.
    for (const Case& c :
         {Case{true, false, 95, "1 ч 35 мин"}, Case{true, false, std::nullopt, "—"},
          Case{false, true, std::nullopt, "Заряжен"}, Case{false, false, 30, "—"}}) {
        BatterySnapshot s = onAdapter();
        s.isCharging = c.charging;
        s.fullyCharged = c.full;
        s.timeToFull = c.toFull;
        TestModel m(s);
        const auto content = runtimeCardContent(*m);
        EXPECT_FALSE(content.onBattery);
        EXPECT_EQ(rowTitled(content.rows, "До полной зарядки").value, c.text);
    }
}

TEST(RuntimeCard, WhatIfRuntimesFromStoredEnergy) {
    BatterySnapshot s = onAdapter();
    // Round figures make the runtimes easy to follow: 10 V × 4 Ah = 40 Wh, which lasts 5 hours at
    // 8 W and 2 hours at 20 W.
    s.voltage = 10;
    s.remainingCapacity = 4000;  // 40 Wh
    TestModel m(s);
    const auto content = runtimeCardContent(*m);
    EXPECT_EQ(titles(content.rows),
              (std::vector<std::string>{"До полной зарядки", "Энергии запасено",
                                        "Хватит при расходе 8 Вт", "Хватит при расходе 20 Вт"}));
    EXPECT_EQ(content.rows[1].value, "40.0 Вт·ч");
    EXPECT_EQ(content.rows[2],
              (RowContent{"Хватит при расходе 8 Вт", "5 ч", "лёгкая нагрузка", Tint::Primary}));
    EXPECT_EQ(content.rows[3],
              (RowContent{"Хватит при расходе 20 Вт", "2 ч", "высокая нагрузка", Tint::Primary}));
    EXPECT_EQ(content.note, "Статистика сеанса появится после отключения от сети.");
    // No row has an index equal to the row count, so on external power the divider is not placed
    // between rows. On battery the same field holds 5.
    EXPECT_EQ(content.dividerAfter, content.rows.size());
}

TEST(HealthCard, HeaderColourUsesTheUnroundedValue) {
    struct Case {
        std::int64_t nominal;
        std::string text;
        Tint tint;
    };
    // 7996 of 10000 is 79.96 %, which prints as 80.0% yet stays orange, and 5999 prints as 60.0%
    // yet stays red. Choosing the tint from the printed text would put both a band too high. The
    // last case shows that health is capped at 100 % when the battery exceeds its design.
    for (const Case& c : {Case{7996, "80.0%", Tint::Orange}, Case{8000, "80.0%", Tint::Green},
                          Case{5999, "60.0%", Tint::Red}, Case{12000, "100.0%", Tint::Green}}) {
        BatterySnapshot s = onBattery();
        s.designCapacity = 10000;
        s.nominalCapacity = c.nominal;
        TestModel m(s);
        const auto content = healthCardContent(*m);
        EXPECT_EQ(content.healthText, c.text) << c.nominal;
        EXPECT_EQ(content.healthTint, c.tint) << c.nominal;
        EXPECT_EQ(content.healthBar.color, c.tint);
        EXPECT_EQ(content.healthBar.height, 8);
    }
}

TEST(HealthCard, NoDesignCapacityStatesNoHealthAndNoWear) {
    BatterySnapshot s = onBattery();
    s.designCapacity = 0;  // unknown, or an impossible figure the reader dropped
    // A cycle count is given so that the dash for wear can come just from the missing design
    // capacity and not from a missing count.
    s.cycleCount = 187;
    TestModel m(s);
    const auto content = healthCardContent(*m);
    EXPECT_EQ(content.healthText, "—");
    // Neutral rather than red: without a design capacity there is no health to judge, and a red
    // tint would report a worn battery.
    EXPECT_EQ(content.healthTint, Tint::Secondary);
    EXPECT_EQ(content.healthBar.fraction, 0);
    EXPECT_EQ(rowTitled(content.capacityRows, "Износ на цикл").value, "—");
}

TEST(HealthCard, CapacityRowsAndWear) {
    struct Case {
        std::int64_t design, nominal, cycles, designCycles;
        std::string lost, wear, cycleText;
        double share;
    };
    // Wear is the lost share divided by the cycles: 500 of 5000 mAh is 10 %, and 10 / 212 gives
    // 0.047 %. With zero cycles there is nothing to divide by, hence the dash. Design cycles of 0
    // or -4 act as a divisor of 1 in the bar's share, giving 5 and 3, while the text still prints
    // the figure as read.
    for (const Case& c : {
             Case{5000, 4500, 212, 1000, "500 мА·ч", "0.047%", "212 из 1000", 0.212},
             // A battery above its design capacity has lost nothing and wears 0 per cycle.
             Case{5000, 5200, 10, 1000, "0 мА·ч", "0.000%", "10 из 1000", 0.01},
             Case{5000, 4500, 0, 1000, "500 мА·ч", "—", "0 из 1000", 0},
             Case{5000, 4500, 5, 0, "500 мА·ч", "2.000%", "5 из 0", 5},
             Case{5000, 4500, 3, -4, "500 мА·ч", "3.333%", "3 из -4", 3},
         }) {
        BatterySnapshot s = onBattery();
        s.designCapacity = c.design;
        s.nominalCapacity = c.nominal;
        s.cycleCount = c.cycles;
        s.designCycles = c.designCycles;
        TestModel m(s);
        const auto content = healthCardContent(*m);
        EXPECT_EQ(rowTitled(content.capacityRows, "Потеряно ёмкости").value, c.lost) << c.nominal;
        EXPECT_EQ(rowTitled(content.capacityRows, "Износ на цикл").value, c.wear) << c.cycles;
        EXPECT_EQ(content.cycles.value, c.cycleText);
        // The share is kept as computed and may exceed 1. Limiting it to the track is the job of
        // clampedFraction.
        EXPECT_DOUBLE_EQ(content.cycleBar.fraction, c.share);
        EXPECT_EQ(content.cycleBar.color, Tint::Blue);
        EXPECT_EQ(content.cycleBar.height, 6);
    }
}

TEST(HealthCard, RowsAndBadge) {
    TestModel m(onBattery());
    auto content = healthCardContent(*m);
    EXPECT_EQ(content.condition, "—");
    EXPECT_EQ(titles(content.capacityRows),
              (std::vector<std::string>{"Проектная ёмкость", "Максимальная ёмкость",
                                        "Полный заряд по контроллеру", "Потеряно ёмкости",
                                        "Износ на цикл"}));
    // 5000 mAh at the reading's 12.5 V is 62.5 Wh. Of the capacity rows checked here, just the
    // design capacity carries an energy figure.
    EXPECT_EQ(content.capacityRows[0].value, "5000 мА·ч · 62.5 Вт·ч");
    EXPECT_EQ(content.capacityRows[1].value, "4500 мА·ч");
    EXPECT_EQ(content.capacityRows[2].value, "4400 мА·ч");

    BatteryIdentity id;
    id.condition = "Нормальное";
    // The condition comes from the identity, which is set apart from the snapshot, so the badge
    // shows a dash until that has been read.
    m->identity.set(id);
    EXPECT_EQ(healthCardContent(*m).condition, "Нормальное");
}

TEST(PowerChartCard, PlaceholderUntilTwoSamples) {
    TestModel m(onBattery());
    for (std::size_t n : {0u, 1u}) {
        std::vector<PowerSample> history = samples(m.now(), {4, 5});
        history.resize(n);
        // Setting replaces the whole history, including the one point a freshly built model
        // already holds, as the Listing test shows. Without this the zero-sample case would not
        // really be empty.
        m->history.set(history);
        const auto content = powerChartCardContent(*m);
        EXPECT_EQ(content.placeholder, "Собираю данные…") << n;
        EXPECT_TRUE(content.points.empty());
    }
    m->history.set(samples(m.now(), {4, 5}));
    const auto content = powerChartCardContent(*m);
    EXPECT_FALSE(content.placeholder);
    EXPECT_EQ(content.points.size(), 2u);
    // Two samples are too few for an average: no rule, no label.
    EXPECT_FALSE(content.average);
    EXPECT_FALSE(content.averageLabel);
}

TEST(PowerChartCard, TitleAndAverageLabel) {
    TestModel m(onBattery());
    // The mean is 19.02 / 3 = 6.34, and the expected label goes through Fmt::watts as well, so
    // this checks the average and the wording and leaves the rounding to the formatter.
    m->history.set(samples(m.now(), {6.0, 6.0, 7.02}));
    auto content = powerChartCardContent(*m);
    EXPECT_EQ(content.heading.title, "Расход энергии · 30 мин");
    EXPECT_EQ(content.heading.icon, "chart.xyaxis.line");
    ASSERT_TRUE(content.average);
    EXPECT_EQ(content.averageLabel, "среднее " + Fmt::watts(6.34));

    // The history is untouched; just the power source changes. The heading follows the snapshot
    // because on the adapter the curve stands for the system's consumption and not for battery
    // drain.
    m->snap.set(onAdapter());
    EXPECT_EQ(powerChartCardContent(*m).heading.title, "Потребление системы · 30 мин");
}

TEST(PowerChartCard, SummaryTellsWhatTheChartShows) {
    struct Case {
        const char* what;
        BatterySnapshot snap;
        std::vector<double> watts;
        std::string summary;
    };
    // The averages can be traced by hand: 36.9 / 4 = 9.225 gives 9.2, and 36.5 / 3 = 12.17 gives
    // 12.2. The NaN case divides by the three readable samples, 21 / 3 = 7.0; counting the fourth
    // would give 5.25. With two samples the average is left out of the sentence but the range
    // stays.
    const Case cases[] = {
        {"filling", onBattery(), {9}, "Собираю данные…"},
        // The latest is the last sample, not the highest; the range spans all of them.
        {"on battery",
         onBattery(),
         {5.2, 14.3, 8.4, 9.0},
         "Расход энергии за 30 мин: сейчас 9.0 Вт, в среднем 9.2 Вт, от 5.2 до 14.3 Вт"},
        {"no average yet",
         onBattery(),
         {4, 5},
         "Расход энергии за 30 мин: сейчас 5.0 Вт, от 4.0 до 5.0 Вт"},
        {"on the adapter",
         onAdapter(),
         {12, 11.5, 13},
         "Потребление системы за 30 мин: сейчас 13.0 Вт, в среднем 12.2 Вт, от 11.5 до 13.0 Вт"},
        // A sample that is no number is left out of the figures, not printed as one.
        {"unreadable sample",
         onBattery(),
         {6, kNaN, 7, 8},
         "Расход энергии за 30 мин: сейчас 8.0 Вт, в среднем 7.0 Вт, от 6.0 до 8.0 Вт"},
    };
    for (const Case& c : cases) {
        TestModel m(c.snap);
        m->snap.set(c.snap);
        std::vector<PowerSample> history;
        // The same ten-second spacing as samples(), repeated here because that helper takes an
        // initializer list and the case holds a vector.
        double offset = -10.0 * static_cast<double>(c.watts.size());
        for (double w : c.watts) {
            history.push_back(PowerSample{addSeconds(m.now(), offset), w, 50});
            offset += 10;
        }
        m->history.set(history);
        EXPECT_EQ(powerChartCardContent(*m).summary, c.summary) << c.what;
    }
}

TEST(PowerChartCard, AxisLabelsAreWholeWatts) {
    struct Case {
        double value;
        std::string text;
    };
    // Halves go to the even number, so 7.5 gives 8 but 6.5 gives 6. Both are exact in binary,
    // which makes them true ties.
    for (const Case& c : {Case{12, "12 Вт"}, Case{7.5, "8 Вт"}, Case{6.5, "6 Вт"}, Case{0, "0 Вт"},
                          Case{2.4, "2 Вт"}})
        EXPECT_EQ(powerAxisLabel(c.value), c.text) << c.value;
}

std::vector<AppEnergy> apps(std::initializer_list<double> impacts) {
    std::vector<AppEnergy> out;
    std::int64_t id = 100;
    // The comma keeps both steps in the loop body without braces: the entry is built with the
    // current id, and the id is raised afterwards. Names therefore run app100, app101 and so on.
    for (double impact : impacts) out.push_back({id, "app" + std::to_string(id), impact}), ++id;
    return out;
}

TEST(AppsCard, ColumnsSwitchAtSeven) {
    TestModel m(onBattery());
    auto content = appsCardContent(*m);
    // No apps have been set yet, which reads as a measurement still under way rather than as an
    // empty list.
    EXPECT_EQ(content.placeholder, "Измеряю…");
    EXPECT_TRUE(content.cells.empty());

    struct Case {
        std::size_t n;
        int columns;
        double spacing;
    };
    for (const Case& c : {Case{1, 1, 4}, Case{6, 1, 4}, Case{7, 2, 6}, Case{12, 2, 6}}) {
        // All entries share one id and name, so the cell count checked below also shows that cells
        // follow the entries and are not merged by id.
        std::vector<AppEnergy> list(c.n, AppEnergy{1, "x", 2});
        m->apps.set(list);
        content = appsCardContent(*m);
        EXPECT_FALSE(content.placeholder);
        EXPECT_EQ(content.columns, c.columns) << c.n;
        EXPECT_EQ(content.wide, c.columns == 2) << c.n;
        EXPECT_EQ(content.rowSpacing, c.spacing) << c.n;
        EXPECT_EQ(content.cells.size(), c.n);
    }
}

TEST(AppsCard, BarsScaleToTheHeaviestAndTurnOrangeAboveTwenty) {
    TestModel m(onBattery());
    // 20 exactly stays in the accent tint and 20.1 turns orange, so the limit itself does not
    // count as heavy. Fractions are taken against 40.2: 20.1 gives 0.5 and 10.05 gives 0.25. The
    // heaviest app is second on purpose, and the cells are expected in the order given.
    m->apps.set(apps({20, 40.2, 20.1, 10.05}));
    const auto content = appsCardContent(*m);
    EXPECT_DOUBLE_EQ(content.maximum, 40.2);
    struct Expect {
        std::string impact;
        double fraction;
        Tint tint;
    };
    const std::vector<Expect> expected = {{"20.0", 20 / 40.2, Tint::Accent},
                                          {"40.2", 1, Tint::Orange},
                                          {"20.1", 0.5, Tint::Orange},
                                          {"10.1", 0.25, Tint::Accent}};
    ASSERT_EQ(content.cells.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(content.cells[i].impactText, expected[i].impact) << i;
        // Compared with a tolerance because values such as 20.1 and 40.2 have no exact binary
        // form, so their quotient may miss the written fraction by a rounding step.
        EXPECT_NEAR(content.cells[i].bar.fraction, expected[i].fraction, 1e-12) << i;
        EXPECT_EQ(content.cells[i].bar.color, expected[i].tint) << i;
        EXPECT_EQ(content.cells[i].bar.height, 3);
    }
    EXPECT_EQ(content.cells[0].name, "app100");
}

TEST(AppsCard, AllZeroImpactsDrawDots) {
    TestModel m(onBattery());
    m->apps.set(apps({0, 0, 0}));
    // The loop binds to a data member of the returned temporary, which keeps the whole content
    // alive while it runs. Replacing the member with a getter that returns a reference would lose
    // that.
    for (const auto& cell : appsCardContent(*m).cells) {
        // The heaviest impact is 0, so the share is 0 / 0. The NaN is passed on in the content and
        // becomes an empty bar when clamped.
        EXPECT_TRUE(std::isnan(cell.bar.fraction));
        EXPECT_EQ(clampedFraction(cell.bar.fraction), 0);
        EXPECT_EQ(cell.impactText, "0.0");
    }
}

TEST(SettingsCard, GridRowsOfFour) {
    TestModel m(onBattery());
    std::vector<PowerSetting> five;
    for (int i = 0; i < 5; ++i)
        five.push_back({"k" + std::to_string(i), "t" + std::to_string(i), "v"});
    m->settings.set(five);

    // The flag chooses between the grid of four columns and a plain list. Five settings fill one
    // row and leave a single cell, t4, in the second, which is not padded to four.
    const auto grid = settingsCardContent(*m, true);
    EXPECT_EQ(grid.columns, 4);
    const auto rows = grid.gridRows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].size(), 4u);
    ASSERT_EQ(rows[1].size(), 1u);
    EXPECT_EQ(rows[1][0].title, "t4");

    const auto list = settingsCardContent(*m, false);
    EXPECT_EQ(list.columns, 1);
    EXPECT_EQ(list.gridRows().size(), 5u);
    EXPECT_EQ(list.linkText, "Открыть настройки аккумулятора");

    m->settings.set({});
    // No settings give no rows at all, as opposed to one empty row that a view would still have to
    // lay out.
    EXPECT_TRUE(settingsCardContent(*m, true).gridRows().empty());
}

TEST(IdentityCard, DashesBeforeTheReadThenTheStoredValues) {
    TestModel m(onBattery());
    // Built before any identity is set, so the rows and their order must not depend on the read.
    // On this platform the values just replace the dashes.
    auto rows = identityCardContent(*m).rows;
    EXPECT_EQ(titles(rows),
              (std::vector<std::string>{"Модель Mac", "Контроллер", "Прошивка", "Серийный номер"}));
    for (const auto& r : rows) EXPECT_EQ(r.value, "—") << r.title;

    BatteryIdentity id;
    id.model = "Mac14,2";
    id.deviceName = "bq40z651";
    id.firmware = "0b00";
    id.serial = "F5D1234";
    m->identity.set(id);
    rows = identityCardContent(*m).rows;
    EXPECT_EQ(rows[0].value, "Mac14,2");
    EXPECT_EQ(rows[3].value, "F5D1234");
}

// Rows that name the Mac read as the system's own on Linux; Mac machines keep their texts.
TEST(LinuxTexts, RowsThatNameTheMac) {
    struct Case {
        Platform platform;
        std::string estimate, preventers, model, appsCaption;
    };
    const Case cases[] = {
        {Platform::Mac, "По оценке macOS", "Не дают Mac уснуть", "Модель Mac",
         "Влияние на энергопотребление · каждые 20 с"},
        {Platform::Linux, "По оценке системы", "Не дают уснуть", "Модель",
         "Оценка по загрузке процессора и пробуждениям · каждые 20 с"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.model);
        TestModel m(onBattery(), c.platform);
        m->preventers.set(std::vector<std::string>{"firefox"});
        // The estimate is the last row on battery alone; on external power the card ends with the
        // 20 W row. That is why the test uses onBattery().
        EXPECT_EQ(runtimeCardContent(*m).rows.back().title, c.estimate);
        EXPECT_EQ(powerSourceCardContent(*m).preventersHeading, c.preventers);
        EXPECT_EQ(identityCardContent(*m).rows.front().title, c.model);
        EXPECT_EQ(appsCardContent(*m).caption, c.appsCaption);
    }
}

TEST(LinuxTexts, IdentityNamesTheBatteryAndLeavesOutWhatLinuxNeverNames) {
    TestModel m(onBattery(), Platform::Linux);
    BatteryIdentity id;
    id.model = "LENOVO ThinkPad T430";
    id.battery = "SANYO 45N1173";
    id.technology = "Li-ion";
    id.serial = "32255";
    m->identity.set(id);
    auto rows = identityCardContent(*m).rows;
    EXPECT_EQ(titles(rows),
              (std::vector<std::string>{"Модель", "Аккумулятор", "Технология", "Серийный номер"}));
    EXPECT_EQ(rowTitled(rows, "Аккумулятор").value, "SANYO 45N1173");
    // The firmware row is missing from the list above because it has no value, not because the
    // platform forbids it. Once a value is read, the row appears.
    id.firmware = "0b00";
    m->identity.set(id);
    EXPECT_EQ(rowTitled(identityCardContent(*m).rows, "Прошивка").value, "0b00");
}

// The charge limit on Linux: the row, the switch and the ends to choose where the helper writes
// them, and where the charge on the adapter is heading for.
TEST(ChargeLimit, RowSwitchChoicesAndTarget) {
    using Setter = ChargeControl::Setter;
    const auto limit = [](std::optional<std::int64_t> start, std::int64_t end, bool on,
                          Setter setter) {
        return ChargeControl{"BAT0", start, end, on, false, setter};
    };
    struct Case {
        const char* name;
        Platform platform;
        BatterySnapshot s;
        std::optional<ChargeControl> control;
        std::optional<std::string> row;    // "Ограничение заряда"
        std::optional<std::string> label;  // the switch's
        std::vector<std::int64_t> choices;
        std::string targetTitle, targetValue;  // the runtime card's first row
    };
    // This reading tests a charge that rests at its limit. The second case pairs the same 80 %
    // with an end of 85 and still expects the target as reached, so that text does not wait for
    // the two numbers to be equal.
    BatterySnapshot held = onAdapter();
    held.percent = 80;
    BatterySnapshot charging = onAdapter();
    charging.percent = 60;
    charging.isCharging = true;
    charging.timeToFull = 80;  // to 100 %: 20 of the 40 points left are below 80 %
    // The offered ends are 60, 70, 80 and 90, and a current end outside that list is merged in
    // order, as 85 is. An end of 100 with the limit off is not added, and the label then proposes
    // 80. The cases also separate who can change the limit: the helper gets choices, the daemon a
    // bare switch, and with no setter the row stands alone.
    const std::vector<Case> cases = {
        {"the helper, held at 75–80 %",
         Platform::Linux,
         held,
         limit(75, 80, true, Setter::helper),
         "75–80\u00a0%",
         "Ограничивать заряд до 80\u00a0%",
         {60, 70, 80, 90},
         "До ограничения 80%",
         "Достигнуто"},
        {"the helper at an end of its own",
         Platform::Linux,
         held,
         limit(std::nullopt, 85, true, Setter::helper),
         "до 85\u00a0%",
         "Ограничивать заряд до 85\u00a0%",
         {60, 70, 80, 85, 90},
         "До ограничения 85%",
         "Достигнуто"},
        {"the helper, off: turning it on gives 80 %",
         Platform::Linux,
         charging,
         limit(0, 100, false, Setter::helper),
         "Нет",
         "Ограничивать заряд до 80\u00a0%",
         {60, 70, 80, 90},
         "До полной зарядки",
         "1 ч 20 мин"},
        {"the daemon's switch: no ends to choose",
         Platform::Linux,
         charging,
         limit(75, 80, true, Setter::daemon),
         "75–80\u00a0%",
         "Ограничивать заряд до 80\u00a0%",
         {},
         "До ограничения 80%",
         "40 мин"},
        {"no one to change it: the row alone",
         Platform::Linux,
         held,
         limit(75, 80, true, Setter::none),
         "75–80\u00a0%",
         std::nullopt,
         {},
         "До ограничения 80%",
         "Достигнуто"},
        {"no limit",
         Platform::Linux,
         charging,
         std::nullopt,
         std::nullopt,
         std::nullopt,
         {},
         "До полной зарядки",
         "1 ч 20 мин"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestModel m(c.s, c.platform);
        m->chargeControl.set(c.control);
        const auto health = healthCardContent(*m);
        EXPECT_EQ(health.chargeLimit ? std::optional(health.chargeLimit->value) : std::nullopt,
                  c.row);
        // Stops the case when the switch and the expected label disagree, because the label is
        // dereferenced below. Cases with a label also have a control, which makes c.control valid
        // there as well.
        ASSERT_EQ(health.limitSwitch.has_value(), c.label.has_value());
        if (health.limitSwitch) {
            EXPECT_EQ(health.limitSwitch->label, *c.label);
            EXPECT_EQ(health.limitSwitch->choices, c.choices);
            EXPECT_EQ(health.limitSwitch->asksPassword, c.control->setter == Setter::helper);
        }
        // With a limit in force the time to full is scaled to the part below it. From 60 to 80 %
        // is 20 of 40 points, so 80 minutes become 40. Without a limit, or with it switched off,
        // the full 80 minutes stand.
        const auto runtime = runtimeCardContent(*m);
        EXPECT_EQ(runtime.rows.front().title, c.targetTitle);
        EXPECT_EQ(runtime.rows.front().value, c.targetValue);
    }
}

TEST(UnknownFigures, ShowADashNeverAZero) {
    BatterySnapshot s = onAdapter();
    s.systemLoad = std::nullopt;
    s.systemPowerIn = std::nullopt;
    s.cycleCount = std::nullopt;
    s.designCycles = std::nullopt;
    TestModel m(s, Platform::Linux);
    EXPECT_EQ(rowTitled(liveCardContent(*m).rows, "Потребление системы").value, "—");
    EXPECT_EQ(rowTitled(powerSourceCardContent(*m).rows, "Входная мощность").value, "—");
    const auto health = healthCardContent(*m);
    EXPECT_EQ(health.cycles.value, "—");
    EXPECT_EQ(health.cycleBar.fraction, 0);
    EXPECT_EQ(rowTitled(health.capacityRows, "Износ на цикл").value, "—");
    // On the adapter the chart draws the system's consumption, which is absent here. Saying that
    // data is being collected would promise a curve that this reading cannot supply, so the text
    // differs from the usual placeholder.
    EXPECT_EQ(powerChartCardContent(*m).placeholder, "Система не сообщает потребление");

    // A count without a design figure stands alone.
    s.cycleCount = 42;
    TestModel counted(s, Platform::Linux);
    EXPECT_EQ(healthCardContent(*counted).cycles.value, "42");
}

// Mirrors a dashboard as rows of headings. The titles come from each card's listing for the given
// model and not from the table, so headings that depend on the reading are resolved too.
std::vector<std::vector<std::string>> headings(const BatteryModel& model, DashboardLayout layout) {
    std::vector<std::vector<std::string>> out;
    for (const auto& row : dashboardRows(layout)) {
        out.emplace_back();
        for (CardKind kind : row) out.back().push_back(cardEntry(kind).listing(model).title);
    }
    return out;
}

TEST(CardTable, EachDashboardPlacesItsCardsRowByRow) {
    TestModel m(onBattery());
    using Rows = std::vector<std::vector<std::string>>;
    EXPECT_EQ(headings(*m, DashboardLayout::wide),
              (Rows{{"Время работы", "Расход энергии · 30 мин", "Здоровье аккумулятора"},
                    {"Источник питания", "Приложения", "Мощность и ток"},
                    {"Энергосбережение", "Устройство"}}));
    EXPECT_EQ(headings(*m, DashboardLayout::narrow),
              (Rows{{"Время работы", "Здоровье аккумулятора"},
                    {"Расход энергии · 30 мин", "Мощность и ток"},
                    {"Источник питания", "Приложения"},
                    {"Энергосбережение", "Устройство"}}));
    // This layout holds three cards, none of which needs a battery reading. Adding a card here
    // means it must cope without one.
    EXPECT_EQ(headings(*m, DashboardLayout::withoutReading),
              (Rows{{"Приложения", "Устройство"}, {"Энергосбережение"}}));
}

TEST(CardTable, EveryRowFillsItsColumnsAtMost) {
    for (DashboardLayout layout :
         {DashboardLayout::wide, DashboardLayout::narrow, DashboardLayout::withoutReading}) {
        for (const auto& row : dashboardRows(layout)) {
            int used = 0;
            // A card's width depends on the layout, so it is asked for each one. A row may stay
            // short of the full width, but a sum above it would not fit the grid.
            for (CardKind kind : row) used += cardEntry(kind).place(layout).columns;
            EXPECT_LE(used, dashboardColumns(layout));
        }
    }
    EXPECT_EQ(dashboardColumns(DashboardLayout::wide), 3);
}

TEST(CardTable, HeadingsComeFromTheTable) {
    TestModel m(onBattery());
    for (const CardEntry& card : cardTable) {
        const CardListing l = card.listing(*m);
        // An empty title in the table offers no fixed text to compare, so those cards are skipped
        // here; their headings are covered by name in the dashboard test above.
        if (!card.title.empty()) {
            EXPECT_EQ(l.title, card.title);
        }
    }
    EXPECT_EQ(powerChartCardContent(*m).heading.icon, cardEntry(CardKind::powerChart).icon);
}

TEST(Listing, ReadsAsTheReportPrintsIt) {
    TestModel m(onBattery());
    m->apps.set(apps({3}));
    const std::string live = formatListing(cardEntry(CardKind::live).listing(*m));
    EXPECT_EQ(live.substr(0, live.find('\n')), "== Мощность и ток");
    // The newlines on both sides make this match a whole line, so an extra word or a second unit
    // would fail. Title and value are separated by a tab.
    EXPECT_NE(live.find("\nНапряжение\t12.50 В\n"), std::string::npos) << live;
    // 7.25 is an exact tie and rounds to the even digit, hence 7.2 and not 7.3.
    EXPECT_NE(live.find("\nМощность разряда\t7.2 Вт\n"), std::string::npos) << live;
    EXPECT_NE(formatListing(cardEntry(CardKind::apps).listing(*m)).find("\napp100\t3.0\n"),
              std::string::npos);
    // One reading is counted though too few to draw; a line without a value is its title alone,
    // and a hint goes on an indented line of its own.
    const std::string chart = formatListing(cardEntry(CardKind::powerChart).listing(*m));
    // The test sets no history, so the single point comes from building the model. The count is
    // printed even though the chart itself still shows its placeholder.
    EXPECT_NE(chart.find("\nточек\t1\nСобираю данные…\n"), std::string::npos) << chart;
    // In the listing line the unit is given after the hint, yet it is printed right behind the
    // value.
    EXPECT_EQ(formatListing({"Карточка", {{"Строка", "1", "подсказка", "В", Tint::Primary}}}),
              "== Карточка\nСтрока\t1 В\n  подсказка\n");
}

// Fields without a parameter, such as level, warning, health and cycles, keep their defaults. The
// default charging state adds no hint to a row, so a case names the state just where it matters.
DeviceBattery peripheral(std::string id, DeviceKind kind, std::string name,
                         std::optional<double> percent,
                         DeviceCharging charging = DeviceCharging::discharging) {
    DeviceBattery d;
    d.id = std::move(id);
    d.kind = kind;
    d.name = std::move(name);
    d.percent = percent;
    d.charging = charging;
    return d;
}

TEST(PowerSourceCard, EachDeviceARowUnderItsHeadingAndOnePhrase) {
    TestModel m(onBattery(), Platform::Linux);
    // Taken before any device is set, to be compared further down as the exact beginning of the
    // longer listing.
    const std::string before = formatListing(listing(powerSourceCardContent(*m)));
    EXPECT_TRUE(powerSourceCardContent(*m).devices.empty());
    EXPECT_EQ(before.find("Устройства"), std::string::npos);

    DeviceBattery headset = peripheral("headset", DeviceKind::headset, "WH-1000XM4", std::nullopt);
    // The headset has a coarse level but no percent, so its row shows the word in place of a
    // figure.
    headset.level = ChargeLevel::high;
    DeviceBattery pen = peripheral("pen", DeviceKind::pen, "", 4);
    DeviceBattery pad = peripheral("pad", DeviceKind::gamingInput, "", 50);
    pad.warning = DeviceWarning::low;  // the daemon's word over the charge
    // The first list holds the machine's own batteries and the second the peripherals. The power
    // source card shows the second, and the health card uses the first.
    m->deviceBatteries.set(
        {{},
         {peripheral("mouse", DeviceKind::mouse, "MX Master 3", 45, DeviceCharging::charging),
          headset, peripheral("keyboard", DeviceKind::keyboard, "K380", std::nullopt), pen, pad}});
    const auto c = powerSourceCardContent(*m);
    struct Want {
        const char* title;
        const char* value;
        std::optional<std::string> hint;
        Tint tint;
        const char* spoken;
    };
    // A device without a name is called by its kind alone. An ordinary charge has the neutral
    // tint, not green: 45 % is primary and 4 % red, while the pad at 50 % turns orange through its
    // warning. The spoken phrase says the charge is unknown where the row has a dash.
    const Want want[] = {
        {"Мышь MX Master 3", "45%", "заряжается", Tint::Primary,
         "Мышь MX Master 3, заряд 45%, заряжается"},
        {"Гарнитура WH-1000XM4", "высокий", std::nullopt, Tint::Primary,
         "Гарнитура WH-1000XM4, заряд высокий"},
        // No figure is a dash, never 0 %.
        {"Клавиатура K380", "—", std::nullopt, Tint::Primary, "Клавиатура K380, заряд неизвестен"},
        {"Стилус", "4%", std::nullopt, Tint::Red, "Стилус, заряд 4%"},
        {"Геймпад", "50%", std::nullopt, Tint::Orange, "Геймпад, заряд 50%"},
    };
    ASSERT_EQ(c.devices.size(), std::size(want));
    for (std::size_t i = 0; i < std::size(want); ++i) {
        SCOPED_TRACE(want[i].title);
        EXPECT_EQ(c.devices[i].row,
                  (RowContent{want[i].title, want[i].value, want[i].hint, want[i].tint}));
        EXPECT_EQ(c.devices[i].spoken, want[i].spoken);
    }
    // The rows above keep their places; the devices follow under their heading.
    const std::string after = formatListing(listing(c));
    EXPECT_EQ(after.substr(0, before.size()), before);
    // Cuts the first line after the old text, from the end of the earlier listing up to the next
    // newline. That places the heading directly behind the existing rows, with nothing in between.
    EXPECT_EQ(after.substr(before.size(), after.find('\n', before.size()) - before.size()),
              "Устройства");
    EXPECT_NE(after.find("\nМышь MX Master 3\t45%\n  заряжается\n"), std::string::npos) << after;
}

TEST(DeviceLine, TheKindAndChargeOfAFewDevicesThenHowManyMore) {
    TestModel m(onBattery(), Platform::Linux);
    EXPECT_TRUE(deviceLine(*m).empty());
    std::vector<DeviceBattery> devices{
        peripheral("a", DeviceKind::mouse, "MX", 45, DeviceCharging::charging),
        peripheral("b", DeviceKind::headset, "", 12),
        peripheral("c", DeviceKind::keyboard, "", std::nullopt),
        peripheral("d", DeviceKind::phone, "", 80),
    };
    m->deviceBatteries.set({{}, devices});
    auto items = deviceLine(*m);
    // Four fit: a "more" in place of the last would hide no fewer.
    ASSERT_EQ(items.size(), 4u);
    EXPECT_EQ(items[0], (DeviceLineItem{"Мышь 45%", Tint::Secondary, true,
                                        "Мышь MX, заряд 45%, заряжается"}));
    EXPECT_EQ(items[1].text, "Гарнитура 12%");
    // Devices have their own limits: 12 % is orange here, although levelColor gives red for
    // anything up to 15. Red is seen at 4 % in the device rows.
    EXPECT_EQ(items[1].color, Tint::Orange);
    // Without a percent the short line gives the kind alone, where the card's row would show a
    // dash.
    EXPECT_EQ(items[2].text, "Клавиатура");

    devices.push_back(peripheral("e", DeviceKind::pen, "", 70));
    m->deviceBatteries.set({{}, devices});
    items = deviceLine(*m);
    // With five devices the line shows three and uses the fourth place for the rest, 5 - 3 = 2. It
    // is therefore no longer than the line for four devices.
    ASSERT_EQ(items.size(), deviceLineItems + 1);
    EXPECT_EQ(items.back().text, "ещё 2");
    EXPECT_EQ(items.back().spoken, "и ещё устройств: 2");
}

TEST(HealthCard, EachLaptopBatteryWhenThereIsMoreThanOne) {
    TestModel m(onBattery(), Platform::Linux);
    DeviceBattery first;
    first.id = "BAT0";
    first.name = "5B10W13930";
    first.percent = 63.4;
    first.healthPercent = 80;
    first.cycles = 312;
    m->deviceBatteries.set({{first}, {}});
    // A single battery gets no row of its own, even with health and cycles known.
    EXPECT_TRUE(healthCardContent(*m).batteryRows.empty()) << "one battery is the figures above";

    DeviceBattery second;
    second.id = "battery_BAT1";  // the daemon's object for the kernel's BAT1
    m->deviceBatteries.set({{first, second}, {}});
    const auto c = healthCardContent(*m);
    EXPECT_EQ(c.batteriesHeading, "Каждый аккумулятор");
    ASSERT_EQ(c.batteryRows.size(), 2u);
    EXPECT_EQ(c.batteryRows[0], (RowContent{"BAT0 · 5B10W13930", "63%",
                                            "здоровье 80.0%, 312 циклов", Tint::Primary}));
    // The prefix of the daemon's id is dropped, so both sources read alike. This battery has
    // neither name, percent, health nor cycles, which leaves the bare id, a dash and no hint.
    EXPECT_EQ(c.batteryRows[1], (RowContent{"BAT1", "—", std::nullopt, Tint::Primary}));
    EXPECT_NE(formatListing(listing(c)).find("\nКаждый аккумулятор\nBAT0 · 5B10W13930\t63%\n"),
              std::string::npos);

    struct Cycles {
        std::int64_t n;
        const char* hint;
    };
    // Russian plurals follow the last digit, except that endings from 11 to 14 take the third
    // form. So 21 goes with 1, and 1004 with 3, but 11 and 112 do not follow 1 and 2. The second
    // battery has no health figure, which leaves the cycles alone in the hint.
    for (const Cycles& k :
         {Cycles{1, "1 цикл"}, Cycles{3, "3 цикла"}, Cycles{11, "11 циклов"}, Cycles{21, "21 цикл"},
          Cycles{112, "112 циклов"}, Cycles{1004, "1004 цикла"}}) {
        second.cycles = k.n;
        m->deviceBatteries.set({{first, second}, {}});
        EXPECT_EQ(healthCardContent(*m).batteryRows[1].hint, k.hint);
    }
}

}  // namespace
}  // namespace orvel::cards
