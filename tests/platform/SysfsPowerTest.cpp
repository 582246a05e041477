/*
 * Checks how Linux power-supply attributes become one battery reading. Most tests take a directory
 * tree laid out like sysfs, let SysfsPower list its power devices and turn those into a snapshot
 * with snapshotFromDevices; the mapping tests enter one step later, with nodes held in memory.
 * Captured text dumps are first written out as such a tree, and odd attributes are planted in a
 * copy of a fixture. Generated trees live in the temp directory under a name with the process id,
 * so a reading has to be taken before its root is deleted.
 */
#include "platform/linux/SysfsPower.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <regex>

#include "sources/PowerDevices.h"

namespace orvel {
namespace {

namespace fs = std::filesystem;

const fs::path kTrees = fs::path(ORVEL_FIXTURES) / "sysfs";
// Plain text captures, which no reader takes directly: treeFromDump has to turn each into a tree
// first.
const fs::path kDumps = fs::path(ORVEL_FIXTURES) / "captures" / "linux-sysfs";

// The reading the program makes of a tree: its power devices, made into one snapshot.
std::optional<BatterySnapshot> reading(const fs::path& root) {
    // The root stands in for "/", so the same lookup of sys/class/power_supply runs on a fixture
    // as on a machine.
    return snapshotFromDevices(SysfsPower(root).powerDevices());
}

std::optional<BatterySnapshot> readTree(const std::string& name) {
    return reading(kTrees / name);
}

// Amperage counts into the battery and batteryPower out of it, so the two have opposite signs:
// -0.756 A at 12.6 V is 9.5256 W drawn.
TEST(SysfsPower, ChargeFamilyDischargingWithUnsignedCurrent) {
    const auto s = readTree("charge-discharging");
    ASSERT_TRUE(s);
    EXPECT_EQ(s->percent, 98);
    EXPECT_FALSE(s->isCharging);
    EXPECT_FALSE(s->externalConnected);
    EXPECT_FALSE(s->fullyCharged);
    EXPECT_EQ(s->cycleCount, std::nullopt);  // the driver's 0 is no count
    EXPECT_EQ(s->designCapacity, 4912);
    EXPECT_EQ(s->nominalCapacity, 4804);
    EXPECT_EQ(s->fullChargeCapacity, 4804);
    EXPECT_EQ(s->remainingCapacity, 4723);
    EXPECT_DOUBLE_EQ(s->voltage, 12.6);
    // An absent amperage becomes NaN, which equals nothing, so the check fails instead of reading
    // an empty optional.
    EXPECT_DOUBLE_EQ(s->amperage.value_or(std::nan("")), -0.756);
    EXPECT_NEAR(s->batteryPower, 9.5256, 1e-9);  // positive: drawn from the battery
    // With no adapter the battery feeds the whole machine, so the load is the battery's own power.
    EXPECT_NEAR(*s->systemLoad, 9.5256, 1e-9);
    EXPECT_EQ(s->temperature, std::nullopt);
    EXPECT_EQ(s->timeToEmpty, std::nullopt);  // the kernel gives none; the model makes its own
    EXPECT_EQ(s->timeToFull, std::nullopt);
    EXPECT_EQ(s->adapterWatts, std::nullopt);
}

// An energy-family battery reports watt-hours and watts, so milliamp-hours and amperes have to be
// derived here. Capacities divide by the design voltage, the current by the present one.
TEST(SysfsPower, EnergyFamilyChargingWithUsbCAdapter) {
    const auto s = readTree("energy-charging");
    ASSERT_TRUE(s);
    EXPECT_EQ(s->percent, 93);
    EXPECT_TRUE(s->isCharging);
    EXPECT_TRUE(s->externalConnected);
    EXPECT_EQ(s->designCapacity, 8700);  // 93.96 Wh at the 10.8 V design voltage
    EXPECT_EQ(s->fullChargeCapacity, 6981);
    // 70.15 Wh / 10.8 V is 6.4954 Ah, rounded to whole milliamp-hours.
    EXPECT_EQ(s->remainingCapacity, 6495);
    EXPECT_DOUBLE_EQ(s->voltage, 12.473);
    // 16.751 W at 12.473 V is about 1.343 A, positive because it flows into the battery.
    EXPECT_NEAR(s->amperage.value_or(std::nan("")), 16.751 / 12.473, 1e-9);
    EXPECT_DOUBLE_EQ(s->batteryPower, -16.751);
    EXPECT_EQ(s->timeToEmpty, std::nullopt);
    EXPECT_EQ(s->timeToFull, std::nullopt);  // the kernel gives none
    // The contract's 20 V times 3.25 A.
    EXPECT_EQ(s->adapterWatts, 65);
    EXPECT_EQ(s->adapterVoltage, 20.0);
    EXPECT_EQ(s->adapterCurrent, 3.25);
    EXPECT_EQ(s->adapterName, std::nullopt);
}

TEST(SysfsPower, FullWithoutAdapterNodeSkipsPeripheralBatteries) {
    const auto s = readTree("full");
    ASSERT_TRUE(s);
    EXPECT_EQ(s->percent, 99);  // the laptop's, not the mouse's 40
    EXPECT_TRUE(s->fullyCharged);
    EXPECT_FALSE(s->isCharging);
    // No adapter node says so in this tree; a full battery is taken as being on external power.
    EXPECT_TRUE(s->externalConnected);
    EXPECT_EQ(s->cycleCount, 8);
    EXPECT_EQ(s->designCapacity, 5325);  // the energy family at the design voltage
    EXPECT_EQ(s->remainingCapacity, 4665);
    EXPECT_DOUBLE_EQ(*s->temperature, 21.5);
    EXPECT_EQ(s->timeToEmpty, std::nullopt);  // 3932100 s is the gauge's "unknown"
    EXPECT_EQ(s->timeToFull, std::nullopt);
    EXPECT_DOUBLE_EQ(s->amperage.value_or(std::nan("")), 0);
}

TEST(SysfsPower, NotChargingOnAdapterMovesNoCharge) {
    const auto s = readTree("not-charging-on-ac");
    ASSERT_TRUE(s);
    EXPECT_EQ(s->percent, 94);
    EXPECT_FALSE(s->isCharging);
    EXPECT_FALSE(s->fullyCharged);
    EXPECT_TRUE(s->externalConnected);
    EXPECT_DOUBLE_EQ(s->amperage.value_or(std::nan("")),
                     0);  // the driver's 1 mA trickle is no flow
    // Health is the full charge against the design capacity: 2871 of 8509 mAh is about 33.7 %.
    EXPECT_NEAR(s->healthPercent(), 2871.0 / 8509 * 100, 1e-9);
    EXPECT_EQ(s->timeToEmpty, std::nullopt);
    EXPECT_EQ(s->timeToFull, std::nullopt);
}

// A tree with no laptop battery and a root that does not exist end alike, in an absent snapshot
// and not in an exception.
TEST(SysfsPower, NoSystemBatteryIsAbsent) {
    EXPECT_FALSE(readTree("no-battery"));
    EXPECT_FALSE(readTree("does-not-exist"));
}

// One unreadable attribute must not cost the whole reading. Voltage and design capacity show a
// missing value as 0, while amperage, cycle count and temperature are optionals and stay empty.
TEST(SysfsPower, BrokenAttributesAreMissingFigures) {
    const auto s = readTree("broken");
    ASSERT_TRUE(s);
    // 5260 / 7112 is 73.96 %, so the ratio is rounded to the nearest whole percent, not cut off.
    EXPECT_EQ(s->percent, 74);  // capacity unreadable: 5260 of 7112 mAh
    EXPECT_EQ(s->voltage, 0);
    EXPECT_EQ(s->amperage, std::nullopt);  // neither a current nor a voltage
    EXPECT_EQ(s->designCapacity, 0);
    EXPECT_EQ(s->cycleCount, std::nullopt);
    EXPECT_EQ(s->temperature, std::nullopt);
    EXPECT_EQ(s->timeToEmpty, std::nullopt);
    EXPECT_FALSE(s->externalConnected);
}

TEST(SysfsPower, ModelFromDmiUnderTheRoot) {
    EXPECT_EQ(SysfsPower(kTrees / "charge-discharging").computerModel(), "Test Laptop 14");
    EXPECT_EQ(SysfsPower(kTrees / "full").computerModel(), std::nullopt);
}

// Many drivers report the flow unsigned: the status alone says which way it goes, and a
// battery that is neither charging nor discharging moves no energy.
TEST(SysfsPowerMapping, SignsFollowTheStatus) {
    struct Case {
        // Raw attribute texts, in the kernel's microamperes and microwatts.
        std::string status, current, power;
        double amperage, batteryPower;  // into the battery; drawn from it
    };
    // Each direction comes with both signs of the raw number, and must give the same result:
    // "Charging" with -1500000 µA is still +1.5 A, and its -18000000 µW is -18 W. For "Full" and
    // "Unknown" even a nonzero raw flow becomes 0.
    const Case cases[] = {
        {"Discharging", "1500000", "18000000", -1.5, 18},
        {"Discharging", "-1500000", "-18000000", -1.5, 18},
        {"Charging", "1500000", "18000000", 1.5, -18},
        {"Charging", "-1500000", "-18000000", 1.5, -18},
        {"Full", "-3000", "-36000", 0, 0},
        {"Unknown", "3000", "36000", 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status + " " + c.current);
        // The node has no voltage, so current and power cannot be worked out from one another:
        // each has to come from its own attribute.
        const std::vector<PowerSupplyNode> nodes = {{"BAT0",
                                                     {{"type", "Battery"},
                                                      {"capacity", "50"},
                                                      {"status", c.status},
                                                      {"current_now", c.current},
                                                      {"power_now", c.power}}}};
        const auto s = snapshotFromDevices(powerDevicesFromSupplies(nodes));
        ASSERT_TRUE(s);
        EXPECT_DOUBLE_EQ(s->amperage.value_or(std::nan("")), c.amperage);
        EXPECT_DOUBLE_EQ(s->batteryPower, c.batteryPower);
    }
}

TEST(SysfsPowerMapping, ChargeNeedsCapacityOrAFullCharge) {
    using Attributes = std::map<std::string, std::string, std::less<>>;
    struct Case {
        Attributes attributes;
        // Empty when the attributes allow no reading at all.
        std::optional<std::int64_t> percent;
    };
    // A capacity outside the range is refused, but a ratio above one is capped: 4100000 / 4000000
    // would be 102.5 % and counts as 100. A full charge of 0 must not be divided by, and the
    // twenty-digit capacity does not fit in 64 bits.
    const Case cases[] = {
        {{{"capacity", "57"}}, 57},
        {{{"capacity", "101"}}, std::nullopt},  // no battery is 101 % full
        {{{"energy_now", "20000000"}, {"energy_full", "40000000"}}, 50},
        {{{"charge_now", "4100000"}, {"charge_full", "4000000"}}, 100},  // overshoot is full
        {{{"charge_now", "100"}, {"charge_full", "0"}}, std::nullopt},
        {{{"charge_now", "100"}}, std::nullopt},
        {{{"capacity", "99999999999999999999"}}, std::nullopt},
        {{}, std::nullopt},
    };
    for (const auto& c : cases) {
        PowerSupplyNode node{"BAT0", c.attributes};
        // Added here so that the cases list only charge attributes; without a type the node would
        // not count as a battery.
        node.attributes.emplace("type", "Battery");
        const auto s = snapshotFromDevices(powerDevicesFromSupplies({node}));
        // Compares two optionals, so an expected absence passes only if there is no snapshot, and
        // a snapshot with the wrong percent fails.
        EXPECT_EQ(s ? std::optional(s->percent) : std::nullopt, c.percent);
    }
}

// A uevent dump as printed by cat, udevadm or tlp-stat (with whatever prompt or quote prefix
// the poster's terminal added), or a per-file dump, written out as a sysfs tree.
fs::path treeFromDump(const fs::path& dump, const fs::path& root) {
    // Callers use one root for several dumps; anything left from the previous one would be read as
    // a further battery or attribute.
    fs::remove_all(root);
    std::vector<PowerSupplyNode> nodes;
    std::ifstream in(dump);
    // When not empty, pendingFile is the attribute whose value is the next line of a per-file
    // dump.
    std::string line, pendingFile;
    // Searched for, not matched from the start of the line, so a prefix is skipped: "E:
    // POWER_SUPPLY_STATUS=Full" gives STATUS and Full.
    const std::regex uevent("POWER_SUPPLY_([A-Z0-9_]+)=(.*)$");
    // The heading of a per-file dump: ".../power_supply/BAT0/energy_now:" gives the node BAT0 and
    // the attribute energy_now.
    const std::regex attributeFile(".*/power_supply/([^/]+)/([a-z0-9_]+):\\s*$");
    std::smatch m;
    while (std::getline(in, line)) {
        // Tested before the patterns, so the line after a heading is taken as its value whatever
        // it looks like. A node is sure to exist by then, because the heading branch adds one when
        // needed.
        if (!pendingFile.empty()) {
            nodes.back().attributes[pendingFile] = line;
            pendingFile.clear();
        } else if (std::regex_search(line, m, attributeFile)) {
            // Headings of one supply are expected to stand together; a different name in the path
            // opens a new node.
            if (nodes.empty() || nodes.back().name != m[1]) nodes.push_back({m[1], {}});
            pendingFile = m[2];
        } else if (std::regex_search(line, m, uevent)) {
            std::string key = m[1];
            // Uevent keys are upper case and sysfs file names lower case: ENERGY_NOW has to become
            // the file energy_now. The pattern lets only ASCII through, which tolower can take as
            // plain char.
            std::transform(key.begin(), key.end(), key.begin(), ::tolower);
            // A second name is what separates two supplies in a uevent dump. Attributes printed
            // before the first name therefore stay with the first node.
            if (nodes.empty() || (key == "name" && nodes.back().attributes.count("name")))
                nodes.push_back({});
            nodes.back().attributes[key] = m[2];
            if (key == "name") nodes.back().name = m[2];
        }
    }
    for (auto& node : nodes) {
        auto& a = node.attributes;
        // A partial dump may never name its supply, yet the tree needs a directory for it.
        if (node.name.empty()) node.name = "BAT0";
        // Old uevents leave out the type the kernel always has in its own file.
        if (!a.count("type")) a["type"] = a.count("online") ? "Mains" : "Battery";
        const fs::path dir = root / "sys/class/power_supply" / node.name;
        fs::create_directories(dir);
        // Each stream is a temporary that closes at the end of its statement, so the files are
        // complete before the tree is read.
        for (const auto& [key, value] : a) std::ofstream(dir / key) << value << "\n";
    }
    return root;
}

// The figures the kernel gives, as the dashboard shows them, for real captures of both
// families, discharging and charging, with unsigned current.
TEST(SysfsPowerDumps, TrueFiguresOfRealCaptures) {
    struct Expected {
        const char* dump;
        std::int64_t percent;
        double remainingWh, fullWh, designWh;
        // Empty where the load must be absent, not zero.
        std::optional<double> load;  // what the system draws
        double batteryPower;
        bool external;
        std::string battery, serial;
    };
    // Watt-hours of the charge family use the design voltage, but power uses the voltage of the
    // moment: 4.541 Ah × 11.4 V is 51.77 Wh, while 1.472 A × 12.366 V is 18.20 W.
    const Expected cases[] = {
        // Energy family on battery: the kernel's 40.73 Wh, 5.064 W.
        {"thinkpad-lnv45n1-bat0-discharging-energy", 85, 40.73, 47.39, 47.52, 5.064, 5.064, false,
         "LGC LNV-45N1", "38109"},
        // Energy family charging on a bare adapter: nothing says what the system draws.
        {"lenovo-thinkpad-t430-charging-energy", 93, 70.15, 75.39, 93.96, std::nullopt, -16.751,
         true, "SANYO 45N1173", "32255"},
        // Charge family with unsigned current: Ah at the 11.4 V design voltage.
        {"dell-xps15-9560-5d91c78-discharging-charge", 92, 4.541 * 11.4, 4.901 * 11.4, 4.912 * 11.4,
         1.472 * 12.366, 1.472 * 12.366, false, "LGC-LGC4.64 DELL 5D91C78", "1946"},
    };
    // The process id keeps test runs at the same time apart. The cases share this root in turn,
    // since treeFromDump empties it.
    const fs::path root = fs::temp_directory_path() / ("orvel-true-" + std::to_string(::getpid()));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dump);
        const SysfsPower machine(treeFromDump(kDumps / (std::string(c.dump) + ".txt"), root));
        // Listed once, so that the figures and the identity below come from the same reading of
        // the tree.
        const PowerDevices devices = machine.powerDevices();
        const auto s = snapshotFromDevices(devices);
        ASSERT_TRUE(s);
        // For the first case 40.73 / 47.39 would round to 86, yet 85 is expected: the percent is
        // not worked out from the energies there.
        EXPECT_EQ(s->percent, c.percent);
        EXPECT_NEAR(s->remainingWh(), c.remainingWh, 1e-6);
        EXPECT_NEAR(s->fullWh(), c.fullWh, 1e-6);
        EXPECT_NEAR(s->designWh(), c.designWh, 1e-6);
        EXPECT_LE(s->remainingWh(), s->fullWh());
        // Milliamp-hours that give the same watt-hours at the voltage they were taken at.
        EXPECT_NEAR(static_cast<double>(s->remainingCapacity) / s->fullChargeCapacity,
                    c.remainingWh / c.fullWh, 1e-3);
        EXPECT_EQ(s->externalConnected, c.external);
        EXPECT_NEAR(s->batteryPower, c.batteryPower, 1e-6);
        // Has to stop the test on a mismatch, because the next check reads the optional whenever a
        // load is expected.
        ASSERT_EQ(s->systemLoad.has_value(), c.load.has_value());
        if (c.load) {
            EXPECT_NEAR(*s->systemLoad, *c.load, 1e-6);
        }
        EXPECT_EQ(s->cycleCount, std::nullopt);  // every one says 0
        EXPECT_EQ(s->designCycles, std::nullopt);
        EXPECT_EQ(s->timeToEmpty, std::nullopt);  // the kernel gives no estimate here
        const auto id = identityFromDevices(devices, std::nullopt);
        EXPECT_EQ(id.battery, c.battery);
        EXPECT_EQ(id.serial, c.serial);
        EXPECT_EQ(id.technology, "Li-ion");
    }
    fs::remove_all(root);
}

