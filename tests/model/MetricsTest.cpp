/*
 * Checks the figures the model derives from a battery snapshot, a session and a power history. The
 * fixture creates the model and empties its history; each test then sets the inputs it needs and
 * reads the results straight back. The figures build on one another: time awake and charge used
 * awake give the drain rate, and the drain rate gives the runtime of a full charge. A figure that
 * cannot be formed is an empty optional, which the tests keep apart from a real zero.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "../support/ScriptedMachine.h"

namespace orvel::test {
namespace {

using namespace std::chrono_literals;

// A model whose inputs the test sets directly: snapshot, session, history, now.
class MetricsTest : public ::testing::Test, public ModelHarness {
  protected:
    // Background work is completed before the test sets anything, so that nothing left from
    // creation can change the inputs later. The history is emptied last, which also removes any
    // samples gathered on the way.
    void SetUp() override {
        create();
        runtime->completeAllBackground();
        model->history.set({});
    }

    // The start of the session is counted back from the model's own clock, so the elapsed time
    // comes out as given. The cast is needed because a duration in floating-point seconds does not
    // convert by itself to the clock's ticks. The start level and the sleep drop are in percent.
    void setSession(std::chrono::duration<double> elapsed, std::optional<std::int64_t> start,
                    double sleepSeconds, std::int64_t sleepDrop) {
        model->session.set(
            BatterySession{*model->now - std::chrono::duration_cast<Date::duration>(elapsed), start,
                           sleepSeconds, sleepDrop});
    }

    // The samples share one moment and one charge level, so only the number of watts and their
    // values can affect a result.
    void setHistory(std::vector<double> watts) {
        std::vector<PowerSample> samples;
        for (double w : watts) samples.push_back({*model->now, w, 50});
        model->history.set(samples);
    }
};

// Three hours less one asleep leave 7200 s awake. The level fell from 80 to 70, and 2 of those 10
// points went during sleep, so 8 points in 2 hours make 4 percent an hour. At that rate 100
// percent lasts 25 hours, or 90000 s.
TEST_F(MetricsTest, WorkedExampleOfAnAfternoonOnBattery) {
    model->snap.set(onBattery(70, 8));
    setSession(3h, 80, 3600, 2);

    EXPECT_TRUE(model->onBattery());
    EXPECT_DOUBLE_EQ(*model->elapsedOnBattery(), 10800);
    EXPECT_DOUBLE_EQ(*model->activeOnBattery(), 7200);
    // The used charge includes what was lost asleep; only the drain rate takes that part out.
    EXPECT_EQ(*model->percentUsed(), 10);
    EXPECT_DOUBLE_EQ(*model->activeDrainPerHour(), 4.0);
    EXPECT_DOUBLE_EQ(*model->fullChargeRuntime(), 90000);
    EXPECT_EQ(model->statusText(), "Работа от аккумулятора");
}

TEST_F(MetricsTest, OnAdapterOnlyTheAverageRemains) {
    auto s = onAdapter(70, 30);
    s.remainingCapacity = 3000;
    s.voltage = 12;
    model->snap.set(s);
    // A session, a capacity and a voltage are all present, so the empty results below come from
    // the adapter and not from a missing input.
    setSession(3h, 80, 0, 0);
    setHistory({20, 30, 40});

    EXPECT_FALSE(model->onBattery());
    EXPECT_FALSE(model->elapsedOnBattery());
    EXPECT_FALSE(model->activeOnBattery());
    EXPECT_FALSE(model->percentUsed());
    EXPECT_FALSE(model->activeDrainPerHour());
    EXPECT_FALSE(model->fullChargeRuntime());
    EXPECT_FALSE(model->remainingByPower());
    EXPECT_DOUBLE_EQ(*model->averageWatts(), 30);
}

// No session is set and the history is empty, so the remaining time rests on the snapshot alone:
// 50 Wh at the live 10 W last 5 hours, or 18000 s.
TEST_F(MetricsTest, WithoutASessionOnlyTheRemainingTimeCanBeFormed) {
    auto s = onBattery(70, 10);
    s.remainingCapacity = 5000;
    s.voltage = 10;  // 50 Wh
    model->snap.set(s);

    EXPECT_FALSE(model->elapsedOnBattery());
    EXPECT_FALSE(model->activeOnBattery());
    EXPECT_FALSE(model->percentUsed());
    EXPECT_FALSE(model->activeDrainPerHour());
    EXPECT_FALSE(model->fullChargeRuntime());
    // Settles the energy first, so that a failure on the next line points at the division by
    // power.
    ASSERT_DOUBLE_EQ(s.remainingWh(), 50);
    EXPECT_DOUBLE_EQ(*model->remainingByPower(), 18000);
}

// The rate is the charge used awake, start minus now minus the sleep drop, over the hours awake.
// In the second row 10 points in 600.5 s make about 59.95 percent an hour, and a full charge then
// lasts 6005 s. When the charge used awake is zero or less there is no rate, and so no runtime
// either.
TEST_F(MetricsTest, DrainRateNeedsMoreThanTenMinutesAndChargeUsedAwake) {
    struct Case {
        double elapsed;
        std::int64_t start, now, sleepDrop;
        double sleepSeconds;
        std::optional<double> rate;
    } cases[] = {
        {600, 90, 80, 0, 0, std::nullopt},  // exactly ten minutes
        {600.5, 90, 80, 0, 0, 10 / (600.5 / 3600)},
        {4000, 90, 80, 10, 400, std::nullopt},  // all of it used asleep: n = 0
        {4000, 90, 80, 12, 400, std::nullopt},  // n < 0
        {4000, 80, 85, 0, 0, std::nullopt},     // charge rose: nothing used
        {1000, 90, 80, 0, 1500, std::nullopt},  // asleep longer than elapsed
    };
    for (const auto& c : cases) {
        model->snap.set(onBattery(c.now, 10));
        setSession(std::chrono::duration<double>(c.elapsed), c.start, c.sleepSeconds, c.sleepDrop);
        const auto rate = model->activeDrainPerHour();
        // Has to be an ASSERT: it ends the test on a mismatch, before the code below dereferences
        // an optional that may be empty.
        ASSERT_EQ(rate.has_value(), c.rate.has_value()) << c.elapsed << " " << c.sleepDrop;
        if (rate) {
            EXPECT_NEAR(*rate, *c.rate, 1e-6);
            EXPECT_NEAR(*model->fullChargeRuntime(), 100 / *c.rate * 3600, 1e-3);
        } else {
            EXPECT_FALSE(model->fullChargeRuntime());
        }
    }
}

// The level rose from 80 to 85 and the sleep is longer than the session, so plain subtraction
// would give -5 percent and -500 s. Both are held at zero.
TEST_F(MetricsTest, ActiveTimeAndUsedChargeNeverGoNegative) {
    model->snap.set(onBattery(85, 10));
    setSession(1000s, 80, 1500, 0);
    EXPECT_DOUBLE_EQ(*model->activeOnBattery(), 0);
    EXPECT_EQ(*model->percentUsed(), 0);

    // Without a start level the used charge is absent, not zero, while the active time needs no
    // level and is still formed.
    setSession(1000s, std::nullopt, 0, 0);
    EXPECT_FALSE(model->percentUsed());
    EXPECT_DOUBLE_EQ(*model->activeOnBattery(), 1000);
}

// Samples of zero or less are left out of both the sum and the count. {5, -1, 0, 7} keeps two and
// gives no mean, while {5, -3, 6, 0, 7} keeps three and gives 18 / 3 = 6.
TEST_F(MetricsTest, AverageWattsNeedsThreePositiveSamples) {
    struct Case {
        std::vector<double> watts;
        std::optional<double> average;
    } cases[] = {
        {{}, std::nullopt},
        {{5, -1, 0, 7}, std::nullopt},
        {{5, 6, 7}, 6.0},
        {{5, -3, 6, 0, 7}, 6.0},
    };
    for (const auto& c : cases) {
        setHistory(c.watts);
        EXPECT_EQ(model->averageWatts(), c.average) << c.watts.size();
    }
}

TEST_F(MetricsTest, RemainingByPowerFallsBackToTheLiveFigureAboveThreeTenthsOfAWatt) {
    auto s = onBattery(50, 0.25);
    s.remainingCapacity = 5000;
    s.voltage = 10;
    model->snap.set(s);
    EXPECT_FALSE(model->remainingByPower());

    s.batteryPower = 10;
    model->snap.set(s);
    EXPECT_DOUBLE_EQ(*model->remainingByPower(), 18000);

    // 50 Wh at a mean of 20 W last 2.5 hours, or 9000 s.
    setHistory({20, 20, 20});  // the mean wins over the live figure
    EXPECT_DOUBLE_EQ(*model->remainingByPower(), 9000);

    // A mean of 0.3 W is not above the limit, and the result is absent although the live figure is
    // still 10 W. The live figure steps in only when there is no mean, not when the mean is too
    // small.
    setHistory({0.3, 0.3, 0.3});
    EXPECT_FALSE(model->remainingByPower());
}

// Full counts only with the adapter connected, and then it wins over charging. Charging comes next
// and needs no adapter flag, then the adapter alone, and what is left is running on battery.
TEST_F(MetricsTest, StatusTextTakesTheFirstRuleThatHolds) {
    struct Case {
        bool fullyCharged, externalConnected, isCharging;
        const char* text;
    } cases[] = {
        {true, true, false, "Полностью заряжен"},
        {true, true, true, "Полностью заряжен"},
        {false, false, true, "Заряжается"},
        {false, true, true, "Заряжается"},
        {false, true, false, "Подключён к сети · не заряжается"},
        {true, false, false, "Работа от аккумулятора"},
        {false, false, false, "Работа от аккумулятора"},
    };
    for (const auto& c : cases) {
        // A new snapshot for each row, so no flag carries over from the row before.
        BatterySnapshot s;
        s.fullyCharged = c.fullyCharged;
        s.externalConnected = c.externalConnected;
        s.isCharging = c.isCharging;
        model->snap.set(s);
        EXPECT_EQ(model->statusText(), c.text);
    }
}

}  // namespace
}  // namespace orvel::test
