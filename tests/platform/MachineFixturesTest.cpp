// The machine folders under tests/fixtures/machines, read end to end: the registry entry
// through MachineRoot and BatteryReader, the tools as real processes through the readers.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/replayed/MachineRoot.h"
#include "sources/BatteryIdentity.h"
#include "sources/BatteryReader.h"
#include "sources/EnergyTop.h"
#include "sources/PowerLog.h"
#include "sources/PowerSettings.h"
#include "sources/Shell.h"

namespace orvel {
namespace {

namespace fs = std::filesystem;

const fs::path kMachines = fs::path(ORVEL_FIXTURES) / "machines";

MachineRoot machine(const std::string& name) {
    return MachineRoot(kMachines / name);
}

std::vector<std::string> values(const std::vector<PowerSetting>& rows) {
    std::vector<std::string> out;
    for (const auto& row : rows) out.push_back(row.value);
    return out;
}

std::vector<std::string> names(const std::vector<AppEnergy>& apps) {
    std::vector<std::string> out;
    for (const auto& app : apps) out.push_back(app.name);
    return out;
}

// The one machine checked through every reader. The expected numbers are those stored in its
// folder, so a change to the fixture and a change here belong together.
TEST(MachineFixtures, DischargingMacBookReadsAsDesigned) {
    const auto mac = machine("discharging-macbook");
    const auto s = BatteryReader::read(mac);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->percent, 64);
    EXPECT_FALSE(s->externalConnected);
    EXPECT_FALSE(s->isCharging);
    EXPECT_FALSE(s->fullyCharged);
    EXPECT_EQ(s->cycleCount, 187);
    EXPECT_EQ(s->designCycles, 1000);
    EXPECT_EQ(s->designCapacity, 6249);
    EXPECT_EQ(s->nominalCapacity, 5687);
    EXPECT_EQ(s->fullChargeCapacity, 5602);
    EXPECT_EQ(s->remainingCapacity, 3585);
    // Health is the nominal capacity over the design capacity: 5687 / 6249 is about 91.0 percent.
    // Using the full-charge capacity instead would give about 89.6 and fail.
    EXPECT_NEAR(s->healthPercent(), 91.0, 0.05);
    EXPECT_DOUBLE_EQ(s->voltage, 11.614);
    // A missing current becomes NaN, which equals nothing, so the check fails without
    // dereferencing an empty optional.
    EXPECT_DOUBLE_EQ(s->amperage.value_or(std::nan("")), -0.911);
    // Telemetry and the registry's own current tell the same story.
    EXPECT_DOUBLE_EQ(s->batteryPower, 10.522);
    // Current is negative while discharging and battery power positive, hence the minus sign.
    // 11.614 V × 0.911 A is about 10.58 W, within 0.1 of the 10.522 W reported.
    EXPECT_NEAR(s->batteryPower, -s->voltage * s->amperage.value_or(std::nan("")), 0.1);
    EXPECT_DOUBLE_EQ(*s->systemLoad, 10.522);
    EXPECT_DOUBLE_EQ(*s->systemPowerIn, 0);
    EXPECT_EQ(s->temperature, 31.05);
    EXPECT_EQ(s->timeToEmpty, 234);  // the estimate file, not AvgTimeToEmpty's 237
    // An absent time is an empty optional, not zero, since zero minutes would be a valid answer.
    EXPECT_EQ(s->timeToFull, std::nullopt);
    EXPECT_EQ(s->adapterWatts, std::nullopt);
    EXPECT_EQ(s->adapterName, std::nullopt);

    // The log is stamped relative to now: unplugged two hours ago, one 40-minute sleep.
    const auto session = PowerLog::currentSession(mac);
    ASSERT_TRUE(session);
    EXPECT_EQ(session->startPercent, 86);
    // The 40 minutes of sleep in seconds.
    EXPECT_EQ(session->sleepSeconds, 2400);
    EXPECT_EQ(session->sleepPercentDrop, 2);
    const double ago = secondsBetween(session->unpluggedAt, std::chrono::system_clock::now());
    // The two minutes of slack cover the time between the log being stamped and the clock being
    // read here.
    EXPECT_NEAR(ago, 7200, 120);

