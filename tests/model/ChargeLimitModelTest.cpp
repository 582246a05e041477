/*
 * Checks how BatteryModel treats a charge limit: whether the battery counts as held, how long
 * charging still takes, and how a new limit is requested. LimitModel wires a model to a fake
 * machine whose limit sits in a shared cell that the reader reads and the setter overwrites.
 * Background work waits in a ManualRuntime until a test completes it, so the state before and
 * after a request can both be examined.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "model/BatteryModel.h"
#include "model/ManualRuntime.h"

namespace orvel {
namespace {

using Setter = ChargeControl::Setter;

// Without systemMinutesToFull the snapshot carries no time to full, even while charging. The value
// is in minutes, whereas the model's timeToFull is compared in seconds: 60 here becomes 3600
// there.
BatterySnapshot reading(std::int64_t percent, bool adapter, bool charging, bool full = false,
                        std::optional<std::int64_t> systemMinutesToFull = std::nullopt) {
    BatterySnapshot s;
    s.percent = percent;
    s.externalConnected = adapter;
    s.isCharging = charging;
    s.fullyCharged = full;
    s.voltage = 12;
    s.fullEnergy = 50;
    s.batteryPower = charging ? -25 : 0;  // into the battery while charging
    s.timeToFull = systemMinutesToFull;
    return s;
}

// A model whose battery reads `first` and whose limit reader returns what `control` holds.
struct LimitModel {
    // Kept by the fixture as well as given to the model, so that a test can count and complete the
    // pending background work itself.
    std::shared_ptr<ManualRuntime> runtime = std::make_shared<ManualRuntime>();
    // Shared with both limit callbacks: what the setter stores here is what the next read of the
    // limit returns.
    std::shared_ptr<std::optional<ChargeControl>> control;
    // Requests in the order the setter received them, which lets a test see that a dropped request
    // never reached the machine.
    std::shared_ptr<std::vector<ChargeControl>> asked =
        std::make_shared<std::vector<ChargeControl>>();
    std::shared_ptr<BatteryModel> model;

    LimitModel(const BatterySnapshot& first, std::optional<ChargeControl> c)
        : control(std::make_shared<std::optional<ChargeControl>>(std::move(c))) {
        Backend readers;
        readers.platform = Platform::Linux;
        // Captures the snapshot by value, so each read gives the same battery state and a change
        // in the model's answers cannot come from the charge moving.
        readers.battery = [first] { return std::optional<BatterySnapshot>(first); };
        // The init-captures copy the shared pointers rather than this, so the callbacks do not
        // depend on the fixture's address. The cell is read at call time, not when the lambda is
        // made.
        readers.chargeControl = [control = control] { return *control; };
        // The machine takes the limit asked for, as a daemon or the helper would.
        readers.setChargeLimit = [control = control, asked = asked](const ChargeControl& wanted) {
            asked->push_back(wanted);
            *control = wanted;
            return true;
        };
        // Created last because the callbacks must be in place before the model's first reads.
        // Those reads have to be completed here too: the setting test expects exactly one pending
        // task and completes it by index 0.
        model = BatteryModel::create(runtime, readers);
        // The start's own reads, out of the way of the ones under test.
        runtime->completeAllBackground();
    }
};

// An empty start describes a battery with an end threshold alone. There is no parameter for
// inhibited; a test that needs it sets the field on the result.
ChargeControl limit(std::optional<std::int64_t> start, std::int64_t end, bool enabled = true,
                    Setter setter = Setter::helper) {
    return ChargeControl{"BAT0", start, end, enabled, false, setter};
}

TEST(ChargeLimitModel, HeldAtTheLimitOnTheAdapter) {
    // Thresholds of 0 and 100 with the limit disabled would not hold anything, so the inhibited
    // flag alone accounts for the hold expected at 50 %.
    ChargeControl inhibited = limit(0, 100, false);
    inhibited.inhibited = true;
    struct Case {
        const char* name;
        BatterySnapshot s;
        std::optional<ChargeControl> control;
        bool held;
        std::string status;
    };
    // With a start threshold, held means not charging on the adapter at or above it: 77 is held
    // for 75 to 80, 70 is not. With an end alone a small margin below it stands in for the start:
    // under 80, a charge of 76 is held and 74 is not. A hold also takes precedence over
    // fullyCharged in the status text.
    const std::vector<Case> cases = {
        {"at the end", reading(80, true, false), limit(75, 80), true, "Заряд удерживается на 80%"},
        {"between start and end", reading(77, true, false), limit(75, 80), true,
         "Заряд удерживается на 77%"},
        {"the kernel says full at the limit", reading(80, true, false, true), limit(75, 80), true,
         "Заряд удерживается на 80%"},
        {"above a limit lowered since", reading(93, true, false), limit(55, 60), true,
         "Заряд удерживается на 93%"},
        {"below the start, not charging", reading(70, true, false), limit(75, 80), false,
         "Подключён к сети · не заряжается"},
        {"end alone: a few percent under it", reading(76, true, false), limit(std::nullopt, 80),
         true, "Заряд удерживается на 76%"},
        {"end alone: further under it", reading(74, true, false), limit(std::nullopt, 80), false,
         "Подключён к сети · не заряжается"},
        {"charging towards it", reading(60, true, true), limit(75, 80), false, "Заряжается"},
        {"on battery", reading(80, false, false), limit(75, 80), false, "Работа от аккумулятора"},
        {"the limit off", reading(80, true, false), limit(75, 80, false, Setter::daemon), false,
         "Подключён к сети · не заряжается"},
        {"no limit at all", reading(100, true, false, true), std::nullopt, false,
         "Полностью заряжен"},
        {"charging inhibited", reading(50, true, false), inhibited, true,
         "Заряд удерживается на 50%"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LimitModel m(c.s, c.control);
        EXPECT_EQ(m.model->chargeHeld(), c.held);
        // The free function must agree with the model for the same snapshot and limit.
        EXPECT_EQ(chargeHeldAt(c.s, c.control), c.held);
        EXPECT_EQ(m.model->statusText(), c.status);
    }
}

// The system's time runs to 100 %; with a limit in force only the way below the limit counts,
// and past or held at the limit there is no time at all.
TEST(ChargeLimitModel, TimeToTheLimitNotToFull) {
    struct Case {
        const char* name;
        BatterySnapshot s;
        std::optional<ChargeControl> control;
        std::optional<double> seconds;
    };
    // First case: 60 to 100 is 40 points in 60 minutes, and 60 to 80 is 20 of those points, so 30
    // minutes or 1800 seconds. The last case has charging power but no system time and still
    // expects none, so the power is not turned into an estimate.
    const std::vector<Case> cases = {
        {"60 % of the way to 100 % takes an hour: to 80 %, half of it",
         reading(60, true, true, false, 60), limit(75, 80), 1800},
        {"no limit: the time to full", reading(60, true, true, false, 60), std::nullopt, 3600},
        {"a limit off: the time to full", reading(60, true, true, false, 60),
         limit(75, 80, false, Setter::daemon), 3600},
        {"charging past a limit lowered since", reading(85, true, true, false, 20), limit(75, 80),
         std::nullopt},
        {"held at it", reading(80, true, false), limit(75, 80), std::nullopt},
        {"no time known", reading(60, true, true), limit(75, 80), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Compared exactly, without a tolerance, so a new case needs figures that come out without
        // rounding.
        EXPECT_EQ(LimitModel(c.s, c.control).model->timeToFull(), c.seconds);
    }
}

TEST(ChargeLimitModel, SettingAsksTheMachineInTheBackgroundAndReadsItBack) {
    struct Case {
        const char* name;
        ChargeControl before;
        bool on;
        std::optional<std::int64_t> end;
        ChargeControl asked;
    };
    // For the helper the start follows the end at a distance of 5, so 60 gives 55 to 60, and a
    // missing end means 80. Switching off asks for 0 to 100, disabled. For the daemon the
    // thresholds stay as they were: 70 is requested, yet 60 to 90 is sent with just the enabled
    // flag changed.
    const std::vector<Case> cases = {
        {"the helper: on to 80 with a start 5 under it", limit(0, 100, false), true, std::nullopt,
         limit(75, 80)},
        {"the helper: a chosen end", limit(0, 100, false), true, 60, limit(55, 60)},
        {"the helper: end alone", limit(std::nullopt, 100, false), true, std::nullopt,
         limit(std::nullopt, 80)},
        {"the helper: off", limit(75, 80), false, std::nullopt, limit(0, 100, false)},
        {"the daemon: its own thresholds, switched", limit(60, 90, false, Setter::daemon), true, 70,
         limit(60, 90, true, Setter::daemon)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LimitModel m(reading(80, true, false), c.before);
        m.model->setChargeLimit(c.on, c.end);
        // Busy from the call itself, before the background task has run; this is what turns the
        // second request away.
        EXPECT_TRUE(m.model->chargeLimitBusy());
        // A second request while one is out is not stacked behind it.
        m.model->setChargeLimit(!c.on);
        // An assertion that stops the test, because completing task 0 needs a task to be there.
        ASSERT_EQ(m.runtime->backgroundCount(), 1u);
        m.runtime->completeBackground(0);
        EXPECT_FALSE(m.model->chargeLimitBusy());
        ASSERT_EQ(m.asked->size(), 1u);
        EXPECT_EQ(m.asked->front(), c.asked);
        // Completing that single task is enough for the model to show the new limit; no further
        // refresh is needed.
        EXPECT_EQ(*m.model->chargeControl, c.asked);
    }
    // No one to ask: nothing is started.
    LimitModel fixed(reading(80, true, false), limit(0, 100, false, Setter::none));
    fixed.model->setChargeLimit(true);
    EXPECT_EQ(fixed.runtime->backgroundCount(), 0u);
    LimitModel without(reading(80, true, false), std::nullopt);
    without.model->setChargeLimit(true);
    EXPECT_EQ(without.runtime->backgroundCount(), 0u);
}

}  // namespace
}  // namespace orvel
