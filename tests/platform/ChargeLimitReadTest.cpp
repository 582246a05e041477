/*
 * Checks how charge thresholds and charge behaviour get from a sysfs tree into PowerDevice fields,
 * and from there into the charge control shown to the user. One test reads a fixture as it is; the
 * other changes a temporary copy so that the values must come from separate attribute files. Both
 * pick the laptop battery from the device list and pass the whole list to
 * chargeControlFromDevices().
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "platform/linux/SysfsPower.h"

namespace orvel {
namespace {

namespace fs = std::filesystem;

const fs::path kHeld = fs::path(ORVEL_FIXTURES) / "sysfs" / "held-at-limit";

// The result points into devices, so the list must outlive it; null means that no laptop battery
// was found.
const PowerDevice* battery(const PowerDevices& devices) {
    for (const auto& d : devices.devices)
        if (d.isLaptopBattery()) return &d;
    return nullptr;
}

TEST(ChargeLimitRead, ThresholdsAndBehaviourFromTheUevent) {
    const auto devices = SysfsPower(kHeld).powerDevices();
    const PowerDevice* b = battery(devices);
    ASSERT_TRUE(b);
    EXPECT_EQ(b->state, PowerDevice::State::PendingCharge);
    EXPECT_EQ(b->chargeStartThreshold, 75);
    EXPECT_EQ(b->chargeEndThreshold, 80);
    EXPECT_EQ(b->chargeBehaviour, "auto");
    const auto control = chargeControlFromDevices({}, devices, false);
    ASSERT_TRUE(control);
    EXPECT_EQ(chargeLimitText(*control), "75–80\u00a0%");
}

// A supply whose uevent could not be read is read file by file: the behaviour's file lists
// them all with the one in force in brackets.
TEST(ChargeLimitRead, ThresholdsAndBehaviourFileByFile) {
    // mkdtemp writes the unique suffix over the X's in this very string, so it must be writable
    // and holds the real directory name afterwards.
    std::string pattern = (fs::temp_directory_path() / "orvel-charge-limit-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    const fs::path root = pattern;
    fs::copy(kHeld, root, fs::copy_options::recursive);
    const fs::path bat = root / "sys/class/power_supply/BAT0";
    fs::remove(bat / "uevent");
    // The thresholds 0 and 100 and the bracketed behaviour differ from the 75, 80 and auto of the
    // test above, so values taken from the fixture's uevent would show.
    for (const auto& [name, value] :
         {std::pair{"status", "Not charging"},
          {"capacity", "50"},
          {"charge_control_end_threshold", "100"},
          {"charge_control_start_threshold", "0"},
          {"charge_behaviour", "auto [inhibit-charge] force-discharge"}})
        std::ofstream(bat / name) << value << "\n";
    const auto devices = SysfsPower(root).powerDevices();
    const PowerDevice* b = battery(devices);
    ASSERT_TRUE(b);
    EXPECT_EQ(b->percentage, 50);
    EXPECT_EQ(b->chargeStartThreshold, 0);
    EXPECT_EQ(b->chargeEndThreshold, 100);
    EXPECT_EQ(b->chargeBehaviour, "inhibit-charge");
    const auto control = chargeControlFromDevices({}, devices, false);
    ASSERT_TRUE(control);
    EXPECT_TRUE(control->inhibited);
    EXPECT_FALSE(control->enabled);
    fs::remove_all(root);

    // A battery without the attributes has no limit to show.
    EXPECT_FALSE(chargeControlFromDevices(
        {}, SysfsPower(fs::path(ORVEL_FIXTURES) / "sysfs" / "not-charging-on-ac").powerDevices(),
        true));
}

}  // namespace
}  // namespace orvel