    const auto apps = EnergyTop::sample(mac);
    // The order is part of the check: the list runs from the app with the highest impact down, and
    // the first entry is examined more closely below.
    EXPECT_EQ(names(apps), (std::vector<std::string>{
                               "Google Chrome", "WindowServer", "kernel_task",
                               "Slack Helper (Renderer)", "Code Helper (Renderer)", "Spotify",
                               "coreaudiod", "Terminal", "mds_stores", "Finder"}));
    // Calling front() on an empty list is undefined, so the test has to stop here if nothing was
    // sampled.
    ASSERT_FALSE(apps.empty());
    EXPECT_EQ(apps.front().id, 2231);
    EXPECT_DOUBLE_EQ(apps.front().impact, 21.7);

    EXPECT_EQ(values(PowerSettings::read(mac)),
              (std::vector<std::string>{"Выкл", "2 мин", "1 мин", "10 мин", "Выкл", "Вкл", "3"}));
    EXPECT_EQ(PowerSettings::sleepPreventers(mac),
              (std::vector<std::string>{"powerd", "coreaudiod", "caffeinate"}));
    EXPECT_EQ(BatteryIdentity::read(mac), (BatteryIdentity{"F8Y21470AZ7Q1LXBJ", "bq40z651", "2103",
                                                           "Норма", "MacBookPro18,3"}));
}

TEST(MachineFixtures, ChargingMacBookReadsAsDesigned) {
    const auto mac = machine("charging-macbook");
    const auto s = BatteryReader::read(mac);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->percent, 72);
    EXPECT_TRUE(s->externalConnected);
    EXPECT_TRUE(s->isCharging);
    EXPECT_FALSE(s->fullyCharged);
    EXPECT_DOUBLE_EQ(s->amperage.value_or(std::nan("")), 2.493);
    // Battery power turns negative while charging, the mirror image of the discharging machine.
    EXPECT_DOUBLE_EQ(s->batteryPower, -30.345);
    EXPECT_NEAR(s->batteryPower, -s->voltage * s->amperage.value_or(std::nan("")), 0.2);
    EXPECT_DOUBLE_EQ(*s->systemLoad, 8.73);
    // The input roughly covers both consumers: 8.73 W of load plus 30.345 W into the battery makes
    // 39.075 W, a little under the 39.695 W drawn.
    EXPECT_DOUBLE_EQ(*s->systemPowerIn, 39.695);
    EXPECT_EQ(s->timeToEmpty, std::nullopt);
    EXPECT_EQ(s->timeToFull, 78);
    EXPECT_EQ(s->adapterWatts, 96);
    EXPECT_EQ(s->adapterName, "96W USB-C Power Adapter");
    EXPECT_EQ(s->adapterVoltage, 20.0);
    // 20 V × 4.8 A gives the adapter's 96 W.
    EXPECT_EQ(s->adapterCurrent, 4.8);

    // A battery stretch earlier today, closed by the plug-in 20 minutes ago.
    EXPECT_EQ(PowerLog::currentSession(mac), std::nullopt);
    EXPECT_EQ(values(PowerSettings::read(mac)),
              (std::vector<std::string>{"Выкл", "10 мин", "1 мин", "10 мин", "Вкл", "Вкл", "3"}));
    EXPECT_EQ(PowerSettings::sleepPreventers(mac), (std::vector<std::string>{"powerd", "Music"}));
    EXPECT_EQ(EnergyTop::sample(mac).size(), 10u);
}

