/*
 * Checks how a battery's identity is picked out of a text report, with the model handed in
 * separately. Captured reports show that whole layouts parse, and one-line reports pin down the
 * matching of keys and values. Expected values are given in the order serial, device name,
 * firmware, condition, model, and a default identity holds a dash in each field.
 */
#include "sources/BatteryIdentity.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace orvel {
namespace {

// The check for an empty text names a missing capture, which would otherwise show up only as a
// puzzling mismatch in the parsed fields.
std::string report(const std::string& name) {
    std::ifstream in(std::string(ORVEL_FIXTURES) + "/captures/system-profiler/" + name);
    std::stringstream s;
    s << in.rdbuf();
    EXPECT_FALSE(s.str().empty()) << name;
    return s.str();
}

TEST(BatteryIdentity, RealReports) {
    const struct {
        const char* file;
        BatteryIdentity expected;
    } cases[] = {
        {"intel-usbc-charging.txt", {"HD2J77", "bq20z451", "901", "Норма", "MacBookPro14,1"}},
        {"intel-10.11-on-battery.txt",
         {"C01437408B3F90MA2", "bq20z451", "511", "Норма", "MacBookPro14,1"}},
        // The serial was left out by the report's author.
        {"m1-air-11.2.3.txt", {"—", "bq20z451", "1002", "Норма", "MacBookPro14,1"}},
        // Old layout: "Device name" in other capitals, the only serial the charger's, no
        // translation.
        {"intel-10.6.6-replace-now.txt",
         {"0x005a4e88", "—", "102a", "Replace Now", "MacBookPro14,1"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        EXPECT_EQ(BatteryIdentity::parse(report(c.file), "MacBookPro14,1"), c.expected);
    }
}

// Keys match with their exact capitals at the start of a line, after any indentation, and directly
// before the colon. The first matching line settles a field even when its value is empty, and only
// the two exact condition texts are translated.
TEST(BatteryIdentity, Fields) {
    const struct {
        const char* what;
        std::string report;
        BatteryIdentity expected;
    } cases[] = {
        {"empty report", "", {}},
        {"condition Normal", "Condition: Normal\n", {"—", "—", "—", "Норма", "—"}},
        {"condition Service Recommended",
         "\t\t  Condition: Service Recommended  \n",
         {"—", "—", "—", "Требуется обслуживание", "—"}},
        {"condition in other capitals untranslated",
         "Condition: normal\n",
         {"—", "—", "—", "normal", "—"}},
        {"empty value stops the search", "  Serial Number:\n  Serial Number: ABC\n", {}},
        {"value with spaces inside",
         "Device Name: \t bq 40 z651 \t\n",
         {"—", "bq 40 z651", "—", "—", "—"}},
        {"space before the colon is another key", "Serial Number : ABC\n", {}},
        {"key must start the line", "Old Serial Number: ABC\n", {}},
        {"first line wins",
         "Firmware Version: 1\nFirmware Version: 2\n",
         {"—", "—", "1", "—", "—"}},
        {"colon inside the value kept", "Serial Number: A:B\n", {"A:B", "—", "—", "—", "—"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(BatteryIdentity::parse(c.report, std::nullopt), c.expected);
    }
}

// The model comes from the second argument; an empty value and a missing one both give the dash.
TEST(BatteryIdentity, ModelFromTheKernelValue) {
    EXPECT_EQ(BatteryIdentity::parse("", "Mac14,2").model, "Mac14,2");
    EXPECT_EQ(BatteryIdentity::parse("", "").model, "—");
    EXPECT_EQ(BatteryIdentity::parse("", std::nullopt).model, "—");
}

}  // namespace
}  // namespace orvel
