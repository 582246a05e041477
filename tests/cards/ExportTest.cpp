// The JSON report and the metrics built from a model: figures the machine did not give are
// null or left out (never 0), outside texts cannot break either format, and the health rule.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "../support/TestModel.h"
#include "cards/ExportFigures.h"
#include "cards/JsonReport.h"
#include "cards/JsonWriter.h"
#include "cards/MetricsReport.h"
#include "sources/Utf8.h"

namespace orvel::cards {
namespace {

using testing::discharging;

// A reading that knows the charge and nothing else: the reader keeps 0 for what it lacks.
BatterySnapshot chargeOnly() {
    // The optionals are cleared by hand, so the tests below do not depend on what BatterySnapshot
    // starts them with. Voltage, current and the capacities are left at their defaults, since
    // those defaults are the case under test.
    BatterySnapshot s;
    s.percent = 40;
    s.cycleCount = std::nullopt;
    s.designCycles = std::nullopt;
    s.systemLoad = std::nullopt;
    s.systemPowerIn = std::nullopt;
    return s;
}

// Plain substring search: an expected text that ends in a number also matches a longer number.
// Where the end of the value matters, the caller adds the line break, as in "0.4\n".
bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Neither a raw control character (the layout's own line breaks aside) nor a byte that is not
// UTF-8.
void expectCleanText(const std::string& text) {
    // Works because decoding leaves valid UTF-8 as it was and changes malformed bytes, so any
    // difference means the report let a bad byte through.
    EXPECT_EQ(Utf8::decode(text), text) << "invalid UTF-8";
    // Without the cast, a signed char would make each byte of a Cyrillic letter negative, and so
    // smaller than 0x20.
    for (char c : text) EXPECT_FALSE(static_cast<unsigned char>(c) < 0x20 && c != '\n') << int(c);
}

// Quotes and backslashes are escaped, a line break or tab becomes a space, other controls are
// dropped, and each malformed byte becomes one U+FFFD. The NUL case passes its length, 8, because
// a string built from a bare literal would stop after "nul". The C1 literal is split so that the
// hex escape does not swallow the "c1" after it.
TEST(JsonWriterTest, StringsFromOutsideAreEscapedAndCleaned) {
    const struct {
        std::string in;
        std::string out;
    } cases[] = {
        {"plain", "\"plain\""},
        {"say \"hi\"", "\"say \\\"hi\\\"\""},
        {"C:\\path", "\"C:\\\\path\""},
        {"Ёмкость", "\"Ёмкость\""},
        {"red\x1b[31mtext", "\"red[31mtext\""},  // a terminal escape loses its control
        {"one\ntwo\tthree", "\"one two three\""},
        {std::string("nul\0byte", 8), "\"nulbyte\""},
        {"bad \xff\xfe byte", "\"bad \xEF\xBF\xBD\xEF\xBF\xBD byte\""},
        {"cut \xD0", "\"cut \xEF\xBF\xBD\""},  // a truncated two-byte sequence
        {"\xC2\x9B"
         "c1",
         "\"c1\""},  // C1 control
    };
    for (const auto& c : cases) EXPECT_EQ(jsonString(c.in), c.out) << c.in;
}

// The second argument is the number of decimals: 1.23456 at 3 gives 1.235, and 2.5 at 0 gives 3,
// so a half rounds up here. JSON has no NaN or infinity, hence null. A small negative that rounds
// away must come out as 0, not -0. 1e307 times 100 would overflow a double, so that value is
// written unrounded.
TEST(JsonWriterTest, NumbersAndNesting) {
    // Indent 0 puts everything on one line with no line break at the end; the default writer
    // further down indents by two spaces and ends with one.
    JsonWriter w(0);
    w.beginObject();
    w.key("a").value(1.23456, 3);
    w.key("b").value(std::numeric_limits<double>::quiet_NaN());
    w.key("c").value(std::numeric_limits<double>::infinity());
    w.key("d").value(-0.0001, 3);
    w.key("e").value(std::int64_t{-42});
    w.key("f").beginArray().value(true).null().value(2.5, 0).endArray();
    w.key("g").beginObject().endObject();
    w.key("h").value(std::optional<std::string>());
    w.key("i").value(1e307, 2);  // too big to scale for rounding
    w.key("j").value(0.1 + 0.2, 6);
    w.endObject();
    EXPECT_EQ(w.text(),
              R"({"a":1.235,"b":null,"c":null,"d":0,"e":-42,"f":[true,null,3],"g":{},"h":null,)"
              R"("i":1e+307,"j":0.3})");

    JsonWriter pretty;
    pretty.beginObject().key("x").beginArray().value(1).value(2).endArray().endObject();
    EXPECT_EQ(pretty.text(), "{\n  \"x\": [\n    1,\n    2\n  ]\n}\n");
}

// Attention is due from 1000 cycles on or below 80 % health, and either is enough: 1000 cycles at
// 85 % is true, 187 cycles at exactly 80 % is false. A missing figure leaves the decision to the
// other one; with both missing the answer is unknown, not false.
TEST(ExportFiguresTest, TheHealthRule) {
    const struct {
        std::optional<std::int64_t> cycles;
        std::optional<double> health;
        std::optional<bool> attention;
    } cases[] = {
        {999, 85.0, false},
        {1000, 85.0, true},
        {187, 80.0, false},
        {187, 79.99, true},
        {std::nullopt, 79.0, true},
        {std::nullopt, 95.0, false},
        {1500, std::nullopt, true},
        {12, std::nullopt, false},
        {std::nullopt, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(needsAttention(c.cycles, c.health), c.attention)
            << c.cycles.value_or(-1) << " " << c.health.value_or(-1);
}

TEST(ExportFiguresTest, UnmeasuredFiguresAreAbsentNotZero) {
    testing::TestModel m(chargeOnly());
    const ExportFigures f = exportFigures(*m);
    ASSERT_TRUE(f.available);
    EXPECT_EQ(f.percent, 40);
    EXPECT_EQ(f.status, "discharging");
    // What is dereferenced is the optional itself, so this tests presence: a stored 0.0 would
    // fail.
    for (const auto* figure :
         {&f.volts, &f.amperes, &f.batteryWatts, &f.systemWatts, &f.inputWatts, &f.remainingWh,
          &f.fullWh, &f.designWh, &f.healthPercent, &f.celsius, &f.timeLeftSeconds})
        EXPECT_FALSE(*figure) << "figure " << (figure - &f.volts);
    for (const auto* mah :
         {&f.remainingMah, &f.fullChargeMah, &f.maximumMah, &f.designMah, &f.lostMah, &f.cycles})
        EXPECT_FALSE(*mah);
    // Absent rather than false: the rule has neither cycles nor health to go by. The null expected
    // in the JSON below tells the two apart.
    EXPECT_FALSE(f.needsAttention);

    const std::string json = jsonReport(*m);
    // The JSON keeps its keys and writes null, while the metrics below drop the whole family.
    for (const char* key :
         {"\"voltage_v\": null", "\"current_a\": null", "\"battery_power_w\": null",
          "\"remaining_wh\": null", "\"design_capacity_mah\": null", "\"health_percent\": null",
          "\"needs_attention\": null", "\"cycle_count\": null", "\"time_left_s\": null",
          "\"sleep_preventers\": null"})
        EXPECT_TRUE(contains(json, key)) << key;

    const std::string metrics = metricsReport(*m);
    // Searching for the bare name also catches HELP and TYPE lines, so a family without a sample
    // may not leave its header behind. The design energy name is only a prefix and matches
    // whatever unit follows it.
    for (const char* family : {"orvel_battery_voltage_volts", "orvel_battery_current_amperes",
                               "orvel_battery_health_ratio", "orvel_battery_cycles",
                               "orvel_battery_needs_attention", "orvel_battery_design_energy"})
        EXPECT_FALSE(contains(metrics, family)) << family;
    // No identity was set on this model, so the sample has no label braces.
    EXPECT_TRUE(contains(metrics, "orvel_battery_charge_ratio 0.4\n"));
}

TEST(ExportFiguresTest, AMeasuredZeroStays) {
    // On the adapter with a voltage, no current flows: that is a reading.
    BatterySnapshot s = discharging();
    s.externalConnected = true;
    s.fullyCharged = true;
    s.amperage = 0;
    s.batteryPower = 0;
    s.systemLoad = 7.5;
    // The fixture holds 3000 mAh at 12 V, which is 36 Wh; at 8 W that lasts 4.5 h, or 16200 s.
    testing::TestModel m(s);
    const ExportFigures f = exportFigures(*m);
    EXPECT_EQ(f.amperes, 0.0);
    EXPECT_EQ(f.batteryWatts, 0.0);
    EXPECT_EQ(f.status, "full");
    ASSERT_TRUE(f.adapter);
    // The adapter entry exists as soon as one is connected, even though its wattage is unknown.
    EXPECT_FALSE(f.adapter->ratedWatts);
    // The energy stored, at a light and a heavy load.
    EXPECT_NEAR(*f.runtimeAt8WattsSeconds, 3000 * 12.0 / 1000 / 8 * 3600, 1e-6);
    EXPECT_FALSE(f.timeLeftSeconds) << "no time left on the adapter";
    EXPECT_TRUE(contains(metricsReport(*m), "orvel_battery_current_amperes 0\n"));
}

TEST(JsonReportTest, FiguresInTheirUnits) {
    BatterySnapshot s = discharging();
    s.amperage = -0.9;
    // In minutes; the report gives seconds, 234 × 60 = 14040.
    s.timeToEmpty = 234;
    testing::TestModel m(s);
    // Unplugged two hours ago at 79 %, with 2400 s asleep that cost 2 %. Now at 57 %, 22 % is
    // used, 20 % of it awake; over 7200 - 2400 = 4800 s that is 15 % per hour.
    m->session.set(BatterySession{addSeconds(m.now(), -7200), 79, 2400, 2});
    // An empty list is reported as [], whereas a list that was not set is null, as in the
    // charge-only test.
    m->preventers.set(std::vector<std::string>{});  // known: nobody
    const std::string json = jsonReport(*m);
    for (const char* entry : {
             "\"percent\": 57",
             "\"status\": \"discharging\"",
             "\"time_left_s\": 14040",  // 234 min
             "\"voltage_v\": 12",
             "\"current_a\": -0.9",
             "\"remaining_wh\": 36",    // 3000 mAh × 12 V
             "\"health_percent\": 90",  // 4500 of 5000 mAh
             "\"capacity_lost_mah\": 500",
             "\"needs_attention\": false",
             "\"elapsed_s\": 7200",
             "\"sleep_s\": 2400",
             "\"percent_used\": 22",
             "\"active_drain_percent_per_hour\": 15",  // 20 % awake in 4800 s
             "\"apps\": null",
             "\"sleep_preventers\": []",
         })
        EXPECT_TRUE(contains(json, entry)) << entry << "\n" << json;
    // Unix time in whole seconds. The session start lies a whole number of seconds before now, so
    // cutting the fraction before subtracting gives the same result.
    EXPECT_TRUE(contains(json, "\"unplugged_at\": " +
                                   std::to_string(std::chrono::duration_cast<std::chrono::seconds>(
                                                      m.now().time_since_epoch())
                                                      .count() -
                                                  7200)));
}

TEST(JsonReportTest, HostileNamesStayInsideTheirStrings) {
    testing::TestModel m(discharging());
    BatteryIdentity id;
    // The quote and brace try to close the string and its object and add a key of their own.
    // Escaping keeps them as text, and the two control characters vanish, leaving "]0;title".
    id.model = "Book\"}, \"x\": 1 \x1b]0;title\x07";
    id.serial = "\xff\xfe";
    m->identity.set(id);
    m->apps.set({AppEnergy{7, "evil\nname\\\x1b[2J", 3.5}});
    // The carriage return has no expected text of its own; the clean-text check on the JSON covers
    // it.
    m->preventers.set(std::vector<std::string>{"caffeinate\r"});
    JsonReportOptions options;
    // App names reach the report only on request, and without them the hostile one would not be
    // tested.
    options.apps = true;
    const std::string json = jsonReport(*m, options);
    expectCleanText(json);
    EXPECT_TRUE(contains(json, R"("machine_model": "Book\"}, \"x\": 1 ]0;title")")) << json;
    EXPECT_TRUE(contains(json, R"("name": "evil name\\[2J")")) << json;
    EXPECT_TRUE(contains(json, "\"serial\": \"\xEF\xBF\xBD\xEF\xBF\xBD\""));

    const std::string metrics = metricsReport(*m);
    expectCleanText(metrics);
    EXPECT_TRUE(contains(metrics, R"(model="Book\"}, \"x\": 1 ]0;title")")) << metrics;
}

// Unlike in JSON strings, a line break survives as the two characters \n, because a raw one would
// end the sample line. A tab still becomes a space, and escape and DEL are dropped.
TEST(MetricsReportTest, LabelValuesAreEscaped) {
    EXPECT_EQ(metricsLabelValue("a\"b\\c\nd"), "a\\\"b\\\\c\\nd");
    EXPECT_EQ(metricsLabelValue("tab\there"), "tab here");
    EXPECT_EQ(metricsLabelValue("\x1b[1mbold\x7f"), "[1mbold");
    EXPECT_EQ(metricsLabelValue("\xC3"), "\xEF\xBF\xBD");
}

TEST(MetricsReportTest, FamiliesAndLabels) {
    BatterySnapshot s = discharging();
    // Enough on its own for needs_attention to be 1, although health is 90 %.
    s.cycleCount = 1000;
    testing::TestModel m(s);
    BatteryIdentity id;
    id.model = "MacBookPro18,3";
    id.deviceName = "bq40z651";
    m->identity.set(id);
    const std::string metrics = metricsReport(*m);
    // The label order is part of the expected text: battery, from the device name, comes before
    // model.
    const std::string labels = "{battery=\"bq40z651\",model=\"MacBookPro18,3\"}";
    // Metrics use base units: 5000 mAh is 5 Ah × 3600 = 18000 coulombs, and 36 Wh × 3600 = 129600
    // joules. Percentages become ratios, 57 % being 0.57.
    for (const std::string& line : {
             std::string("# HELP orvel_battery_needs_attention "),
             std::string("# TYPE orvel_battery_needs_attention gauge\n"),
             "orvel_battery_needs_attention" + labels + " 1\n",
             "orvel_battery_charge_ratio" + labels + " 0.57\n",
             "orvel_battery_health_ratio" + labels + " 0.9\n",
             "orvel_battery_cycles" + labels + " 1000\n",
             "orvel_battery_design_capacity_coulombs" + labels + " 18000\n",  // 5000 mAh
             "orvel_battery_remaining_energy_joules" + labels + " 129600\n",  // 36 Wh
             std::string("orvel_battery_info{battery=\"bq40z651\",model=\"MacBookPro18,3\","
                         "platform=\"mac\"} 1\n"),
         })
        EXPECT_TRUE(contains(metrics, line)) << line << "\n" << metrics;

    // Without a reading: the machine is still named, and says it has no battery.
    m->update(std::nullopt);
    const std::string none = metricsReport(*m);
    // The identity is still set, so the model label stays, while the battery label goes with the
    // battery.
    EXPECT_TRUE(contains(none, "orvel_battery_present{model=\"MacBookPro18,3\"} 0\n")) << none;
    EXPECT_FALSE(contains(none, "battery=")) << "no battery to name";
    EXPECT_FALSE(contains(none, "orvel_battery_charge_ratio"));
}

}  // namespace
}  // namespace orvel::cards
