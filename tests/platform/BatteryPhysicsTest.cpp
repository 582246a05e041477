#include "platform/simulated/BatteryPhysics.h"

#include <gtest/gtest.h>

#include <optional>

namespace orvel {
namespace {

BatteryPhysics startedAt(double fraction, std::uint32_t seed = 7) {
    BatteryPhysics battery(seed);
    battery.startOnBattery(fraction);
    return battery;
}

// The figures the simulated Mac showed before its battery became a unit of its own: the same
// seed must give them still, stage by stage.
TEST(BatteryPhysics, SeedSevenGivesTheFiguresItAlwaysGave) {
#ifndef __GLIBCXX__
    // The random distributions are each standard library's own: the figures are GNU's.
    GTEST_SKIP() << "figures pinned for the GNU standard library";
#endif
    BatteryPhysics battery = startedAt(0.71);
    struct Expected {
        const char* stage;
        int percent;
        std::int64_t remainingMah, millivolts, milliamps;
        double temperature;
        std::optional<std::int64_t> toEmpty, toFull;
    };
    const auto check = [&](const Expected& e) {
        const auto g = battery.gauge();
        EXPECT_EQ(g.percent, e.percent) << e.stage;
        EXPECT_EQ(g.remainingMah, e.remainingMah) << e.stage;
        EXPECT_EQ(g.millivolts, e.millivolts) << e.stage;
        EXPECT_EQ(g.milliamps, e.milliamps) << e.stage;
        EXPECT_NEAR(g.temperature, e.temperature, 0.005) << e.stage;
        EXPECT_EQ(g.minutesToEmpty, e.toEmpty) << e.stage;
        EXPECT_EQ(g.minutesToFull, e.toFull) << e.stage;
        EXPECT_EQ(g.cycles, 187) << e.stage;
    };
    check({"start", 71, 3977, 11752, -847, 31.00, 282, std::nullopt});
    battery.advance(1800);
    check({"half an hour on battery", 62, 3486, 11541, -1231, 31.43, 195, std::nullopt});
    battery.setExternal(true);
    battery.advance(1200);
    check({"twenty minutes charging", 79, 4453, 12192, 2900, 35.07, std::nullopt, 52});
    battery.advance(3 * 3600);
    check({"full", 100, 5602, 12660, 0, 30.81, std::nullopt, std::nullopt});
    battery.setExternal(false);
    battery.sleep(3600);
    check({"an hour asleep on battery", 99, 5546, 12576, -726, 27.00, 458, std::nullopt});
    battery.advance(5 * 3600);
    check({"five hours on battery", 13, 755, 10888, -642, 31.14, 50, std::nullopt});
}

// On battery the charge only falls, the current flows out and carries the load, and the
// estimate is the charge over the average current.
TEST(BatteryPhysics, DischargesUnderTheLoad) {
    BatteryPhysics battery = startedAt(0.9);
    std::int64_t last = battery.gauge().remainingMah;
    for (int minute = 1; minute <= 120; ++minute) {
        battery.advance(60);
        const auto g = battery.gauge();
        ASSERT_LE(g.remainingMah, last) << minute;
        last = g.remainingMah;
        EXPECT_LT(g.milliamps, 0);
        EXPECT_NEAR(-g.batteryMilliwatts, g.systemLoadMilliwatts, 0.01 * g.systemLoadMilliwatts);
        EXPECT_EQ(g.powerInMilliwatts, 0);
        EXPECT_FALSE(g.charging);
        ASSERT_TRUE(g.minutesToEmpty);
        EXPECT_NEAR(*g.minutesToEmpty, g.remainingMah * 60.0 / -g.averageMilliamps, 1);
    }
    EXPECT_LT(battery.percent(), 90 - 15);
}

// Constant current to 80 %, a taper after it, then full: no current and no estimate.
TEST(BatteryPhysics, ChargesFastToEightyThenTapersToFull) {
    BatteryPhysics battery = startedAt(0.3);
    battery.setExternal(true);
    battery.advance(60);
    EXPECT_EQ(battery.gauge().milliamps, 2900);
    EXPECT_TRUE(battery.gauge().charging);
    EXPECT_GT(battery.gauge().powerInMilliwatts, battery.gauge().systemLoadMilliwatts);

    while (battery.percent() < 85) battery.advance(60);
    const auto tapering = battery.gauge();
    EXPECT_LT(tapering.milliamps, 2900);
    EXPECT_GT(tapering.milliamps, 250);
    ASSERT_TRUE(tapering.minutesToFull);
    EXPECT_EQ(tapering.minutesToEmpty, std::nullopt);

    battery.advance(3 * 3600);
    const auto full = battery.gauge();
    EXPECT_TRUE(full.fullyCharged);
    EXPECT_FALSE(full.charging);
    EXPECT_EQ(full.percent, 100);
    EXPECT_EQ(full.milliamps, 0);
    EXPECT_EQ(full.remainingMah, 5602);
    EXPECT_EQ(full.minutesToFull, std::nullopt);

    // Pulled out, it is no longer full and drains again.
    battery.setExternal(false);
    EXPECT_FALSE(battery.gauge().fullyCharged);
    battery.advance(600);
    EXPECT_LT(battery.gauge().remainingMah, 5602);
}

// A full charge's worth drawn out counts one cycle.
TEST(BatteryPhysics, CountsACycleForEachFullChargeUsed) {
    BatteryPhysics battery = startedAt(1.0);
    double used = 0;
    while (battery.state().cycles == 187) {
        const double before = battery.state().chargeMah;
        battery.advance(60);
        used += before - battery.state().chargeMah;
        ASSERT_LT(used, BatteryPhysics::kFullMah + 50);
    }
    EXPECT_EQ(battery.state().cycles, 188);
    EXPECT_NEAR(used, BatteryPhysics::kFullMah, 50);
}

// Asleep on battery it loses a little; on the adapter it goes on charging; either way it
// wakes cool, without a heavy task running.
TEST(BatteryPhysics, SleepCostsLittleAndWakesCool) {
    BatteryPhysics onBattery = startedAt(0.5);
    const auto before = onBattery.gauge();
    onBattery.sleep(3 * 3600);
    const auto after = onBattery.gauge();
    EXPECT_LT(after.remainingMah, before.remainingMah);
    EXPECT_GE(after.percent, before.percent - 4);
    EXPECT_LE(after.temperature, 27);
    EXPECT_EQ(onBattery.state().burstWatts, 0);

    BatteryPhysics charging = startedAt(0.5);
    charging.setExternal(true);
    charging.sleep(600);
    EXPECT_GT(charging.gauge().remainingMah, before.remainingMah);
    charging.sleep(24 * 3600);
    EXPECT_TRUE(charging.gauge().fullyCharged);
}

// Over a day the load wanders within a laptop's range; each step is seen after it happens.
TEST(BatteryPhysics, LoadStaysWithinALaptopsRange) {
    BatteryPhysics battery = startedAt(1.0, 3);
    battery.setExternal(true);
    int steps = 0;
    double lowest = 1e9, highest = 0;
    battery.advance(24 * 3600, [&](double seconds) {
        EXPECT_LE(seconds, 1.0);
        ++steps;
        const auto& s = battery.state();
        lowest = std::min(lowest, s.loadWatts);
        highest = std::max(highest, s.loadWatts + s.burstWatts);
        EXPECT_GT(s.temperature, 25);
        EXPECT_LT(s.temperature, 45);
    });
    EXPECT_EQ(steps, 24 * 3600);
    EXPECT_GE(lowest, 6);
    EXPECT_LE(highest, 18 + 14);
    EXPECT_GT(highest - lowest, 3);
}

}  // namespace
}  // namespace orvel