TEST(SysfsPower, UsbCPortBesideABareAcpiAdapter) {
    // The port names its 20 V / 3.25 A contract; nothing measures what the laptop draws.
    const PowerDevices devices = SysfsPower(kTrees / "energy-charging").powerDevices();
    // On external power the battery's 16.751 W only says what goes into the cells, and the port's
    // 65 W is what it offers, so neither may be passed off as the system load.
    const auto s = snapshotFromDevices(devices);
    ASSERT_TRUE(s);
    EXPECT_TRUE(s->externalConnected);
    EXPECT_EQ(s->adapterWatts, 65);
    EXPECT_EQ(s->adapterVoltage, 20.0);
    EXPECT_EQ(s->adapterCurrent, 3.25);
    EXPECT_EQ(s->systemLoad, std::nullopt);
    EXPECT_EQ(s->systemPowerIn, std::nullopt);
    EXPECT_NEAR(s->remainingWh(), 70.15, 1e-9);
    EXPECT_EQ(s->timeToFull, std::nullopt);  // the kernel gives no estimate
}

// Joins batteries by energy, not by averaging their percents: 80 % and 0 % would average 40, but
// the larger battery is the empty one.
TEST(SysfsPowerDumps, TwoBatteriesAreOneReading) {
    // A ThinkPad's internal battery beside an empty second one in the bay.
    const fs::path root = fs::temp_directory_path() / ("orvel-two-" + std::to_string(::getpid()));
    // Comes before BAT0 is added, since it clears the root.
    treeFromDump(kDumps / "thinkpad-45n1041-second-battery-unknown-empty-energy.txt", root);
    const fs::path bat0 = root / "sys/class/power_supply/BAT0";
    fs::create_directories(bat0);
    // 16 of 20 Wh, which leaves 30.38 Wh of the joined 50.38 to the empty battery.
    for (const auto& [key, value] : std::map<std::string, std::string>{{"type", "Battery"},
                                                                       {"status", "Discharging"},
                                                                       {"present", "1"},
                                                                       {"capacity", "80"},
                                                                       {"energy_now", "16000000"},
                                                                       {"energy_full", "20000000"},
                                                                       {"power_now", "6000000"},
                                                                       {"voltage_now", "12000000"}})
        std::ofstream(bat0 / key) << value << "\n";
    // The snapshot is taken before the tree goes, and the tree goes before the first assertion
    // that can leave the test, so a failure leaves no files behind.
    const auto s = snapshotFromDevices(SysfsPower(root).powerDevices());
    fs::remove_all(root);
    ASSERT_TRUE(s);
    // 16 / 50.38 is 31.76 %, rounded up.
    EXPECT_EQ(s->percent, 32);  // 16 of 50.38 Wh: the empty battery counts, by its energy
    EXPECT_NEAR(s->fullWh(), 50.38, 1e-9);
    EXPECT_NEAR(s->remainingWh(), 16, 1e-9);
    EXPECT_DOUBLE_EQ(s->batteryPower, 6);
}

