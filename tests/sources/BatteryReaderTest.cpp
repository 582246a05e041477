/*
 * Checks how raw battery properties become a BatterySnapshot. Most tests take a plausible full
 * entry or a minimal one, change a few keys, build a snapshot and compare single fields. The build
 * gets the time estimate as a callback, so tests can see both its effect and whether it was asked
 * for at all. The charge decides everything: without a valid one there is no snapshot, while other
 * bad figures only turn into unknown or zero fields. The last test runs the same path through a
 * fake machine.
 */
#include "sources/BatteryReader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <optional>

namespace orvel {
namespace {

using Entries = std::vector<std::pair<std::string, PropertyValue>>;

// Pairs are inserted in order. The tests rely on insert replacing a key that is already there,
// which is how they alter single figures of a full entry.
PropertySet set(const Entries& entries) {
    PropertySet s;
    for (const auto& [key, value] : entries) s.insert(key, value);
    return s;
}

// A plausible discharging Apple Silicon entry; cases change single keys of it.
PropertySet fullEntry() {
    // There is no telemetry, adapter or BatteryData here, so power is worked out from voltage and
    // current: 12 V times 0.5 A is 6 W. Tests that need those nested sets add them.
    return set({
        {"CurrentCapacity", 59},
        {"MaxCapacity", 100},
        {"IsCharging", false},
        {"ExternalConnected", false},
        {"FullyCharged", false},
        {"CycleCount", 186},
        {"DesignCycleCount9C", 1000},
        {"DesignCapacity", 4563},
        {"NominalChargeCapacity", 4070},
        {"AppleRawMaxCapacity", 3943},
        {"AppleRawCurrentCapacity", 2231},
        {"Voltage", 12000},
        {"InstantAmperage", -500},
        {"Amperage", -450},
        {"Temperature", 2993},
        {"AvgTimeToEmpty", 120},
        {"AvgTimeToFull", 65535},
    });
}

// The default of -1 counts as no estimate, so the time to empty then comes from the entry's own
// average.
std::optional<BatterySnapshot> build(const PropertySet& p, double estimate = -1) {
    return BatteryReader::build(p, [estimate] { return estimate; });
}

// A missing maximum is taken as 100, which is why 57 alone gives 57 and 101 alone is rejected.
// Halves go up: 1 of 8 is 12.5 and gives 13, while 4123 of 5000 is 82.46 and gives 82.
TEST(BatteryReaderPercent, RoundsHalvesUpAndRejectsImpossibleCharges) {
    using BatteryReader::percent;
    struct Case {
        std::optional<std::int64_t> current, maximum, expected;
    };
    // The last row guards against overflow: multiplying the largest 64-bit value by 100 before
    // dividing would not fit, yet the answer must still be 100.
    const Case cases[] = {
        {57, std::nullopt, 57},
        {4123, 5000, 82},
        {1, 8, 13},
        {3, 8, 38},
        {0, 100, 0},
        {100, 100, 100},
        {5000, 5000, 100},
        {101, 100, std::nullopt},
        {101, std::nullopt, std::nullopt},
        {50, 0, std::nullopt},
        {0, 0, std::nullopt},
        {50, -100, std::nullopt},
        {-1, 100, std::nullopt},
        {std::nullopt, 100, std::nullopt},
        {std::numeric_limits<std::int64_t>::max(), std::numeric_limits<std::int64_t>::max(), 100},
    };
    for (const auto& c : cases) {
        // In a failure message -999 means the figure was missing; no row uses it as an input.
        EXPECT_EQ(percent(c.current, c.maximum), c.expected)
            << "current " << c.current.value_or(-999) << " max " << c.maximum.value_or(-999);
    }
}

TEST(BatteryReaderBuild, ReadsEveryFieldWithUnitConversions) {
    auto p = fullEntry();
    // The sign is turned round, so -6500 mW reads as 6.5 W leaving the battery. Voltage times
    // current would give 6.0, so the result also shows that telemetry wins over the product.
    p.insert("PowerTelemetryData",
             set({{"BatteryPower", -6500}, {"SystemLoad", 7100}, {"SystemPowerIn", 0}}));
    // The name says 96W and the Watts key says 70, so a result of 70 can only come from the key
    // and not from the text.
    p.insert(
        "AdapterDetails",
        set({{"Watts", 70}, {"Name", "96W USB-C"}, {"AdapterVoltage", 20000}, {"Current", 3490}}));
    const auto s = build(p);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->percent, 59);
    EXPECT_EQ(s->cycleCount, 186);
    EXPECT_EQ(s->designCycles, 1000);
    EXPECT_EQ(s->designCapacity, 4563);
    EXPECT_EQ(s->nominalCapacity, 4070);
    EXPECT_EQ(s->fullChargeCapacity, 3943);
    EXPECT_EQ(s->remainingCapacity, 2231);
    EXPECT_DOUBLE_EQ(s->voltage, 12.0);
    EXPECT_EQ(s->amperage, -0.5);  // InstantAmperage wins over Amperage
    EXPECT_DOUBLE_EQ(s->batteryPower, 6.5);
    EXPECT_DOUBLE_EQ(*s->systemLoad, 7.1);
    // The raw figure is in hundredths of a degree: 2993 becomes 29.93.
    EXPECT_DOUBLE_EQ(*s->temperature, 29.93);
    EXPECT_EQ(s->timeToEmpty, 120);
    // The entry holds 65535 here, which counts as no time rather than as a very long one.
    EXPECT_EQ(s->timeToFull, std::nullopt);
    EXPECT_EQ(s->adapterWatts, 70);
    EXPECT_EQ(s->adapterName, "96W USB-C");
    EXPECT_DOUBLE_EQ(*s->adapterVoltage, 20.0);
    EXPECT_DOUBLE_EQ(*s->adapterCurrent, 3.49);
    // Health uses the nominal capacity, not the raw maximum: 4070 of 4563 is about 89.2 percent,
    // while 3943 would give about 86.4.
    EXPECT_NEAR(s->healthPercent(), 4070.0 / 4563.0 * 100, 1e-9);
    // Capacity in mAh times volts, divided by 1000, gives watt-hours: 2231 at 12 V is 26.772 Wh.
    EXPECT_DOUBLE_EQ(s->remainingWh(), 2231 * 12.0 / 1000);
    EXPECT_DOUBLE_EQ(s->fullWh(), 3943 * 12.0 / 1000);
    EXPECT_DOUBLE_EQ(s->designWh(), 4563 * 12.0 / 1000);
}

TEST(BatteryReaderBuild, NoChargeMeansNoReadingAndNoEstimate) {
    // Each row spoils the charge of an otherwise good entry. The text "59" and a nested set are
    // not numbers, so they count as a missing charge even though one of them looks like a figure.
    const Entries breakers[] = {
        {{"CurrentCapacity", 101}, {"MaxCapacity", 100}},
        {{"MaxCapacity", 0}},
        {{"CurrentCapacity", -5}},
        {{"CurrentCapacity", "59"}},
        {{"CurrentCapacity", PropertySet{}}},
    };
    for (const auto& breaker : breakers) {
        auto p = fullEntry();
        for (const auto& [key, value] : breaker) p.insert(key, value);
        bool asked = false;
        // Returns a usable ten minutes, so a refusal cannot be blamed on the estimate; the flag
        // shows the callback was not run.
        EXPECT_FALSE(BatteryReader::build(p, [&] {
            asked = true;
            return 600.0;
        }));
        EXPECT_FALSE(asked);
    }
    // A maximum without a current charge is not enough either, whatever else the entry holds.
    auto withoutCharge = set({{"MaxCapacity", 100}, {"Voltage", 12000}});
    EXPECT_FALSE(build(withoutCharge));
    EXPECT_FALSE(build(PropertySet{}));
}

// Figures are cut toward zero to a whole number before the unit conversion: 12345.9 becomes 12345
// and then 12.345 V. A boolean counts as 0 or 1, so true gives 0.001 V, while texts, data, sets,
// arrays and NaN leave the voltage at 0.
TEST(BatteryReaderBuild, NumbersOfEveryKindCountAndOtherKindsAreMissing) {
    struct Case {
        PropertyValue voltage;
        double expected;
    };
    const Case cases[] = {
        {12345, 12.345},
        {12345.9, 12.345},  // truncated toward zero
        {-12345.9, 0},      // truncated, then below zero: no voltage
        {true, 0.001},
        {"12345", 0},
        {PropertyData{1, 2}, 0},
        {PropertySet{}, 0},
        {PropertyArray{PropertyValue{12345}}, 0},
        {std::nan(""), 0},
    };
    for (const auto& c : cases) {
        auto p = fullEntry();
        p.insert("Voltage", c.voltage);
        const auto s = build(p);
        ASSERT_TRUE(s);
        // On failure the variant's index tells which kind of value the row held.
        EXPECT_DOUBLE_EQ(s->voltage, c.expected) << c.voltage.value.index();
    }
    // Booleans: any non-zero number is true, texts are false.
    auto p = fullEntry();
    p.insert("IsCharging", 2);
    // A half is true because it is compared with zero as it is; cutting it to a whole number first
    // would make it 0 and false.
    p.insert("ExternalConnected", 0.5);
    p.insert("FullyCharged", "true");
    auto s = build(p);
    EXPECT_TRUE(s->isCharging);
    EXPECT_TRUE(s->externalConnected);
    EXPECT_FALSE(s->fullyCharged);
    // Huge floating values saturate instead of overflowing, and then are no count at all.
    p.insert("CycleCount", 1e300);
    EXPECT_EQ(build(p)->cycleCount, std::nullopt);
}

// Figures no battery can have become unknown, never facts shown as they came.
TEST(BatteryReaderBuild, ImpossibleFiguresAreUnknown) {
    constexpr std::int64_t wrapped = -1;  // 2^64 - 1 as the registry's integers keep it
    // Each predicate looks at the affected field only. Optional fields become empty when a figure
    // is rejected, while the plain ones, capacities and voltage, become 0.
    struct Case {
        const char* what;
        const char* key;
        PropertyValue value;
        std::function<bool(const BatterySnapshot&)> holds;
    };
    // The row with 1500 cycles keeps the limit honest, since a reader that dropped each count
    // above the design figure of 1000 would fail there. A rejected voltage also takes the computed
    // power down to 0.
    const Case cases[] = {
        {"wrapped design capacity", "DesignCapacity", wrapped,
         [](const auto& s) { return s.designCapacity == 0; }},
        {"negative nominal capacity", "NominalChargeCapacity", -4800,
         [](const auto& s) { return s.nominalCapacity == 0; }},
        {"absurd remaining capacity", "AppleRawCurrentCapacity", std::int64_t{1} << 40,
         [](const auto& s) { return s.remainingCapacity == 0; }},
        {"wrapped cycle count", "CycleCount", wrapped,
         [](const auto& s) { return s.cycleCount == std::nullopt; }},
        {"cycle count beyond any cell", "CycleCount", 1'000'000,
         [](const auto& s) { return s.cycleCount == std::nullopt; }},
        {"a plausible cycle count stays", "CycleCount", 1500,
         [](const auto& s) { return s.cycleCount == 1500; }},
        {"wrapped design cycles are unknown", "DesignCycleCount9C", wrapped,
         [](const auto& s) { return s.designCycles == std::nullopt; }},
        {"negative voltage", "Voltage", -11614,
         [](const auto& s) { return s.voltage == 0 && s.batteryPower == 0; }},
        {"a thousand volts", "Voltage", 1'000'000, [](const auto& s) { return s.voltage == 0; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto p = fullEntry();
        p.insert("PowerTelemetryData", PropertySet{});  // the power from current and voltage
        p.insert(c.key, c.value);
        const auto s = build(p);
        ASSERT_TRUE(s);
        EXPECT_TRUE(c.holds(*s));
    }
}

// A trimmed entry: whatever the controller leaves out is unknown, never a zero or a guess.
TEST(BatteryReaderBuild, AFigureTheEntryLacksIsUnknown) {
    struct Case {
        const char* what;
        std::vector<std::string> dropped;
        std::function<bool(const BatterySnapshot&)> unknown;
    };
    // Both current keys have to go in the first row, because Amperage is used when InstantAmperage
    // is missing. Without a current the system load is empty, while the battery power, a plain
    // number, stays 0.
    const Case cases[] = {
        {"no current",
         {"InstantAmperage", "Amperage"},
         [](const auto& s) { return !s.amperage && s.batteryPower == 0 && !s.systemLoad; }},
        {"no cycle count", {"CycleCount"}, [](const auto& s) { return !s.cycleCount; }},
        {"no design cycles",
         {"DesignCycleCount9C"},
         [](const auto& s) { return !s.designCycles && s.cycleCount == 186; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const PropertySet whole = fullEntry();
        PropertySet p;
        // The entry is copied key by key, so a dropped key is truly absent rather than present
        // with an odd value.
        for (const auto& [key, value] : whole.entries())
            if (std::find(c.dropped.begin(), c.dropped.end(), key) == c.dropped.end())
                p.insert(key, value);
        const auto s = build(p);
        ASSERT_TRUE(s);
        EXPECT_TRUE(c.unknown(*s));
        EXPECT_EQ(s->systemPowerIn, std::nullopt);  // no telemetry at all
    }
    // With the current, the same entry has its figures.
    const auto s = build(fullEntry());
    EXPECT_EQ(s->amperage, -0.5);
    EXPECT_EQ(s->designCycles, 1000);
    // 12 V times 0.5 A is 6 W. A missing load would become 0 and fail the comparison instead of
    // dereferencing an empty optional.
    EXPECT_DOUBLE_EQ(s->systemLoad.value_or(0), 6);
}

TEST(BatteryReaderBuild, AnEstimateBeyondTheControllersRangeIsNone) {
    auto p = fullEntry();
    // The average of 300 minutes differs from each accepted estimate in the table, so a result of
    // 300 shows that the estimate was refused.
    p.insert("AvgTimeToEmpty", 300);
    struct Case {
        double seconds;
        std::optional<std::int64_t> minutes;
    };
    // Seconds are cut to whole minutes: 5430 is 90.5 and gives 90, and 30 gives 0, which still
    // counts as an answer. The largest accepted value is 65534 minutes; one more is treated as no
    // estimate.
    for (const Case c : {Case{5430, 90}, Case{65534 * 60.0, 65534}, Case{65535 * 60.0, 300},
                         Case{1e18, 300}, Case{30, 0}}) {
        const auto s = BatteryReader::build(p, [&] { return c.seconds; });
        EXPECT_EQ(s->timeToEmpty, c.minutes) << c.seconds;
    }
}

// Each capacity is looked for at the top level first, then in BatteryData. If neither place has a
// full charge figure, the nominal capacity takes its place.
TEST(BatteryReaderBuild, CapacitiesFallBackToBatteryDataThenDefaults) {
    const auto topOnly = set({{"CurrentCapacity", 80},
                              {"DesignCapacity", 5000},
                              {"NominalChargeCapacity", 4800},
                              {"AppleRawCurrentCapacity", 3800}});
    auto s = build(topOnly);
    EXPECT_EQ(s->designCapacity, 5000);
    EXPECT_EQ(s->fullChargeCapacity, 4800);  // no raw max anywhere: the nominal capacity
    EXPECT_EQ(s->remainingCapacity, 3800);

    auto nested = set({{"CurrentCapacity", 80}});
    // The nested set names two figures differently: FullChargeCapacity and RemainingCapacity
    // supply what the AppleRaw keys give at the top level.
    nested.insert("BatteryData", set({{"DesignCapacity", 4563},
                                      {"NominalChargeCapacity", 4100},
                                      {"FullChargeCapacity", 4000},
                                      {"RemainingCapacity", 3200},
                                      {"Voltage", 12000},
                                      {"CycleCount", 9}}));
    s = build(nested);
    EXPECT_EQ(s->designCapacity, 4563);
    EXPECT_EQ(s->nominalCapacity, 4100);
    EXPECT_EQ(s->fullChargeCapacity, 4000);
    EXPECT_EQ(s->remainingCapacity, 3200);
    EXPECT_EQ(s->voltage, 0);  // only the capacities are looked up in BatteryData
    EXPECT_EQ(s->cycleCount, std::nullopt);
    EXPECT_EQ(s->designCycles, std::nullopt);

    // The top level wins; a nested set of another kind counts as empty.
    nested.insert("DesignCapacity", 5000);
    EXPECT_EQ(build(nested)->designCapacity, 5000);
    auto wrongKind = set({{"CurrentCapacity", 80},
                          {"BatteryData", "DesignCapacity"},
                          {"PowerTelemetryData", PropertyArray{}}});
    s = build(wrongKind);
    ASSERT_TRUE(s);
    // Comparing whole snapshots shows that nothing but the charge was set, so nested values of the
    // wrong kind leave no trace in fields this test does not name.
    BatterySnapshot expected;
    expected.percent = 80;
    EXPECT_EQ(*s, expected);
}

// Inputs are in mW, mV and mA, expected values in W, and positive power means discharging. With
// SystemLoad missing or 0, the load is SystemPowerIn while the battery charges from it, or the
// battery's own output when nothing comes in. A charging battery with no input figure gives a load
// of 0, not a negative one.
TEST(BatteryReaderBuild, BatteryPowerSignAndSystemLoadFallback) {
    struct Case {
        std::optional<int> batteryPower, systemLoad, systemPowerIn;
        int voltageMv, amperageMa;
        double expectedPower, expectedLoad;
    };
    // In the row with 3000, 0 and 30000 the battery takes 3 W, so its power is -3, and the load is
    // the full 30 W coming in, with the 3 W not subtracted.
    const Case cases[] = {
        {6500, std::nullopt, std::nullopt, 12000, 0, -6.5, 0},
        {-6500, std::nullopt, std::nullopt, 12000, 0, 6.5, 6.5},
        {-7200, 0, 0, 12000, 0, 7.2, 7.2},
        {3000, 0, 30000, 12000, 0, -3, 30},
        {-7200, 9003, 0, 12000, 0, 7.2, 9.003},
        // Without telemetry: minus voltage times current.
        {std::nullopt, std::nullopt, std::nullopt, 12000, -500, 6.0, 6.0},
        {std::nullopt, std::nullopt, std::nullopt, 12000, 1500, -18.0, 0},
        {std::nullopt, std::nullopt, 20000, 12000, 1500, -18.0, 20},
    };
    for (const auto& c : cases) {
        auto p =
            set({{"CurrentCapacity", 50}, {"Voltage", c.voltageMv}, {"Amperage", c.amperageMa}});
        PropertySet t;
        // Keys are added only when the row gives them, which keeps a missing figure apart from a
        // reported 0.
        if (c.batteryPower) t.insert("BatteryPower", *c.batteryPower);
        if (c.systemLoad) t.insert("SystemLoad", *c.systemLoad);
        if (c.systemPowerIn) t.insert("SystemPowerIn", *c.systemPowerIn);
        // Rows without telemetry leave the nested set out altogether, so the power has to come
        // from voltage and current: 12 V times -0.5 A, with the sign turned, is 6 W.
        if (!t.empty()) p.insert("PowerTelemetryData", t);
        const auto s = build(p);
        EXPECT_DOUBLE_EQ(s->batteryPower, c.expectedPower);
        EXPECT_DOUBLE_EQ(*s->systemLoad, c.expectedLoad);
    }
}

// A Temperature that is a number settles the matter even when it is 0 or negative: the result is
// unknown, although VirtualTemperature holds a good 2990. The fallback is used only when
// Temperature is absent or not a number.
TEST(BatteryReaderBuild, TemperatureFallsBackOnlyWhenMissing) {
    struct Case {
        std::optional<PropertyValue> temperature, virtualTemperature;
        std::optional<double> expected;
    };
    const Case cases[] = {
        {3050, std::nullopt, 30.5},
        {std::nullopt, 2990, 29.9},
        {0, 2990, std::nullopt},
        {-100, 2990, std::nullopt},
        {"3050", 2990, 29.9},  // a text counts as missing
        {std::nullopt, 0, std::nullopt},
        {std::nullopt, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        auto p = set({{"CurrentCapacity", 50}});
        if (c.temperature) p.insert("Temperature", *c.temperature);
        if (c.virtualTemperature) p.insert("VirtualTemperature", *c.virtualTemperature);
        EXPECT_EQ(build(p)->temperature, c.expected);
    }
}

// Only 1 to 65534 minutes count; 0, negative values and 65535 mean no time. The same value goes
// into both keys, so the two directions are held to one rule.
TEST(BatteryReaderBuild, AverageTimesKeepOnlyMeaningfulMinutes) {
    struct Case {
        std::int64_t minutes;
        std::optional<std::int64_t> expected;
    };
    const Case cases[] = {
        {0, std::nullopt}, {1, 1}, {120, 120}, {65534, 65534}, {65535, std::nullopt},
        {-1, std::nullopt}};
    for (const auto& c : cases) {
        const auto p = set(
            {{"CurrentCapacity", 50}, {"AvgTimeToEmpty", c.minutes}, {"AvgTimeToFull", c.minutes}});
        const auto s = build(p);
        EXPECT_EQ(s->timeToEmpty, c.expected) << c.minutes;
        EXPECT_EQ(s->timeToFull, c.expected) << c.minutes;
    }
}

TEST(BatteryReaderBuild, PositiveEstimateReplacesAverageTimeToEmpty) {
    struct Case {
        double estimate;
        std::optional<std::int64_t> expected;
    };
    const double inf = std::numeric_limits<double>::infinity();
    // Zero, negative, infinite, NaN and oversized estimates leave the entry's 120 minutes in
    // place.
    const Case cases[] = {
        {5430, 90}, {5459.9, 90}, {59, 0},     {-1, 120},           {-2, 120},
        {0, 120},   {inf, 120},   {-inf, 120}, {std::nan(""), 120}, {1e300, 120},
    };
    for (const auto& c : cases) {
        const auto p =
            set({{"CurrentCapacity", 50}, {"AvgTimeToEmpty", 120}, {"AvgTimeToFull", 30}});
        const auto s = build(p, c.estimate);
        EXPECT_EQ(s->timeToEmpty, c.expected) << c.estimate;
        // The estimate concerns discharging only, so the time to full keeps its own average.
        EXPECT_EQ(s->timeToFull, 30);
    }
    // The estimate also fills a missing average.
    EXPECT_EQ(build(set({{"CurrentCapacity", 50}}), 600)->timeToEmpty, 10);
}

// Name is preferred and Description is the fallback, also when Name is present but not a text, as
// with the number 5. Watts, voltage and current must be above zero. Each field is judged by
// itself, so a bad wattage does not cost the adapter its name.
TEST(BatteryReaderBuild, AdapterFieldsNeedPositiveFiguresAndTextNames) {
    struct Case {
        Entries adapter;
        std::optional<std::int64_t> watts;
        std::optional<std::string> name;
        std::optional<double> volts, amps;
    };
    const Case cases[] = {
        {{{"Watts", 0}, {"Description", "pd charger"}},
         std::nullopt,
         "pd charger",
         std::nullopt,
         std::nullopt},
        {{{"Watts", 96}, {"Name", 5}, {"Description", "pd charger"}},
         96,
         "pd charger",
         std::nullopt,
         std::nullopt},
        {{{"Name", "94W USB-C"}, {"Description", "pd charger"}},
         std::nullopt,
         "94W USB-C",
         std::nullopt,
         std::nullopt},
        {{{"Watts", -1}, {"AdapterVoltage", 0}, {"Current", -3}},
         std::nullopt,
         std::nullopt,
         std::nullopt,
         std::nullopt},
        {{{"AdapterVoltage", 5000}, {"Current", 1500}, {"Description", PropertyData{}}},
         std::nullopt,
         std::nullopt,
         5.0,
         1.5},
    };
    for (const auto& c : cases) {
        auto p = set({{"CurrentCapacity", 50}});
        p.insert("AdapterDetails", set(c.adapter));
        const auto s = build(p);
        EXPECT_EQ(s->adapterWatts, c.watts);
        EXPECT_EQ(s->adapterName, c.name);
        EXPECT_EQ(s->adapterVoltage, c.volts);
        EXPECT_EQ(s->adapterCurrent, c.amps);
    }
    // Adapter details of another kind are ignored.
    const auto s =
        build(set({{"CurrentCapacity", 50}, {"AdapterDetails", PropertyArray{PropertyValue{70}}}}));
    // An array is not searched for figures: the 70 inside it must not turn up as the wattage.
    EXPECT_EQ(s->adapterWatts, std::nullopt);
    EXPECT_EQ(s->adapterName, std::nullopt);
}

// Health is nominal over design capacity in percent, at most 100: 6000 of 5000 would be 120 and
// gives 100. A design capacity of 0 or below gives 0, which avoids dividing by zero.
TEST(BatterySnapshotDerived, HealthIsCappedAndZeroWithoutDesign) {
    struct Case {
        std::int64_t design, nominal;
        double expected;
    };
    const Case cases[] = {
        {0, 4000, 0}, {-10, 4000, 0}, {5000, 6000, 100}, {5000, 4000, 80}, {5000, 0, 0}};
    for (const auto& c : cases) {
        BatterySnapshot s;
        s.designCapacity = c.design;
        s.nominalCapacity = c.nominal;
        s.fullChargeCapacity = 1;  // health ignores the measured full charge
        EXPECT_DOUBLE_EQ(s.healthPercent(), c.expected);
    }
}

// Answers from its public fields, which a test changes between reads. As created it has no battery
// properties and an estimate of -1, which counts as none.
class FakeMachine : public Machine {
  public:
    std::optional<PropertySet> properties;
    double estimate = -1;
    // Mutable because the method that counts its calls is const.
    mutable int estimateCalls = 0;

    std::optional<PropertySet> batteryProperties() const override { return properties; }
    double timeRemainingEstimate() const override {
        ++estimateCalls;
        return estimate;
    }
    std::optional<std::string> hwModel() const override { return std::nullopt; }
    std::string toolPath(std::string_view path) const override { return std::string(path); }
};

// Without properties the read gives nothing and must not ask for an estimate. With them, 5430
// seconds gives 90 minutes instead of the entry's 120, so the machine's estimate really reaches
// the build, and it is asked for just once.
TEST(BatteryReaderRead, UsesTheMachinesPropertiesAndEstimateOnce) {
    FakeMachine machine;
    EXPECT_FALSE(BatteryReader::read(machine));
    EXPECT_EQ(machine.estimateCalls, 0);

    machine.properties = fullEntry();
    machine.estimate = 5430;
    const auto s = BatteryReader::read(machine);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->timeToEmpty, 90);
    EXPECT_EQ(machine.estimateCalls, 1);
}

}  // namespace
}  // namespace orvel
