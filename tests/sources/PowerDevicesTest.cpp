/*
 * Checks how a list of power devices becomes one battery snapshot, a battery identity and the time
 * of the last unplug. The builders make a laptop battery and an adapter; each test alters a few
 * fields, runs snapshotFromDevices and compares the figures. Laptop batteries are summed,
 * peripherals and empty bays are left out, and a figure that is unknown or impossible is dropped
 * while the rest of the reading stands. One test runs BatteryReader on the same estimate to keep
 * both platforms in step.
 */
#include "sources/PowerDevices.h"

#include "sources/BatteryReader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>

namespace orvel {
namespace {

using State = PowerDevice::State;

// The rate is given without a sign; the snapshot takes its direction from the state. The two
// voltages differ on purpose, so that a test can tell which of them a capacity was computed with.
PowerDevice battery(std::string name, State state, double energy, double full, double rate) {
    PowerDevice d;
    d.name = std::move(name);
    d.kind = PowerDevice::Kind::Battery;
    d.state = state;
    d.energy = energy;
    d.energyFull = full;
    // The design is 10 % above full: 50 Wh full gives 55 Wh, and 120 Wh gives 132.
    d.energyFullDesign = full * 1.1;
    d.energyRate = rate;
    d.voltage = 12.0;
    d.capacityVoltage = 11.0;
    d.percentage = energy / full * 100;
    return d;
}

PowerDevice adapter(bool online) {
    PowerDevice d;
    d.name = "AC";
    d.kind = PowerDevice::Kind::LinePower;
    d.online = online;
    return d;
}

TEST(PowerDevices, TwoBatteriesCombineByEnergyNotByAveragingPercentages) {
    // 90 % of a small battery and 10 % of a large one: 28 of 120 Wh, not 50 %.
    PowerDevices d{{battery("BAT0", State::Discharging, 18, 20, 4),
                    battery("BAT1", State::Discharging, 10, 100, 6), adapter(false)},
                   std::nullopt,
                   std::nullopt};
    const auto s = snapshotFromDevices(d);
    ASSERT_TRUE(s);
    // 28 / 120 is 23.3 %, rounded to a whole percent.
    EXPECT_EQ(s->percent, 23);
    EXPECT_DOUBLE_EQ(s->remainingWh(), 28);
    EXPECT_DOUBLE_EQ(s->fullWh(), 120);
    EXPECT_NEAR(s->designWh(), 132, 1e-9);
    // The rates add up, 4 + 6, and come out positive because both batteries discharge.
    EXPECT_DOUBLE_EQ(s->batteryPower, 10);
    // With no adapter connected, the whole load comes from the batteries, so it equals their
    // power.
    EXPECT_EQ(s->systemLoad, 10);
    EXPECT_FALSE(s->externalConnected);
    // mAh at the design voltage, so that mAh × V gives the same watt-hours.
    EXPECT_EQ(s->remainingCapacity, 2545);
    // 120 Wh / 11 V = 10.909 Ah, and 28 Wh / 11 V = 2.545 Ah above. The present voltage of 12 V
    // would give 10000 and 2333 instead.
    EXPECT_EQ(s->fullChargeCapacity, 10909);
}

TEST(PowerDevices, PeripheralsAndAbsentBatteriesStayApart) {
    PowerDevice mouse = battery("hidpp_battery_0", State::Discharging, 1, 2, 0);
    mouse.powerSupply = false;
    // Differs from the laptop's 80 %, so mixing in the mouse would show in the result.
    mouse.percentage = 40;
    PowerDevice emptyBay = battery("BAT1", State::Unknown, 0, 50, 0);
    // The bay still claims 50 Wh when full. Counted in, it would double the full energy to 100 Wh
    // and halve the charge to 40 %.
    emptyBay.present = false;
    PowerDevices d{{mouse, battery("BAT0", State::Discharging, 40, 50, 8), emptyBay},
                   std::nullopt,
                   std::nullopt};
    const auto s = snapshotFromDevices(d);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->percent, 80);
    EXPECT_DOUBLE_EQ(s->fullWh(), 50);
    // A peripheral alone makes no snapshot at all, instead of one full of zeros.
    EXPECT_FALSE(snapshotFromDevices(PowerDevices{{mouse}, std::nullopt, std::nullopt}));
}

TEST(PowerDevices, UnknownFiguresAreAbsentNotZero) {
    struct Case {
        const char* what;
        PowerDevices devices;
        std::optional<double> load, powerIn;
        std::optional<std::int64_t> watts;
    };
    PowerDevice charging = battery("BAT0", State::Charging, 40, 50, 15);
    PowerDevice pd = adapter(true);
    pd.kind = PowerDevice::Kind::LinePower;
    // 20 V × 2 A = 40 W come in; less the 15 W that charge the battery, 25 W are left for the
    // system. The adapter's rating uses the maximum current: 20 V × 3.25 A = 65 W.
    pd.inputVoltage = 20;
    pd.inputCurrent = 2;
    pd.maxCurrent = 3.25;
    PowerDevice bare = adapter(true);
    PowerDevice contract = pd;
    // The present current now equals maxCurrent. 20 V × 3.25 A would look like a measured 65 W, so
    // power in and load must be absent, while the rating of 65 W still holds.
    contract.inputCurrent = 3.25;
    const Case cases[] = {
        // A bare ACPI adapter says nothing of what flows through it.
        {"bare adapter",
         {{charging, bare}, std::nullopt, std::nullopt},
         std::nullopt,
         std::nullopt,
         std::nullopt},
        // A power-delivery port that reports its voltage and current: 40 W in, 15 W into the
        // battery.
        {"power delivery", {{charging, bare, pd}, std::nullopt, std::nullopt}, 25, 40, 65},
        // A port that repeats its contract's maximum as the present current measures nothing.
        {"contract only",
         {{charging, bare, contract}, std::nullopt, std::nullopt},
         std::nullopt,
         std::nullopt,
         65},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto s = snapshotFromDevices(c.devices);
        ASSERT_TRUE(s);
        EXPECT_TRUE(s->externalConnected);
        EXPECT_EQ(s->systemLoad, c.load);
        EXPECT_EQ(s->systemPowerIn, c.powerIn);
        EXPECT_EQ(s->adapterWatts, c.watts);
        // Negative while charging, the opposite of the discharging batteries above. It is known in
        // each case, even where the adapter tells nothing.
        EXPECT_DOUBLE_EQ(s->batteryPower, -15);
        // The fixture sets no cycle count, and a missing one must not turn into 0.
        EXPECT_EQ(s->cycleCount, std::nullopt);
        EXPECT_EQ(s->designCycles, std::nullopt);
    }
}

// A daemon or a driver that reports what no battery can be: the figure is dropped, the
// rest of the reading stands.
TEST(PowerDevices, ImpossibleFiguresAreAbsent) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* what;
        // change spoils one field of a sound battery, and check sees the result. check takes the
        // optional itself because one case expects no snapshot.
        std::function<void(PowerDevice&)> change;
        std::function<void(const std::optional<BatterySnapshot>&)> check;
    };
    const Case cases[] = {
        {"a rate of a gigawatt", [](PowerDevice& d) { d.energyRate = 1e9; },
         [](const auto& s) {
             // batteryPower has no absent state here, so a dropped rate leaves it at 0. That the
             // figure is unknown shows in the load and the current, which are empty.
             EXPECT_EQ(s->batteryPower, 0);
             EXPECT_EQ(s->systemLoad, std::nullopt);
             EXPECT_EQ(s->amperage, std::nullopt);
         }},
        {"a capacity voltage of a femtovolt", [](PowerDevice& d) { d.capacityVoltage = 1e-15; },
         [](const auto& s) {
             // A watt-hour figure divided by so small a voltage would be astronomically large, so
             // the capacities in mAh fall to 0.
             EXPECT_EQ(s->designCapacity, 0);
             EXPECT_EQ(s->fullChargeCapacity, 0);
             EXPECT_EQ(s->remainingCapacity, 0);
         }},
        {"a rate that is no number", [&](PowerDevice& d) { d.energyRate = nan; },
         [](const auto& s) { EXPECT_EQ(s->systemLoad, std::nullopt); }},
        {"a voltage of 10^300", [](PowerDevice& d) { d.voltage = d.capacityVoltage = 1e300; },
         [](const auto& s) {
             EXPECT_EQ(s->voltage, 0);
             EXPECT_EQ(s->designCapacity, 0);
             EXPECT_NEAR(s->designWh(), 55, 1e-9);  // the watt-hours stand without a voltage
         }},
        {"a negative charge", [](PowerDevice& d) { d.energy = -40; },
         [](const auto& s) {
             EXPECT_EQ(s->remainingEnergy, std::nullopt);
             EXPECT_EQ(s->percent, 80);  // the daemon's own percentage stands
         }},
        {"2^31 - 1 cycles", [](PowerDevice& d) { d.cycles = 2147483647; },
         [](const auto& s) { EXPECT_EQ(s->cycleCount, std::nullopt); }},
        {"a percentage below zero falls back to the energies",
         [](PowerDevice& d) { d.percentage = -5; },
         [](const auto& s) { EXPECT_EQ(s->percent, 80); }},
        {"an infinite percentage falls back to the energies",
         [&](PowerDevice& d) { d.percentage = inf; },
         [](const auto& s) { EXPECT_EQ(s->percent, 80); }},
        {"no percentage and no energies is no reading",
         [&](PowerDevice& d) {
             // Both must go: with a usable full energy, the percentage would be worked out from
             // the energies, as in the two cases before this one.
             d.percentage = -5;
             d.energyFull = 0;
         },
         [](const auto& s) { EXPECT_FALSE(s); }},
        {"an estimate of 2^62 seconds", [](PowerDevice& d) { d.timeToEmpty = 1LL << 62; },
         [](const auto& s) { EXPECT_EQ(s->timeToEmpty, std::nullopt); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PowerDevice b = battery("BAT0", State::Discharging, 40, 50, 8);
        // The same as 40 of 50 in energy, so a case expects 80 whether the reported percentage
        // stands or the energies replace it.
        b.percentage = 80;
        c.change(b);
        PowerDevices d{{b, adapter(false)}, std::nullopt, std::nullopt};
        const auto s = snapshotFromDevices(d);
        // The label decides whether a snapshot is required. The other checks dereference s, so
        // this assertion has to come before them; a new case without a reading needs "no reading"
        // in its label.
        if (std::string(c.what).find("no reading") == std::string::npos) {
            ASSERT_TRUE(s);
        }
        c.check(s);
    }
}

// A battery that neither charges nor discharges (held at a charge limit, say) draws nothing:
// its current is 0, without the sign that would show as "-0.00".
TEST(PowerDevices, AnIdleBatterysCurrentIsAnUnsignedZero) {
    // Charging is among the states because its power is reported with a minus sign, which could
    // turn a rate of 0 into -0.0.
    for (const State state : {State::PendingCharge, State::Full, State::Charging}) {
        SCOPED_TRACE(int(state));
        PowerDevice idle = battery("BAT0", state, 40, 50, 0);
        idle.voltage = 12.2;
        const auto s =
            snapshotFromDevices(PowerDevices{{idle, adapter(true)}, std::nullopt, std::nullopt});
        ASSERT_TRUE(s);
        ASSERT_TRUE(s->amperage);
        EXPECT_EQ(*s->amperage, 0);
        // -0.0 compares equal to 0, so the comparison above cannot tell them apart; the sign bit
        // can.
        EXPECT_FALSE(std::signbit(*s->amperage));
    }
}

// 52 of 50 Wh and 104 % both exceed full. They are cut to 50 Wh and 100 %, whereas a negative or
// infinite figure is dropped.
TEST(PowerDevices, ChargeAboveFullIsClampedNotLost) {
    PowerDevice b = battery("BAT0", State::Full, 52, 50, 0);
    b.percentage = 104;
    const auto s = snapshotFromDevices({{b, adapter(true)}, std::nullopt, std::nullopt});
    ASSERT_TRUE(s);
    EXPECT_EQ(s->percent, 100);
    EXPECT_DOUBLE_EQ(s->remainingWh(), 50);
    EXPECT_TRUE(s->fullyCharged);
}

TEST(PowerDevices, TheSystemsEstimate) {
    struct Case {
        const char* what;
        std::optional<std::int64_t> display, battery;
        std::optional<std::int64_t> minutes;
    };
    // Seconds go in and minutes come out: 7200 from the combined device gives 120 and wins over
    // the battery's own 3600, which would give 60. 3932100 is 65535 minutes, which counts as no
    // estimate.
    const Case cases[] = {
        {"the combined device's", 7200, 3600, 120},
        {"zero means none: the battery's own", 0, 3600, 60},
        {"neither", 0, 0, std::nullopt},
        {"the gauge's unknown", std::nullopt, 3932100, std::nullopt},
        {"absurd", std::nullopt, 1000000000000000000, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PowerDevice b = battery("BAT0", State::Discharging, 40, 50, 10);
        b.timeToEmpty = c.battery;
        PowerDevices d{{b}, std::nullopt, true};
        // Without a figure the combined device is missing altogether, which is a different input
        // from one that reports 0.
        if (c.display) {
            PowerDevice display = b;
            display.timeToEmpty = c.display;
            d.display = display;
        }
        const auto s = snapshotFromDevices(d);
        ASSERT_TRUE(s);
        EXPECT_EQ(s->timeToEmpty, c.minutes);
        // The battery discharges, so there is no time to full whatever the estimate says.
        EXPECT_EQ(s->timeToFull, std::nullopt);
    }
}

// A Mac's time-remaining estimate and a Linux battery's time to empty are one kind of figure:
// the same seconds read as the same minutes on both, at the edges too.
TEST(PowerDevices, AnEstimateReadsAsOnAMac) {
    // The values sit on both sides of the turns: 59 and 60 seconds around the first whole minute,
    // and the last second of minute 65534 next to the first of 65535. The last one is far out of
    // range.
    const std::int64_t cases[] = {
        1, 30, 59, 60, 119, 5430, 65534LL * 60, 65534LL * 60 + 59, 65535LL * 60, 1LL << 40,
    };
    for (const std::int64_t seconds : cases) {
        SCOPED_TRACE(seconds);
        PowerDevice b = battery("BAT0", State::Discharging, 40, 50, 10);
        b.timeToEmpty = seconds;
        const auto sysfs = snapshotFromDevices(PowerDevices{{b}, std::nullopt, true});
        PropertySet registry;
        // A charge is enough for the Mac's reader to give a snapshot; the estimate reaches it
        // through the callable, in seconds.
        registry.insert("CurrentCapacity", 80);
        const auto mac =
            BatteryReader::build(registry, [seconds] { return static_cast<double>(seconds); });
        ASSERT_TRUE(sysfs);
        ASSERT_TRUE(mac);
        // The two results are compared with each other and not with fixed numbers, so a change of
        // rounding or limits on one side alone fails here.
        EXPECT_EQ(sysfs->timeToEmpty, mac->timeToEmpty);
    }
}

TEST(PowerDevices, IdentityOfTheFirstLaptopBattery) {
    PowerDevice mouse = battery("a_mouse", State::Discharging, 1, 2, 0);
    // The mouse comes first in the list and has a vendor, so a lookup that ignored powerSupply
    // would return "Logitech".
    mouse.powerSupply = false;
    mouse.vendor = "Logitech";
    PowerDevice b = battery("BAT0", State::Discharging, 40, 50, 8);
    b.vendor = "LGC";
    b.model = "LNV-45N1";
    b.serial = "38109";
    b.technology = "Li-ion";
    const auto id =
        identityFromDevices({{mouse, b}, std::nullopt, std::nullopt}, "LENOVO ThinkPad T430");
    EXPECT_EQ(id.model, "LENOVO ThinkPad T430");
    // Vendor and model are joined by one space.
    EXPECT_EQ(id.battery, "LGC LNV-45N1");
    EXPECT_EQ(id.serial, "38109");
    EXPECT_EQ(id.technology, "Li-ion");
    // No firmware is known from these devices, so the field holds a dash and not an empty text.
    EXPECT_EQ(id.firmware, "—");
    // No devices and no machine model give the same identity as a default-made one.
    EXPECT_EQ(identityFromDevices({}, std::nullopt), BatteryIdentity());
}

TEST(PowerDevices, UnplugFromTheChargeHistory) {
    using P = DaemonHistoryPoint;
    struct Case {
        const char* what;
        std::vector<P> history;
        bool onBattery;
        std::optional<std::int64_t> unplugged, percent;
    };
    // The run on battery is followed back from the newest point, and it counts only if a point off
    // battery precedes it. In the first case 400 and 300 discharge and 200 does not, so the unplug
    // is at 300 with 95 %. A lone discharging point at 100 may be the middle of a longer run, so
    // it gives no session.
    const Case cases[] = {
        {"charged, then unplugged",
         {{100, 80, State::Charging},
          {200, 95, State::Full},
          {300, 95, State::Discharging},
          {400, 90, State::Discharging}},
         true,
         300,
         95},
        {"an earlier run on battery does not count",
         {{100, 60, State::Discharging}, {200, 70, State::Charging}, {300, 71, State::Discharging}},
         true,
         300,
         71},
        {"history does not reach the unplug",
         {{100, 60, State::Discharging}},
         true,
         std::nullopt,
         std::nullopt},
        {"on the adapter",
         {{100, 60, State::Charging}, {200, 60, State::Discharging}},
         false,
         std::nullopt,
         std::nullopt},
        {"last point not on battery",
         {{100, 60, State::Discharging}, {200, 60, State::Charging}},
         true,
         std::nullopt,
         std::nullopt},
        {"empty", {}, true, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto session = sessionFromChargeHistory(c.history, c.onBattery);
        // Asserted before the skip below: from there on, a session means that the case has an
        // expected time, so reading it is valid.
        ASSERT_EQ(session.has_value(), c.unplugged.has_value());
        if (!session) continue;
        EXPECT_EQ(session->unpluggedAt, Date(std::chrono::seconds(*c.unplugged)));
        EXPECT_EQ(session->startPercent, c.percent);
        // The history tells nothing of sleep, so a session made from it starts with none counted.
        EXPECT_EQ(session->sleepSeconds, 0);
    }
}

}  // namespace
}  // namespace orvel