// The model name is put together from up to three DMI fields, in the order vendor, version,
// product name. Missing fields and fillers are left out, and if nothing remains there is no model.
TEST(SysfsPower, ComputerModelFromDmi) {
    EXPECT_EQ(dmiComputerModel(kTrees / "full"), std::nullopt);
    EXPECT_EQ(dmiComputerModel(kTrees / "does-not-exist"), std::nullopt);
    struct Case {
        std::map<std::string, std::string> fields;
        std::optional<std::string> model;
    };
    // "None" is dropped as a version, and the second vendor and product pair is filler text
    // altogether. The last case has a product name alone, which is enough.
    const Case cases[] = {
        {{{"sys_vendor", "LENOVO"},
          {"product_name", "2349XXX"},
          {"product_version", "ThinkPad T430"}},
         "LENOVO ThinkPad T430 2349XXX"},
        {{{"sys_vendor", "Dell Inc."},
          {"product_name", "XPS 15 9560"},
          {"product_version", "None"}},
         "Dell Inc. XPS 15 9560"},
        {{{"sys_vendor", "System manufacturer"}, {"product_name", "System Product Name"}},
         std::nullopt},
        {{{"product_name", "Test Laptop 14"}}, "Test Laptop 14"},
    };
    const fs::path root = fs::temp_directory_path() / ("orvel-dmi-" + std::to_string(::getpid()));
    for (const auto& c : cases) {
        // Fields of the case before must not survive: the last case writes no vendor, and an old
        // one would end up in its model.
        fs::remove_all(root);
        fs::create_directories(root / "sys/class/dmi/id");
        for (const auto& [key, value] : c.fields)
            std::ofstream(root / "sys/class/dmi/id" / key) << value << "\n";
        EXPECT_EQ(dmiComputerModel(root), c.model);
    }
    // Only what every user may read.
    fs::permissions(root / "sys/class/dmi/id/product_name", fs::perms::owner_read);
    // The tree is still that of the last case, whose only field is the product name. This process
    // owns the file and could open it, so the absence has to come from the permission bits.
    EXPECT_EQ(dmiComputerModel(root), std::nullopt);
    fs::remove_all(root);
}

