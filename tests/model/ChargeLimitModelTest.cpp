#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "../support/ScriptedMachine.h"
#include "model/BatteryModel.h"
#include "model/ManualRuntime.h"

namespace orvel {
namespace {

using Setter = ChargeControl::Setter;

BatterySnapshot reading(std::int64_t percent, bool adapter, bool charging, bool full = false) {
    BatterySnapshot s;
    s.percent = percent;
    s.externalConnected = adapter;
    s.isCharging = charging;
    s.fullyCharged = full;
    s.voltage = 12;
    s.fullEnergy = 50;
    s.batteryPower = charging ? -25 : 0;  // into the battery while charging
    return s;
}

// A model whose battery reads `first` and whose limit reader returns what `control` holds.
struct LimitModel {
    std::shared_ptr<ManualRuntime> runtime = std::make_shared<ManualRuntime>();
    std::shared_ptr<std::optional<ChargeControl>> control;
    std::shared_ptr<std::vector<ChargeControl>> asked =
        std::make_shared<std::vector<ChargeControl>>();
    std::shared_ptr<BatteryModel> model;

    LimitModel(const BatterySnapshot& first, std::optional<ChargeControl> c)
        : control(std::make_shared<std::optional<ChargeControl>>(std::move(c))) {
        BatteryModel::Readers readers;
        readers.battery = [first](const Machine&) { return std::optional<BatterySnapshot>(first); };
        readers.settings = [](const Machine&) { return std::vector<PowerSetting>(); };
        readers.preventers = [](const Machine&) { return std::vector<std::string>(); };
        readers.session = [](const Machine&) { return std::optional<BatterySession>(); };
        readers.apps = [](const Machine&) { return std::vector<AppEnergy>(); };
        readers.identity = [](const Machine&) { return BatteryIdentity(); };
        readers.chargeControl = [control = control](const Machine&) { return *control; };
        // The machine takes the limit asked for, as a daemon or the helper would.
        readers.setChargeLimit = [control = control, asked = asked](const ChargeControl& wanted) {
            asked->push_back(wanted);
            *control = wanted;
            return true;
        };
        model = BatteryModel::create(runtime, std::make_shared<test::EmptyMachine>(Platform::Linux),
                                     readers);
        // The start's own reads, out of the way of the ones under test.
        runtime->completeAllBackground();
    }
};

ChargeControl limit(std::optional<std::int64_t> start, std::int64_t end, bool enabled = true,
                    Setter setter = Setter::helper) {
    return ChargeControl{"BAT0", start, end, enabled, false, setter};
}

TEST(ChargeLimitModel, HeldAtTheLimitOnTheAdapter) {
    ChargeControl inhibited = limit(0, 100, false);
    inhibited.inhibited = true;
    struct Case {
        const char* name;
        BatterySnapshot s;
        std::optional<ChargeControl> control;
        bool held;
        std::string status;
    };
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
        EXPECT_EQ(chargeHeldAt(c.s, c.control), c.held);
        EXPECT_EQ(m.model->statusText(), c.status);
    }
}

TEST(ChargeLimitModel, TimeToTheLimitNotToFull) {
    // 20 % of 50 Wh at 25 W: 24 minutes.
    EXPECT_EQ(LimitModel(reading(60, true, true), limit(75, 80)).model->secondsToLimit(), 1440);
    // Held, past it, no limit, a limit off, an unknown rate: no time.
    EXPECT_EQ(LimitModel(reading(80, true, false), limit(75, 80)).model->secondsToLimit(),
              std::nullopt);
    EXPECT_EQ(LimitModel(reading(85, true, true), limit(75, 80)).model->secondsToLimit(),
              std::nullopt);
    EXPECT_EQ(LimitModel(reading(60, true, true), std::nullopt).model->secondsToLimit(),
              std::nullopt);
    EXPECT_EQ(LimitModel(reading(60, true, true), limit(75, 80, false)).model->secondsToLimit(),
              std::nullopt);
    BatterySnapshot noRate = reading(60, true, true);
    noRate.batteryPower = 0;
    EXPECT_EQ(LimitModel(noRate, limit(75, 80)).model->secondsToLimit(), std::nullopt);
}

TEST(ChargeLimitModel, SettingAsksTheMachineInTheBackgroundAndReadsItBack) {
    struct Case {
        const char* name;
        ChargeControl before;
        bool on;
        std::optional<std::int64_t> end;
        ChargeControl asked;
    };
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
        EXPECT_TRUE(m.model->chargeLimitBusy());
        // A second request while one is out is not stacked behind it.
        m.model->setChargeLimit(!c.on);
        ASSERT_EQ(m.runtime->backgroundCount(), 1u);
        m.runtime->completeBackground(0);
        EXPECT_FALSE(m.model->chargeLimitBusy());
        ASSERT_EQ(m.asked->size(), 1u);
        EXPECT_EQ(m.asked->front(), c.asked);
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
