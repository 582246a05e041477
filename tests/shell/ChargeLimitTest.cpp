// The charge limit end to end on Linux: the power daemon's switch (python3-dbusmock's upower
// template given the threshold properties and method, on a private bus), the kernel's
// thresholds, and what the panel, the glyph and the tray menu make of them.

#include <gtest/gtest.h>

#include <QAction>
#include <QCoreApplication>
#include <QDBusConnection>

#include <filesystem>
#include <functional>
#include <memory>

#include "EventWait.h"
#include "PrivateBus.h"
#include "cards/Content.h"
#include "cards/Summary.h"
#include "model/ManualRuntime.h"
#include "platform/linux/LinuxBackend.h"
#include "platform/linux/PowerDaemon.h"
#include "platform/linux/SysfsPower.h"
#include "shell/panel/OrvelPanel.h"
#include "shell/tray/StatusBattery.h"
#include "shell/tray/TrayMenu.h"

namespace orvel {
namespace {

namespace fs = std::filesystem;

const fs::path kTrees = fs::path(ORVEL_FIXTURES) / "sysfs";
constexpr char kUPower[] = "org.freedesktop.UPower";
const std::string kBattery = "/org/freedesktop/UPower/devices/battery_BAT0";

using orvel::testing::waitFor;

class ChargeLimitDaemonTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(bus_.ok());
        connection_ = std::make_unique<QDBusConnection>(
            QDBusConnection::connectToBus(QString::fromStdString(bus_.address()), kName));
        ASSERT_TRUE(connection_->isConnected());
    }
    void TearDown() override {
        model_.reset();
        daemon_.reset();
        connection_.reset();
        QDBusConnection::disconnectFromBus(kName);
    }

    std::string mock(const std::string& method, std::vector<std::string> args,
                     const std::string& path = "/org/freedesktop/UPower") {
        std::vector<std::string> call = {"--dest",        kUPower,
                                         "--object-path", path,
                                         "--method",      "org.freedesktop.DBus.Mock." + method};
        call.insert(call.end(), args.begin(), args.end());
        return bus_.call(call);
    }

    // The daemon on the adapter, its battery held at 80 % by a 75–80 % limit that its switch
    // turns on and off, as a daemon from 1.90.10 on reports it.
    void startDaemonHeldAtLimit() {
        ASSERT_TRUE(bus_.startTemplate("upower", kUPower, R"({"OnBattery": false})"));
        ASSERT_NE(
            mock("AddObject",
                 {"/org/freedesktop/UPower/devices/line_power_AC", "org.freedesktop.UPower.Device",
                  "{'Type': <uint32 1>, 'PowerSupply': <true>, 'Online': <true>}", "@a(ssss) []"}),
            "");
        ASSERT_NE(
            mock("AddObject",
                 {kBattery, "org.freedesktop.UPower.Device",
                  "{'Type': <uint32 2>, 'PowerSupply': <true>, 'IsPresent': <true>,"
                  " 'State': <uint32 5>, 'Percentage': <80.0>, 'Energy': <40.0>,"
                  " 'EnergyFull': <50.0>, 'EnergyFullDesign': <56.0>, 'EnergyRate': <0.0>,"
                  " 'Voltage': <12.2>, 'TimeToEmpty': <int64 0>, 'TimeToFull': <int64 0>,"
                  " 'NativePath': <'BAT0'>,"
                  " 'ChargeThresholdSupported': <true>, 'ChargeThresholdEnabled': <true>,"
                  " 'ChargeStartThreshold': <uint32 75>, 'ChargeEndThreshold': <uint32 80>,"
                  " 'ChargeThresholdSettingsSupported': <uint32 3>}",
                  "[('EnableChargeThreshold', 'b', '', \"self.Set('org.freedesktop.UPower.Device', "
                  "'ChargeThresholdEnabled', args[0])\")]"}),
            "");
    }