// Runs every capture through the whole path and holds it to its known percent and to wide physical
// limits. The table and the directory must agree both ways: a dump without an entry fails at the
// lookup, an entry without a dump at the final count.
TEST(SysfsPowerDumps, EveryRealDumpReadsPlausibly) {
    struct Expected {
        std::optional<std::int64_t> percent;  // absent: no reading
        // Looked at only for dumps that give a reading. False covers charging, full and unknown
        // alike, and then no direction is checked.
        bool discharging;
    };
    // Keyed by the file name without its extension. A percent of 0 is a real reading of an empty
    // battery, unlike an empty optional.
    const std::map<std::string, Expected> expected = {
        {"asus-c300-chromebook-full-charge", {100, false}},
        {"brunch-batc-sr-real-battery-discharging-charge", {74, true}},
        {"chromebook-kukui-jacuzzi-juniper-sbs-full-temp", {99, false}},
        {"chromebook-trogdor-lazor-limozeen-sbs-full-temp", {97, false}},
        {"dell-m7r9677-discharging-charge", {98, true}},
        {"dell-pn1vn08-charging-charge", {98, false}},
        {"dell-tp1gt61-full-charge", {100, false}},
        {"dell-xps15-9550-discharging-charge-udev", {73, true}},
        {"dell-xps15-9560-5d91c78-discharging-charge", {92, true}},
        {"dell-xps15-9560-ac-and-bat-not-charging-charge", {94, false}},
        {"dell-xps15-full-energy", {100, false}},
        {"ibm-thinkpad-92p1060-discharging-energy-2.6.24", {43, true}},
        {"lenovo-legion5-15akp10-discharging-energy-udev", {73, true}},
        {"lenovo-thinkpad-t430-charging-energy", {93, false}},
        {"macbook-air-m1-asahi-macsmc-discharging-negative-current-partial", {std::nullopt, true}},
        {"nonlaptop-gehc-sbs-pack-discharging-negative-current-temp", {76, true}},
        {"surface-pro4-discharging-energy-attr-files-partial", {21, true}},
        {"surface-pro7-full-energy", {100, false}},
        {"thinkpad-45n1041-second-battery-unknown-empty-energy", {0, false}},
        {"thinkpad-lnv45n1-ac-offline", {std::nullopt, false}},
        {"thinkpad-lnv45n1-bat0-discharging-energy", {85, true}},
        {"udevadm-info-bat0-unknown-charge-partial", {91, false}},
    };
    const fs::path root = fs::temp_directory_path() / ("orvel-dumps-" + std::to_string(::getpid()));
    int checked = 0;
    // Entries come in no fixed order, which is why the expectation is looked up by name.
    for (const auto& entry : fs::directory_iterator(kDumps)) {
        if (entry.path().extension() != ".txt") continue;
        const std::string name = entry.path().stem().string();
        SCOPED_TRACE(name);
        const auto s = reading(treeFromDump(entry.path(), root));
        // Counted before the branch below, so dumps without a reading are in the total too.
        ++checked;
        const auto it = expected.find(name);
        ASSERT_NE(it, expected.end());
        // A partial dump without any charge figure and a lone adapter give no reading.
        if (!it->second.percent) {
            EXPECT_FALSE(s);
            continue;
        }
        ASSERT_TRUE(s);
        EXPECT_EQ(s->percent, *it->second.percent);
        EXPECT_GE(s->percent, 0);
        EXPECT_LE(s->percent, 100);
        EXPECT_GE(s->voltage, 0);
        EXPECT_LT(s->voltage, 30);
        // An absent current passes as 0, since partial dumps may have none.
        EXPECT_LT(std::abs(s->amperage.value_or(0)), 20);
        EXPECT_GE(s->designCapacity, 0);
        EXPECT_LT(s->designCapacity, 20000);
        // Held to the larger of the two, because either may be 0 when a dump lacks it, and a
        // charge may exceed a worn battery's full figure.
        EXPECT_LE(s->remainingCapacity, std::max(s->fullChargeCapacity, s->designCapacity));
        if (s->temperature) {
            EXPECT_LT(*s->temperature, 60);
        }
        if (it->second.discharging) {
            // Zero is let through for a dump that names the status but gives no flow.
            EXPECT_GE(s->batteryPower, 0);
            EXPECT_LE(s->amperage.value_or(0), 0);
            EXPECT_FALSE(s->externalConnected);
        }
    }
    fs::remove_all(root);
    EXPECT_EQ(checked, static_cast<int>(expected.size()));
}

}  // namespace
}  // namespace orvel

