/*
 * Checks how a laptop's charge limit is worked out from two readings of one battery, the daemon's
 * and the kernel's, and a flag for whether a helper is there. The builders make readings with one
 * battery, chargeControlFromDevices merges them into an optional control, and chargeLimitText
 * turns that control into the text shown. The daemon's switch wins where it is supported;
 * otherwise the kernel's thresholds count, and they can be set through the helper or not at all.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sources/PowerDevices.h"

namespace orvel {
namespace {

using Setter = ChargeControl::Setter;

// The default name has no "battery_" prefix, while the daemon's fixture has one. The expected
// controls say "BAT0" either way, so the prefix has to be stripped.
PowerDevices kernelWith(std::optional<std::int64_t> start, std::optional<std::int64_t> end,
                        std::string behaviour = "", std::string name = "BAT0") {
    PowerDevice b;
    b.name = std::move(name);
    b.kind = PowerDevice::Kind::Battery;
    b.chargeStartThreshold = start;
    b.chargeEndThreshold = end;
    b.chargeBehaviour = std::move(behaviour);
    return {{b}, std::nullopt, std::nullopt};
}

// The daemon's battery device with its switch's properties, as the daemon names it.
PowerDevices daemonWith(bool supported, bool enabled, std::int64_t start, std::int64_t end,
                        std::optional<std::uint32_t> settings) {
    PowerDevice b;
    b.name = "battery_BAT0";
    b.kind = PowerDevice::Kind::Battery;
    b.thresholdSupported = supported;
    b.thresholdEnabled = enabled;
    b.chargeStartThreshold = start;
    b.chargeEndThreshold = end;
    // By the cases below, 3 keeps both thresholds and 2 keeps the end alone: with 2, the start of
    // 0 passed in comes out absent, not as a start at 0 %.
    b.thresholdSettings = settings;
    return {{b}, std::nullopt, std::nullopt};
}

TEST(ChargeControl, FromTheDaemonsSwitchElseTheKernelsThresholds) {
    const PowerDevices none;
    // A daemon without the properties (before 1.90.5) is one without the switch.
    PowerDevices oldDaemon = kernelWith(std::nullopt, std::nullopt);
    // The fixture gives the kernel's bare name, so the daemon's form is put in its place.
    oldDaemon.devices[0].name = "battery_BAT0";
    struct Case {
        const char* name;
        PowerDevices daemon, kernel;
        bool helper;
        std::optional<ChargeControl> expected;
        std::string text;
    };
    // The two flags before the setter are "a limit is in force" and "charging is inhibited".
    // Thresholds of 0 and 100 leave the first one false, and the text then reads as no limit. A
    // start of 90 with an end of 80 loses the start and keeps the end.
    const std::vector<Case> cases = {
        {"the daemon's switch, on", daemonWith(true, true, 75, 80, 3u), kernelWith(75, 80), true,
         ChargeControl{"BAT0", 75, 80, true, false, Setter::daemon}, "75–80\u00a0%"},
        {"the daemon's switch, off: its thresholds are what turning it on gives",
         daemonWith(true, false, 75, 80, 3u), kernelWith(0, 100), false,
         ChargeControl{"BAT0", 75, 80, false, false, Setter::daemon}, "Нет"},
        {"a daemon that can set only the end", daemonWith(true, true, 0, 80, 2u), none, false,
         ChargeControl{"BAT0", std::nullopt, 80, true, false, Setter::daemon}, "до 80\u00a0%"},
        {"the daemon says unsupported: the kernel's, through the helper",
         daemonWith(false, false, 0, 0, std::nullopt), kernelWith(40, 60), true,
         ChargeControl{"BAT0", 40, 60, true, false, Setter::helper}, "40–60\u00a0%"},
        {"an old daemon and the kernel's end alone", oldDaemon, kernelWith(std::nullopt, 80), true,
         ChargeControl{"BAT0", std::nullopt, 80, true, false, Setter::helper}, "до 80\u00a0%"},
        {"the kernel's thresholds at their defaults: no limit, and no helper to set one", none,
         kernelWith(0, 100), false, ChargeControl{"BAT0", 0, 100, false, false, Setter::none},
         "Нет"},
        {"charging inhibited", none, kernelWith(0, 100, "inhibit-charge"), true,
         ChargeControl{"BAT0", 0, 100, false, true, Setter::helper}, "Зарядка отключена"},
        {"a start at or above the end is no start", none, kernelWith(90, 80), true,
         ChargeControl{"BAT0", std::nullopt, 80, true, false, Setter::helper}, "до 80\u00a0%"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto control = chargeControlFromDevices(c.daemon, c.kernel, c.helper);
        EXPECT_EQ(control, c.expected);
        // An absent control has no text, so the text is compared only after the whole optional has
        // been.
        if (control) {
            EXPECT_EQ(chargeLimitText(*control), c.text);
        }
    }
}

TEST(ChargeControl, AbsentWithoutAThresholdToRead) {
    EXPECT_FALSE(chargeControlFromDevices({}, kernelWith(std::nullopt, std::nullopt), true));
    // An end out of range is no reading.
    EXPECT_FALSE(chargeControlFromDevices({}, kernelWith(std::nullopt, 0), true));
    // 255 lies above 100 % as 0 lies below any usable end; with no start either, nothing is left
    // to build a control from.
    EXPECT_FALSE(chargeControlFromDevices({}, kernelWith(std::nullopt, 255), true));
    // A mouse's battery with thresholds is not the laptop's.
    PowerDevices mouse = kernelWith(75, 80, "", "hidpp_battery_0");
    // The thresholds stay valid at 75 and 80, so powerSupply is what rules this battery out.
    mouse.devices[0].powerSupply = false;
    EXPECT_FALSE(chargeControlFromDevices({}, mouse, true));
    // The first battery by name is the one.
    PowerDevices two = kernelWith(std::nullopt, 100, "", "BAT1");
    // BAT0 is added after BAT1, so an end of 60 instead of 100 shows that the name decides and not
    // the position in the list.
    two.devices.push_back(kernelWith(std::nullopt, 60).devices[0]);
    EXPECT_EQ(chargeControlFromDevices({}, two, true)->end, 60);
}

}  // namespace
}  // namespace orvel
