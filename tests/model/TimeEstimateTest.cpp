#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "../support/ScriptedMachine.h"
#include "model/TimeEstimate.h"

namespace orvel::test {
namespace {

using namespace std::chrono_literals;

// Readings of one battery as a story: loads held for a while, sleeps, plugging in.
class Story {
  public:
    explicit Story(double level, ChargeUnit unit = ChargeUnit::wattHours) : level_(level) {
        reading_.at = 1'700'000'000;
        reading_.unit = unit;
        reading_.full = unit == ChargeUnit::percent ? 100 : 60;
        reading_.flow = ChargeFlow::discharging;
    }

    // A load of `watts` (charging: negative) for `seconds`, a reading every `step`; with
    // `meter` the battery's meter reads it too. Percent counters show whole percents.
    Story& load(double watts, double seconds, bool meter = false, double step = 60) {
        reading_.flow = watts < 0 ? ChargeFlow::charging : ChargeFlow::discharging;
        for (double t = step; t <= seconds + 1e-9; t += step) {
            reading_.at += step;
            level_ -= perSecond(watts) * step;
            reading_.watts = meter ? std::optional(watts) : std::nullopt;
            emit();
        }
        return *this;
    }
    // The counter stays where it is (a gauge holding its figure) while a load of `watts`
    // runs on; the next reading shows all that was used meanwhile.
    Story& held(double seconds, double watts = 0) {
        for (double t = 60; t <= seconds; t += 60) {
            reading_.at += 60;
            level_ -= perSecond(watts) * 60;
            reading_.watts.reset();
            add(reading_);
        }
        return *this;
    }
    Story& sleep(double seconds, double drop) {
        reading_.at += seconds;
        level_ -= drop;
        emit();
        return *this;
    }
    Story& plugIn(ChargeFlow flow) {
        reading_.flow = flow;
        reading_.at += 60;
        emit();
        return *this;
    }
    Story& atFull() {
        level_ = reading_.full;
        return *this;
    }

    double level() const { return shown(); }
    std::optional<double> minutesToEmpty() const {
        const auto s = estimate_.toEmpty();
        return s ? std::optional(*s / 60) : std::nullopt;
    }
    std::optional<double> minutesToFull() const {
        const auto s = estimate_.toFull();
        return s ? std::optional(*s / 60) : std::nullopt;
    }
    // The minutes the level lasts at `watts`.
    double lasts(double watts) const { return shown() / perSecond(watts) / 60; }
    // Whether every figure given so far was within [lo, hi] minutes.
    bool allWithin(double lo, double hi) const {
        for (double m : given_)
            if (m < lo || m > hi) return false;
        return true;
    }

  private:
    double perSecond(double watts) const {
        // A percent counter of a 60 Wh battery.
        const double wh = watts / 3600;
        return reading_.unit == ChargeUnit::percent ? wh / 60 * 100 : wh;
    }
    double shown() const {
        return reading_.unit == ChargeUnit::percent ? std::round(level_) : level_;
    }
    void emit() {
        reading_.level = shown();
        add(reading_);
    }
    void add(const ChargeReading& r) {
        estimate_.add(r);
        if (const auto m = estimate_.toEmpty()) given_.push_back(*m / 60);
    }