    // withDaemon: the daemon is on the bus; its first reading comes without waiting, and the
    // model is made once it has.
    BatteryModel& model(const fs::path& tree, bool withDaemon = false) {
        auto sysfs = std::make_shared<SysfsPower>(tree);
        daemon_ = std::make_shared<PowerDaemon>(*connection_);
        if (withDaemon) {
            EXPECT_TRUE(waitFor([&] { return daemon_->running() && !daemon_->loading(); }));
        }
        model_ = BatteryModel::create(runtime_, linuxBackend(sysfs, daemon_));
        // The start's own reads, out of the way of the ones under test.
        runtime_->completeAllBackground();
        return *model_;
    }

    static constexpr const char* kName = "orvel-charge-limit-test";
    test::PrivateBus bus_;
    std::unique_ptr<QDBusConnection> connection_;
    std::shared_ptr<ManualRuntime> runtime_ = std::make_shared<ManualRuntime>();
    std::shared_ptr<PowerDaemon> daemon_;
    std::shared_ptr<BatteryModel> model_;
};

TEST_F(ChargeLimitDaemonTest, TheDaemonsLimitShowsHeldAndItsSwitchIsCalled) {
    startDaemonHeldAtLimit();
    // A kernel tree without thresholds: what shows is the daemon's.
    BatteryModel& m = model(kTrees / "no-battery", true);
    ASSERT_TRUE(daemon_->running());

    const auto control = *m.chargeControl;
    ASSERT_TRUE(control);
    EXPECT_EQ(control->setter, ChargeControl::Setter::daemon);
    const auto health = cards::healthCardContent(m);
    ASSERT_TRUE(health.chargeLimit);
    EXPECT_EQ(health.chargeLimit->title, "Ограничение заряда");
    EXPECT_EQ(health.chargeLimit->value, "75–80\u00a0%");
    ASSERT_TRUE(health.limitSwitch);
    EXPECT_EQ(health.limitSwitch->label, "Ограничивать заряд до 80\u00a0%");
    EXPECT_TRUE(health.limitSwitch->on);
    EXPECT_FALSE(health.limitSwitch->asksPassword);
    // The daemon applies thresholds of its own: nothing to choose.
    EXPECT_TRUE(health.limitSwitch->choices.empty());

    // Held at the limit: said so, no time to a full charge that will not come, no bolt.
    EXPECT_TRUE(m.chargeHeld());
    EXPECT_EQ(m.statusText(), "Заряд удерживается на 80%");
    EXPECT_EQ(cards::metricTiles(m)[0], (cards::MetricTile{"До ограничения 80%", "Достигнуто"}));
    const auto glyph = StatusBattery::from(*m.snap, *m.available, m.chargeHeld());
    EXPECT_FALSE(glyph.charging);
    EXPECT_TRUE(glyph.held);
    EXPECT_EQ(glyph.description(), QStringLiteral("80% · заряд удерживается"));
    const auto source = cards::powerSourceCardContent(m);
    EXPECT_EQ(source.rows[1].value, "Удерживается ограничением");

    // Turned off from the panel: the daemon's method is called, and what it then reports
    // shows.
    m.setChargeLimit(false);
    ASSERT_EQ(runtime_->backgroundCount(), 1u);
    runtime_->completeBackground(0);
    EXPECT_NE(mock("GetMethodCalls", {"EnableChargeThreshold"}, kBattery).find("false"),
              std::string::npos);
    ASSERT_TRUE(waitFor([&] {
        const auto devices = daemon_->devices().devices;
        for (const auto& d : devices)
            if (d.thresholdEnabled == false) return true;
        return false;
    }));
    m.tick();
    EXPECT_EQ(cards::healthCardContent(m).chargeLimit->value, "Нет");
    EXPECT_FALSE(cards::healthCardContent(m).limitSwitch->on);
    EXPECT_FALSE(m.chargeHeld());
    EXPECT_EQ(m.statusText(), "Подключён к сети · не заряжается");
}