// Full and idle on the adapter is a state of its own: not charging, no current, and no time
// estimate in either direction.
TEST(MachineFixtures, FullOnAdapterReadsAsDesigned) {
    const auto mac = machine("full-on-adapter");
    const auto s = BatteryReader::read(mac);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->percent, 100);
    EXPECT_TRUE(s->externalConnected);
    EXPECT_FALSE(s->isCharging);
    EXPECT_TRUE(s->fullyCharged);
    EXPECT_DOUBLE_EQ(s->amperage.value_or(std::nan("")), 0);
    EXPECT_DOUBLE_EQ(s->batteryPower, 0);
    EXPECT_DOUBLE_EQ(*s->systemLoad, 7.84);
    // With nothing flowing through the battery, the input equals the system load.
    EXPECT_DOUBLE_EQ(*s->systemPowerIn, 7.84);
    EXPECT_EQ(s->timeToEmpty, std::nullopt);
    EXPECT_EQ(s->timeToFull, std::nullopt);
    EXPECT_EQ(s->adapterWatts, 70);
    EXPECT_EQ(s->adapterName, "pd charger");  // no Name: the description stands in

    EXPECT_EQ(PowerLog::currentSession(mac), std::nullopt);
    EXPECT_EQ(BatteryIdentity::read(mac).condition, "Норма");
}

TEST(MachineFixtures, DesktopWithoutBatteryStillAnswersTheTools) {
    const auto mac = machine("no-battery");
    // No battery gives no snapshot at all, rather than one filled with zeros, while the tool-based
    // readers below still answer.
    EXPECT_EQ(BatteryReader::read(mac), std::nullopt);
    // A negative estimate means that no remaining time is known.
    EXPECT_LT(mac.timeRemainingEstimate(), 0);
    EXPECT_EQ(PowerLog::currentSession(mac), std::nullopt);
    // No lowpowermode on a desktop: the row falls back to powermode.
    EXPECT_EQ(values(PowerSettings::read(mac)),
              (std::vector<std::string>{"Выкл", "10 мин", "Никогда", "10 мин", "Вкл", "Вкл", "0"}));
    EXPECT_EQ(PowerSettings::sleepPreventers(mac),
              (std::vector<std::string>{"powerd", "sharingd"}));
    EXPECT_EQ(names(EnergyTop::sample(mac)),
              (std::vector<std::string>{"Final Cut Pro", "WindowServer", "kernel_task", "Safari",
                                        "mds_stores"}));
    // The four battery fields fall back to dashes and only the model identifier is filled in.
    EXPECT_EQ(BatteryIdentity::read(mac), (BatteryIdentity{"—", "—", "—", "—", "Mac14,13"}));
}

// The stand-ins answer only the argument lists the readers use; anything else gets the
// silence a failed tool gives.
TEST(MachineFixtures, ToolsRefuseOtherArguments) {
    // Covers missing, extra and altered arguments. The entries that hold a whole command line in
    // one string check that arguments arrive separately: "-g log" as a single argument is not the
    // same call as "-g" followed by "log".
    const std::vector<std::pair<std::string, std::vector<std::string>>> wrong{
        {"/usr/bin/pmset", {}},
        {"/usr/bin/pmset", {"-g", "batt"}},
        {"/usr/bin/pmset", {"-g", "log", "extra"}},
        {"/usr/bin/pmset", {"-g log"}},
        {"/usr/bin/top", {"-l", "1"}},
        {"/usr/bin/top",
         {"-l", "2", "-s", "2", "-stats", "pid,power,command", "-o", "power", "-n", "5"}},
        {"/usr/bin/top", {"-l 2 -s 2 -stats pid,power,command -o power -n 12"}},
        {"/usr/sbin/system_profiler", {"SPHardwareDataType"}},
        {"/usr/sbin/system_profiler", {}},
    };
    for (const auto& name :
         {"discharging-macbook", "charging-macbook", "full-on-adapter", "no-battery"}) {
        const auto mac = machine(name);
        for (const auto& [tool, arguments] : wrong) {
            // A run that gives no result and one that prints nothing are both accepted as silence.
            EXPECT_EQ(Shell::run(mac.toolPath(tool), arguments).value_or(""), "")
                << name << " " << tool;
        }
        // A call that must succeed. Without it, a wrong tool path would make every refusal above
        // pass.
        EXPECT_NE(Shell::run(mac.toolPath("/usr/bin/pmset"), {"-g"}).value_or(""), "") << name;
    }
}

}  // namespace
}  // namespace orvel