    double level_;
    ChargeReading reading_;
    TimeEstimate estimate_;
    std::vector<double> given_;
};

struct Case {
    std::string name;
    std::function<Story()> story;
    // The minutes expected to empty (absent: no figure), within the relative tolerance.
    std::function<std::optional<double>(const Story&)> expected;
    double tolerance = 0.05;
};

TEST(TimeEstimateTest, TimeToEmptyFollowsTheLoadAndNotWhatIsNoLoad) {
    const std::vector<Case> cases{
        {"a steady load", [] { return Story(50).load(10, 40 * 60); },
         [](const Story& s) { return s.lasts(10); }},
        {"a steady load, read every 2 s", [] { return Story(50).load(10, 40 * 60, false, 2); },
         [](const Story& s) { return s.lasts(10); }},
        {"a load step is followed within minutes",
         [] { return Story(50).load(5, 40 * 60).load(20, 10 * 60); },
         [](const Story& s) { return s.lasts(20); }, 0.15},
        {"a load step is followed with a meter too",
         [] { return Story(50).load(5, 40 * 60, true).load(20, 10 * 60, true); },
         [](const Story& s) { return s.lasts(20); }, 0.15},
        {"a meter gives a figure from the first reading",
         [] { return Story(50).load(12, 60, true); }, [](const Story& s) { return s.lasts(12); }},
        {"the drop over a sleep is no load",
         [] { return Story(50).load(10, 30 * 60).sleep(2 * 3600, 2).load(10, 10 * 60); },
         [](const Story& s) { return s.lasts(10); }},
        {"percents only: read over enough of their steps",
         [] { return Story(80, ChargeUnit::percent).load(6, 90 * 60); },
         [](const Story& s) { return s.lasts(6); }, 0.12},
        {"plug-out at full, the counter held, nothing known yet",
         [] {
             return Story(0, ChargeUnit::percent)
                 .atFull()
                 .plugIn(ChargeFlow::discharging)
                 .held(8 * 60);
         },
         [](const Story&) { return std::nullopt; }},
        {"plug-out at full, an earlier discharge known",
         [] {
             return Story(60)
                 .load(8, 40 * 60)
                 .plugIn(ChargeFlow::idle)
                 .atFull()
                 .plugIn(ChargeFlow::discharging)
                 .held(8 * 60);
         },
         [](const Story& s) { return s.lasts(8); }},
        {"a counter that never moves gives no figure", [] { return Story(40).held(60 * 60); },
         [](const Story&) { return std::nullopt; }},
        {"longer than two days is no figure", [] { return Story(50).load(0.5, 60 * 60); },
         [](const Story&) { return std::nullopt; }},
        {"on the adapter there is no time to empty",
         [] { return Story(50).load(10, 30 * 60).plugIn(ChargeFlow::idle); },
         [](const Story&) { return std::nullopt; }},
    };
    for (const Case& c : cases) {
        const Story s = c.story();
        const auto expected = c.expected(s);
        const auto got = s.minutesToEmpty();
        if (!expected) {
            EXPECT_FALSE(got) << c.name << ": " << *got;
            continue;
        }
        ASSERT_TRUE(got) << c.name;
        EXPECT_NEAR(*got, *expected, *expected * c.tolerance) << c.name;
    }
}

TEST(TimeEstimateTest, RightAfterPlugOutNoFigureIsWild) {
    // Held at full for ten minutes, then the gauge catches up with one big step: neither
    // the hold (no load) nor the catch-up step (a load ten times too high) is a rate.
    Story s = Story(60).load(8, 40 * 60).plugIn(ChargeFlow::idle).atFull();
    s.plugIn(ChargeFlow::discharging).held(10 * 60, 8).load(8, 20 * 60);
    const double truth = s.lasts(8);
    EXPECT_TRUE(s.allWithin(truth * 0.75, truth * 1.6));
}

TEST(TimeEstimateTest, TimeToFullWhileCharging) {
    Story s(20);
    s.plugIn(ChargeFlow::charging).load(-30, 20 * 60);
    ASSERT_TRUE(s.minutesToFull());
    EXPECT_NEAR(*s.minutesToFull(), (60 - s.level()) / 30 * 60, 1);
    EXPECT_FALSE(s.minutesToEmpty());

    s.plugIn(ChargeFlow::idle);
    EXPECT_FALSE(s.minutesToFull());
}

// The model's "Осталось": the Mac's own figure stays; on Linux Orvel's replaces the system's,
// which shows only until Orvel has one.
class TimeLeftTest : public ::testing::Test, public ModelHarness {
  protected:
    void discharge(Platform platform, bool energy) {
        BatterySnapshot s = onBattery(80, 0);
        if (energy) s.remainingEnergy = 48;
        s.timeToEmpty = 500;
        script->reading = s;
        create(platform);
        runtime->completeAllBackground();
        runtime->runPosted();
        // 12 W for 20 minutes, a new figure every minute.
        for (int minute = 1; minute <= 20; ++minute) {
            if (energy) s.remainingEnergy = 48 - 12.0 / 60 * minute;
            s.percent = std::lround(80 - 12.0 / 60 / 60 * 100 * minute);
            script->reading = s;
            ticks(30);
        }
    }
};

TEST_F(TimeLeftTest, OnLinuxOrvelsEstimateReplacesTheSystems) {
    discharge(Platform::Linux, true);
    ASSERT_TRUE(model->timeLeft());
    EXPECT_NEAR(*model->timeLeft() / 60, 44.0 / 12 * 60, 5);
    EXPECT_EQ(model->estimatedToEmpty(), model->timeLeft());
}

TEST_F(TimeLeftTest, OnAMacTheSystemsEstimateStays) {
    discharge(Platform::Mac, true);
    EXPECT_EQ(model->timeLeft(), 500 * 60.0);
    EXPECT_TRUE(model->estimatedToEmpty());
}

TEST_F(TimeLeftTest, ABatteryWithoutEnergyIsCountedInPercents) {
    discharge(Platform::Linux, false);
    ASSERT_TRUE(model->estimatedToEmpty());
    // 20 % an hour.
    EXPECT_NEAR(*model->estimatedToEmpty() / 60, double(model->snap->percent) / 20 * 60, 25);
}

TEST_F(TimeLeftTest, BeforeOrvelHasAFigureTheSystemsShows) {
    BatterySnapshot s = onBattery(80, 0);
    s.remainingEnergy = 48;
    s.timeToEmpty = 500;
    script->reading = s;
    create(Platform::Linux);
    EXPECT_FALSE(model->estimatedToEmpty());
    EXPECT_EQ(model->timeLeft(), 500 * 60.0);
}

}  // namespace
}  // namespace orvel::test