// The kernel's thresholds without the daemon's switch and without the helper installed beside
// the test: the limit shows, and nothing offers to change it.
TEST_F(ChargeLimitDaemonTest, WithoutASetterTheLimitShowsAndNothingIsOffered) {
    BatteryModel& m = model(kTrees / "held-at-limit");
    ASSERT_FALSE(daemon_->running());
    const auto health = cards::healthCardContent(m);
    ASSERT_TRUE(health.chargeLimit);
    EXPECT_EQ(health.chargeLimit->value, "75–80\u00a0%");
    EXPECT_FALSE(health.limitSwitch);
    EXPECT_EQ(m.statusText(), "Заряд удерживается на 80%");

    TrayMenu menu;
    menu.onChargeLimit([&m] { return cards::chargeLimitSwitch(m); },
                       [](bool, std::optional<std::int64_t>) {});
    EXPECT_FALSE(menu.chargeLimitAction()->isVisible());
    EXPECT_FALSE(menu.chargeLimitEndsAction()->isVisible());

    // A battery without thresholds: no row at all.
    BatteryModel& plain = model(kTrees / "not-charging-on-ac");
    EXPECT_FALSE(cards::healthCardContent(plain).chargeLimit);
    EXPECT_EQ(plain.statusText(), "Подключён к сети · не заряжается");
}

// What the menu asks for, as (on, end) pairs; no end: the one the machine chooses or keeps.
using Asked = std::vector<std::pair<bool, std::optional<std::int64_t>>>;

TEST(ChargeLimitMenu, TheItemsShowTheSwitchAndTheEndsAndAskForThem) {
    struct Case {
        const char* name;
        cards::ChargeLimitSwitch limit;
        QStringList ends;  // the submenu's items; none: no submenu
        QString checked;   // the end checked there
    };
    const std::vector<Case> cases = {
        {"the daemon's switch: on and off alone",
         {"Ограничивать заряд до 80\u00a0%", true, false, false, 80, {}},
         {},
         {}},
        {"the helper, off: the ends, none checked",
         {"Ограничивать заряд до 80\u00a0%", false, false, true, 80, {60, 70, 80, 90}},
         {"60\u00a0%", "70\u00a0%", "80\u00a0%", "90\u00a0%"},
         {}},
        {"the helper, on at an end set elsewhere",
         {"Ограничивать заряд до 75\u00a0%", true, false, true, 75, {60, 70, 75, 80, 90}},
         {"60\u00a0%", "70\u00a0%", "75\u00a0%", "80\u00a0%", "90\u00a0%"},
         "75\u00a0%"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        cards::ChargeLimitSwitch limit = c.limit;
        Asked asked;
        TrayMenu menu;
        menu.onChargeLimit([&limit] { return std::optional(limit); },
                           [&asked](bool on, std::optional<std::int64_t> end) {
                               asked.push_back({on, end});
                           });
        QAction* item = menu.chargeLimitAction();
        EXPECT_TRUE(item->isVisible());
        EXPECT_EQ(item->text().toStdString(), c.limit.label);
        EXPECT_EQ(item->isChecked(), c.limit.on);
        item->trigger();
        EXPECT_EQ(asked, (Asked{{!c.limit.on, std::nullopt}}));

        QAction* submenu = menu.chargeLimitEndsAction();
        EXPECT_EQ(submenu->isVisible(), !c.ends.isEmpty());
        QStringList shown, checked;
        for (QAction* end : submenu->menu()->actions()) {
            shown << end->text();
            if (end->isChecked()) checked << end->text();
        }
        EXPECT_EQ(shown, c.ends);
        EXPECT_EQ(checked, c.checked.isEmpty() ? QStringList() : QStringList{c.checked});
        if (!c.ends.isEmpty()) {
            submenu->menu()->actions().front()->trigger();
            EXPECT_EQ(asked.back(), (std::pair<bool, std::optional<std::int64_t>>{true, 60}));
        }

        // While the change waits for a password the items wait too.
        limit.busy = true;
        menu.refresh();
        EXPECT_FALSE(item->isEnabled());
        EXPECT_FALSE(submenu->isEnabled());
    }
}

}  // namespace
}  // namespace orvel
