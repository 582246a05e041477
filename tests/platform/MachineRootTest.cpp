/*
 * Tests reading a battery from a folder of files that takes the place of the live machine. Each
 * fixture test fills a temporary root with a plist, a time estimate or a model name, points a
 * MachineRoot at it, and checks either what that object returns directly or the snapshot
 * BatteryReader builds from it. Several tests construct the MachineRoot before the files exist or
 * change them afterwards, so they rely on nothing being read once and kept. The last test covers
 * the text helpers without the fixture.
 */
#include "platform/replayed/MachineRoot.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>

#include "platform/runtime/TextFile.h"
#include "sources/BatteryReader.h"

namespace orvel {
namespace {

namespace fs = std::filesystem;

const fs::path kCaptures = fs::path(ORVEL_FIXTURES) / "captures" / "ioreg";

// A fresh machine folder per test, removed afterwards.
class MachineRootTest : public ::testing::Test {
  protected:
    // The test name and process id keep test processes that run at the same time out of each
    // other's folders. Clearing first matters when a run that died before TearDown left a folder
    // under the same id. The ioreg folder is made here because copy_file in useCapture creates no
    // parent directories.
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        root = fs::temp_directory_path() /
               ("orvel-machine-" + std::string(info->name()) + "-" + std::to_string(::getpid()));
        fs::remove_all(root);
        fs::create_directories(root / "ioreg");
    }
    void TearDown() override { fs::remove_all(root); }

    // Replaces the whole file. Binary mode keeps newlines and NUL bytes as given, and the
    // temporary stream closes at the end of the statement, so the text is on disk before the test
    // reads it.
    void write(const fs::path& relative, const std::string& text) {
        fs::create_directories((root / relative).parent_path());
        std::ofstream(root / relative, std::ios::binary) << text;
    }
    // Overwriting is needed by tests that swap one capture for another; without it copy_file
    // reports an error when the target exists.
    void useCapture(const std::string& name) {
        fs::copy_file(kCaptures / name, root / "ioreg" / "AppleSmartBattery.plist",
                      fs::copy_options::overwrite_existing);
    }