namespace orvel {
namespace {

// A copy of a fixture tree with some battery attributes replaced: a text, or a FIFO where
// the attribute should be (absent text).
struct HostileTree {
    fs::path root;
    // Maps attribute file names of BAT0 to their new content; the files not named keep the values
    // of the fixture, which the checks fall back on.
    explicit HostileTree(const std::map<std::string, std::optional<std::string>>& battery) {
        // The path is the same for each tree in a process, so only one may exist at a time.
        root = fs::temp_directory_path() / ("orvel-hostile-sysfs-" + std::to_string(::getpid()));
        fs::remove_all(root);
        fs::copy(kTrees / "charge-discharging", root, fs::copy_options::recursive);
        const fs::path bat = root / "sys/class/power_supply/BAT0";
        for (const auto& [name, text] : battery) {
            // The old file has to go first, because mkfifo fails on a path that exists. Removing a
            // name that is not there is no error.
            fs::remove(bat / name);
            if (text) {
                // Written as given, so a case brings its own newline.
                std::ofstream(bat / name) << *text;
            } else {
                // Nobody writes to this FIFO, so a plain blocking open for reading would wait
                // without end. EXPECT is used because ASSERT returns from the function, which a
                // constructor does not allow.
                EXPECT_EQ(::mkfifo((bat / name).c_str(), 0600), 0);
            }
        }
    }
    ~HostileTree() { fs::remove_all(root); }
};

// Each case spoils one or two attributes of a good battery, at 98 % and 12.6 V, and checks that
// the bad value is dropped while the rest still gives a snapshot.
TEST(SysfsPower, HostileAttributesGiveBoundedFiguresWithoutBlocking) {
    struct Case {
        const char* what;
        std::map<std::string, std::optional<std::string>> battery;
        std::function<void(const BatterySnapshot&)> check;
    };
    // The fallback percent is the fixture's 4723 of 4804 mAh, 98.3 % rounded. 2^63 - 1 still fits
    // in a signed 64-bit number, so a range check has to refuse it, whereas 2^64 - 1 does not fit
    // at all.
    const Case cases[] = {
        {"a cycle count of 2^63 - 1 is no count, not a negative one",
         {{"cycle_count", "9223372036854775807\n"}},
         [](const BatterySnapshot& s) { EXPECT_EQ(s.cycleCount, std::nullopt); }},
        {"a cycle count beyond any cell's life",
         {{"cycle_count", "5000000\n"}},
         [](const BatterySnapshot& s) { EXPECT_EQ(s.cycleCount, std::nullopt); }},
        {"capacity 101 falls back to the charge values",
         {{"capacity", "101\n"}},
         [](const BatterySnapshot& s) { EXPECT_EQ(s.percent, 98); }},
        {"negative capacity falls back to the charge values",
         {{"capacity", "-1\n"}},
         [](const BatterySnapshot& s) { EXPECT_EQ(s.percent, 98); }},
        {"a FIFO as an attribute reads as a missing one",
         {{"voltage_now", std::nullopt}},
         [](const BatterySnapshot& s) {
             EXPECT_EQ(s.voltage, 0);
             EXPECT_EQ(s.batteryPower, 0);  // a current alone is no power
             EXPECT_EQ(s.percent, 98);
         }},
        {"a FIFO as the uevent falls back to the attribute files",
         {{"uevent", std::nullopt}},
         [](const BatterySnapshot& s) { EXPECT_DOUBLE_EQ(s.voltage, 12.6); }},
        {"a negative voltage is no voltage",
         {{"voltage_now", "-12600000\n"}, {"voltage_min_design", "-1\n"}},
         [](const BatterySnapshot& s) {
             // The fixture's current is still there, but without a voltage it must not turn into a
             // power.
             EXPECT_EQ(s.voltage, 0);
             EXPECT_EQ(s.batteryPower, 0);  // not "charging" at minus the discharge power
         }},
        {"a design capacity of 2^64 - 1 µAh is no capacity",
         {{"charge_full_design", "18446744073709551615\n"}},
         [](const BatterySnapshot& s) { EXPECT_EQ(s.designCapacity, 0); }},
        {"a negative design capacity is no capacity",
         {{"charge_full_design", "-4912000\n"}},
         [](const BatterySnapshot& s) { EXPECT_EQ(s.designCapacity, 0); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Made anew in each round and deleted at its end, even when an assertion leaves the test
        // early, so the next case starts from the clean fixture.
        const HostileTree tree(c.battery);
        const auto start = std::chrono::steady_clock::now();
        const auto s = reading(tree.root);
        // Measured on the steady clock, which a change of the system time does not move.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));
        ASSERT_TRUE(s);
        c.check(*s);
    }
}

}  // namespace
}  // namespace orvel