    fs::path root;
};

TEST_F(MachineRootTest, ReadsTheCaptureOnAdapter) {
    useCapture("applesilicon-4629mAh-on-adapter.plist");
    const MachineRoot machine(root);
    const auto s = BatteryReader::read(machine);
    ASSERT_TRUE(s);
    // Not the ratio of the capacities checked below: 3880 of 4745 would round to 82.
    EXPECT_EQ(s->percent, 86);
    EXPECT_TRUE(s->externalConnected);
    EXPECT_FALSE(s->isCharging);
    EXPECT_FALSE(s->fullyCharged);
    EXPECT_EQ(s->cycleCount, 7);
    EXPECT_EQ(s->designCycles, 1000);
    EXPECT_EQ(s->designCapacity, 4629);
    EXPECT_EQ(s->nominalCapacity, 4872);
    EXPECT_EQ(s->fullChargeCapacity, 4745);
    EXPECT_EQ(s->remainingCapacity, 3880);
    EXPECT_DOUBLE_EQ(s->voltage, 12.714);
    // An absent amperage becomes NaN, which equals nothing, so only a present zero passes.
    EXPECT_DOUBLE_EQ(s->amperage.value_or(std::nan("")), 0);
    EXPECT_DOUBLE_EQ(s->batteryPower, 0);
    EXPECT_DOUBLE_EQ(*s->systemLoad, 9.003);
    EXPECT_DOUBLE_EQ(*s->systemPowerIn, 9.003);
    EXPECT_DOUBLE_EQ(*s->temperature, 30.18);
    EXPECT_EQ(s->timeToEmpty, std::nullopt);  // 65535: none while on the adapter
    EXPECT_EQ(s->timeToFull, std::nullopt);
    EXPECT_EQ(s->adapterWatts, 70);
    EXPECT_EQ(s->adapterName, "pd charger");
    EXPECT_DOUBLE_EQ(*s->adapterVoltage, 20.0);
    EXPECT_DOUBLE_EQ(*s->adapterCurrent, 3.49);
    // Uncapped, 4872 of 4629 would give about 105.
    EXPECT_DOUBLE_EQ(s->healthPercent(), 100);  // nominal above design is capped

    // Negative integers survive the plist parser.
    const auto properties = machine.batteryProperties();
    const auto* adapter = properties->find("AdapterDetails")->get<PropertySet>();
    EXPECT_EQ(*adapter->find("FamilyCode")->get<std::int64_t>(), -536854518);
    EXPECT_TRUE(
        properties->find("BatteryData")->get<PropertySet>()->find("Qmax")->get<PropertyArray>());
}

TEST_F(MachineRootTest, ReadsTheTrimmedCaptureOnBattery) {
    useCapture("applesilicon-4563mAh-on-battery-trimmed.plist");
    const auto s = BatteryReader::read(MachineRoot(root));
    ASSERT_TRUE(s);
    EXPECT_EQ(s->percent, 59);
    EXPECT_FALSE(s->externalConnected);
    EXPECT_EQ(s->cycleCount, 186);
    EXPECT_EQ(s->designCapacity, 4563);
    EXPECT_EQ(s->nominalCapacity, 4070);
    EXPECT_EQ(s->fullChargeCapacity, 3943);
    EXPECT_EQ(s->remainingCapacity, 2231);
    EXPECT_DOUBLE_EQ(*s->temperature, 29.93);
    EXPECT_EQ(s->voltage, 0);  // trimmed away by its author
    EXPECT_EQ(s->adapterName, std::nullopt);
    // Health is nominal over design capacity: 4070 / 4563 = 89.196 %. The full charge capacity,
    // 3943, would give about 86.4.
    EXPECT_NEAR(s->healthPercent(), 89.196, 0.001);
}

TEST_F(MachineRootTest, AcceptsABareEntryAndANestedRegistryDump) {
    const std::string entry =
        "<dict><key>IOObjectClass</key><string>AppleSmartBattery</string>"
        "<key>CurrentCapacity</key><integer>41</integer><key>Amperage</key><integer>-1234</integer>"
        "<key>Voltage</key><real>11900.7</real><key>ManufactureDate</"
        "key><date>2024-01-01T00:00:00Z</date>"
        "</dict>";
    const std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\">";
    const std::string bare = head + entry + "</plist>";
    // The parent node carries a CurrentCapacity of 99 as a decoy: a search that settled for the
    // first dictionary with that key would report 99 instead of the nested entry's 41.
    const std::string dump = head +
                             "<dict><key>IORegistryEntryName</key><string>Root</string>"
                             "<key>IORegistryEntryChildren</key><array>"
                             "<dict><key>IORegistryEntryName</key><string>AppleARMPE</string>"
                             "<key>CurrentCapacity</key><integer>99</integer>"
                             "<key>IORegistryEntryChildren</key><array>" +
                             entry + "</array></dict></array></dict></plist>";
    for (const auto& text : {bare, dump}) {
        write("ioreg/AppleSmartBattery.plist", text);
        const auto s = BatteryReader::read(MachineRoot(root));
        ASSERT_TRUE(s);
        EXPECT_EQ(s->percent, 41);
        EXPECT_DOUBLE_EQ(s->amperage.value_or(std::nan("")), -1.234);
        // The real loses its fraction before scaling: 11900.7 becomes 11900, then 11.9. Keeping it
        // would give 11.9007, and rounding 11.901; both would fail here.
        EXPECT_DOUBLE_EQ(s->voltage, 11.9);
    }
}

TEST_F(MachineRootTest, MissingOrMalformedEntryIsAbsent) {
    using namespace std::string_literals;
    const MachineRoot machine(root);
    EXPECT_FALSE(machine.batteryProperties());  // no file
    // The fourth to sixth texts are well formed but hold no dictionary. The last two need the s
    // suffix, since a string built from a plain literal would end at the NUL and never carry it to
    // the parser.
    const std::string cases[] = {
        "",
        "not a plist",
        "<?xml version=\"1.0\"?><plist version=\"1.0\"><array><dict><key>CurrentCapacity</key>",
        "<?xml version=\"1.0\"?><plist version=\"1.0\"><array></array></plist>",
        "<?xml version=\"1.0\"?><plist version=\"1.0\"><array><integer>5</integer></array></plist>",
        "<?xml version=\"1.0\"?><plist version=\"1.0\"><string>AppleSmartBattery</string></plist>",
        // A NUL inside a key made the plist library abort the process.
        "<plist version=\"1.0\"><dict><key>Current\0Capacity</key><integer>5</integer></dict></plist>"s,
        "<plist><array><dict><key>IOObjectClass</key><string>Apple\0</string></dict></array></plist>"s,
    };
    for (const auto& text : cases) {
        write("ioreg/AppleSmartBattery.plist", text);
        EXPECT_FALSE(machine.batteryProperties()) << text;
        EXPECT_FALSE(BatteryReader::read(machine)) << text;
    }
}

// One MachineRoot sees three states in turn; a cached reading would repeat 59, or survive the
// file's removal.
TEST_F(MachineRootTest, ReadsTheFileAnewEachTime) {
    const MachineRoot machine(root);
    useCapture("applesilicon-4563mAh-on-battery-trimmed.plist");
    EXPECT_EQ(BatteryReader::read(machine)->percent, 59);
    useCapture("applesilicon-4629mAh-on-adapter.plist");
    EXPECT_EQ(BatteryReader::read(machine)->percent, 86);
    fs::remove(root / "ioreg" / "AppleSmartBattery.plist");
    EXPECT_FALSE(BatteryReader::read(machine));
}

TEST_F(MachineRootTest, TimeRemainingEstimateFromDecimalSeconds) {
    const MachineRoot machine(root);
    EXPECT_EQ(machine.timeRemainingEstimate(), -1);  // no file
    struct Case {
        std::string text;
        double expected;
    };
    // The whole text, less surrounding whitespace, must be a finite number, so "5430 s" is refused
    // rather than read as 5430. Negative numbers pass through, as -2 shows, while missing or
    // unusable text gives -1.
    const Case cases[] = {
        {"5430\n", 5430}, {" 5430.5 ", 5430.5}, {"-2", -2},  {"", -1},
        {"soon", -1},     {"5430 s", -1},       {"inf", -1}, {"nan", -1},
    };
    for (const auto& c : cases) {
        write("ioreg/time-remaining", c.text);
        EXPECT_EQ(machine.timeRemainingEstimate(), c.expected) << c.text;
    }
    useCapture("applesilicon-4563mAh-on-battery-trimmed.plist");
    write("ioreg/time-remaining", "5430\n");
    // Seconds become whole minutes: 5430 / 60 = 90.5, and the half is dropped.
    EXPECT_EQ(BatteryReader::read(machine)->timeToEmpty, 90);
}

TEST_F(MachineRootTest, ModelAndToolsLiveUnderTheRoot) {
    const MachineRoot machine(root);
    EXPECT_EQ(machine.hwModel(), std::nullopt);
    write("sysctl/hw.model", "Mac14,2\n");
    EXPECT_EQ(machine.hwModel(), "Mac14,2");
    // A file with only a newline counts as no model, not as an empty name.
    write("sysctl/hw.model", "\n");
    EXPECT_EQ(machine.hwModel(), std::nullopt);
    // The expected path is joined without the leading slash, because appending an absolute path
    // with / would discard the root. No tool was created there, so the mapping does not depend on
    // the file existing.
    EXPECT_EQ(machine.toolPath("/usr/bin/pmset"), (root / "usr/bin/pmset").string());
    EXPECT_EQ(machine.toolPath("/usr/sbin/system_profiler"),
              (root / "usr/sbin/system_profiler").string());
}

TEST(TextFile, UnreadableFilesAreAbsent) {
    EXPECT_FALSE(readTextFile("/nonexistent/orvel/file"));
    // temp_directory_path reports an error unless its result is an existing directory, so this
    // case cannot pass merely because nothing is there.
    EXPECT_FALSE(readTextFile(fs::temp_directory_path()));  // a directory opens but cannot be read
    EXPECT_EQ(trimmed(" \t12\n"), "12");
    EXPECT_EQ(trimmed(" \n"), "");
}

}  // namespace
}  // namespace orvel
