/*
 * Drives ChargeNotifier with made-up battery readings and checks which desktop notifications it
 * sends, replaces and withdraws. Each fixture test starts a mock notification service on its own
 * private bus, feeds readings one at a time and waits for the replies after each. The mock's call
 * log, fetched as text, is then searched by count() or put in order by sequence(). A last test,
 * which needs no bus, checks how the warning levels are read from the UPower configuration.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QElapsedTimer>

#include <string>
#include <vector>

#include "PrivateBus.h"
#include "platform/runtime/ChargeNotifier.h"

namespace orvel {
namespace {

using test::PrivateBus;

void ensureApp() {
    // Qt needs an application object to deliver the D-Bus replies, and it keeps references to argc
    // and argv, so these are static and outlive this call.
    if (!QCoreApplication::instance()) {
        static int argc = 1;
        static char name[] = "orvel_platform_tests";
        static char* argv[] = {name, nullptr};
        new QCoreApplication(argc, argv);  // lives for the whole test run
    }
}

BatterySnapshot reading(std::int64_t percent, bool adapter, bool full = false) {
    BatterySnapshot s;
    s.percent = percent;
    s.externalConnected = adapter;
    s.fullyCharged = full;
    return s;
}

std::size_t count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    // The search resumes one character after each match, so overlapping matches count too: "aa" is
    // found twice in "aaa".
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// The notification service's mock on a private session bus, and what it was asked.
class ChargeNotifierTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ensureApp();
        ASSERT_TRUE(bus_.ok());
        ASSERT_TRUE(bus_.startTemplate("notification_daemon", "org.freedesktop.Notifications", {},
                                       PrivateBus::Role::Session));
        // connectToBus() returns the existing connection when the name is already taken, so each
        // test uses its own name to be sure of reaching its own bus.
        const QString name =
            QStringLiteral("orvel-notify-%1")
                .arg(::testing::UnitTest::GetInstance()->current_test_info()->name());
        connection_ = std::make_unique<QDBusConnection>(
            QDBusConnection::connectToBus(QString::fromStdString(bus_.address()), name));
        ASSERT_TRUE(connection_->isConnected());
        // The setting is passed as a callback that reads enabled_ when it is called, so a test can
        // switch notices on or off after the notifier is built.
        notifier_ = std::make_unique<ChargeNotifier>(*connection_, ChargeLevels{20, 5},
                                                     [this] { return enabled_; });
    }
    void TearDown() override {
        // The notifier uses the connection, so it goes first; the connection may be null if SetUp
        // stopped early.
        notifier_.reset();
        if (connection_) QDBusConnection::disconnectFromBus(connection_->name());
    }

    // The calls the service received, as gdbus prints them.
    std::string calls() const {
        return bus_.call({"--dest", "org.freedesktop.Notifications", "--object-path",
                          "/org/freedesktop/Notifications", "--method",
                          "org.freedesktop.DBus.Mock.GetCalls"});
    }

    // Applies one reading per step and lets the replies come back.
    void feed(const std::vector<BatterySnapshot>& steps) {
        // Settling after each reading lets a notice's id arrive before the next reading, which may
        // have to replace or close that notice.
        for (const auto& s : steps) {
            notifier_->apply(s);
            settle();
        }
    }
    // Until the service has answered every notice and received every call made so far: a
    // call it answers on the same connection comes after all of them (with the service gone,
    // the bus answers at once).
    void settle() {
        QElapsedTimer t;
        t.start();
        // No event loop runs in these tests, so replies are delivered only while events are
        // processed here; the minute's limit turns a silent service into a failure instead of a
        // hang.
        while (notifier_->waitingForService() && t.elapsed() < 60000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        ASSERT_FALSE(notifier_->waitingForService()) << "the service never answered";
        connection_->call(QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.Notifications"),
            QStringLiteral("/org/freedesktop/Notifications"),
            QStringLiteral("org.freedesktop.DBus.Mock"), QStringLiteral("GetCalls")));
    }

    // Members are destroyed in reverse order, so the bus, declared first, outlives the connection
    // and the notifier.
    PrivateBus bus_;
    std::unique_ptr<QDBusConnection> connection_;
    std::unique_ptr<ChargeNotifier> notifier_;
    bool enabled_ = true;
};

TEST_F(ChargeNotifierTest, CrossingDownThroughBothLevelsNotifiesOnceEach) {
    // 25 and 21 lie above the low level of 20. The rest pass 20 and then 5 with several readings
    // below each level, so a notice sent for every reading would push the count over two.
    feed({reading(25, false), reading(21, false), reading(20, false), reading(19, false),
          reading(12, false), reading(6, false), reading(5, false), reading(4, false)});
    const std::string c = calls();
    EXPECT_EQ(count(c, "'Notify'"), 2u) << c;
    EXPECT_EQ(count(c, "Низкий заряд аккумулятора"), 1u) << c;
    EXPECT_EQ(count(c, "Аккумулятор почти разряжен"), 1u) << c;
    EXPECT_EQ(count(c, "'CloseNotification'"), 0u) << c;
    // The critical notice takes the low one's place.
    EXPECT_EQ(notifier_->warningId(), 1u);
}

TEST_F(ChargeNotifierTest, PluggingInWithdrawsAndA19PercentUnplugDoesNotRepeat) {
    // The very first reading is already below 20 and still warns, with no higher reading before
    // it.
    feed({reading(19, false)});
    const uint id = notifier_->warningId();
    ASSERT_NE(id, 0u);
    feed({reading(19, true)});
    std::string c = calls();
    EXPECT_EQ(count(c, "'CloseNotification', [<" + std::to_string(id) + ">]"), 1u) << c;
    EXPECT_EQ(notifier_->warningId(), 0u);

    // Plugging in at 19 withdrew the notice but did not arm the level again, so unplugging at 19
    // and falling to 18 adds none. Only after the 21 in the next steps does 20 count as a new
    // crossing.
    feed({reading(19, false), reading(18, false)});
    c = calls();
    EXPECT_EQ(count(c, "'Notify'"), 1u) << "repeated below the level: " << c;

    // Above the level, then down through it again: a new notice.
    feed({reading(19, true), reading(21, true), reading(21, false), reading(20, false)});
    c = calls();
    EXPECT_EQ(count(c, "'Notify'"), 2u) << c;
}

TEST_F(ChargeNotifierTest, ChargedOnceWhenFullOnTheAdapter) {
    // The battery is full, drops to 99 and fills again without leaving the adapter: such a dip
    // does not earn a second notice.
    feed({reading(97, true), reading(100, true, true), reading(100, true, true), reading(99, true),
          reading(100, true, true)});
    const std::string c = calls();
    EXPECT_EQ(count(c, "'Notify'"), 1u) << c;
    EXPECT_EQ(count(c, "Заряжено"), 1u) << c;
}

TEST_F(ChargeNotifierTest, TurnedOffSendsNothing) {
    enabled_ = false;
    feed({reading(30, false), reading(19, false), reading(4, false), reading(4, true)});
    EXPECT_EQ(count(calls(), "'Notify'"), 0u);
}

DeviceBattery gadget(const std::string& id, DeviceKind kind, const std::string& name,
                     double percent, DeviceCharging charging = DeviceCharging::discharging) {
    DeviceBattery d;
    d.id = id;
    d.kind = kind;
    d.name = name;
    d.percent = percent;
    d.charging = charging;
    return d;
}

// The service's calls in order, each as its method and the summary or id it was given:
// "Notify Низкий заряд: Мышь MX Master 3", "CloseNotification 2".
std::vector<std::string> sequence(const std::string& calls) {
    std::vector<std::string> out;
    // Two cursors walk the log, one for each method, and the earlier one is handled first. A
    // method with no calls left has its cursor at npos, the largest value, so the other wins the
    // comparison; the loop ends when both are there.
    for (std::size_t at = calls.find("'Notify'"), close = calls.find("'CloseNotification'");
         at != std::string::npos || close != std::string::npos;) {
        if (close < at) {
            // The id runs from just after the first "<" to the next ">" or comma: "[<2>]" gives
            // "2".
            const auto id = calls.find("<", close) + 1;
            out.push_back("CloseNotification " +
                          calls.substr(id, calls.find_first_of(">,", id) - id));
            close = calls.find("'CloseNotification'", close + 1);
        } else {
            // Notify's arguments: app, replaced id, icon, summary, ...
            std::size_t field = at;
            // Each argument is printed inside "<...>", so four hops from the method name pass the
            // app, the replaced id and the icon and stop at the summary, whose text lies between
            // the next two quotes.
            for (int i = 0; i < 4; ++i) field = calls.find("<", field + 1);
            const auto open = calls.find('\'', field) + 1;
            out.push_back("Notify " + calls.substr(open, calls.find('\'', open) - open));
            at = calls.find("'Notify'", at + 1);
        }
    }
    return out;
}

// Each device has its own notice: low, then critical in its place, withdrawn once it charges;
// the laptop's battery keeps its own.
TEST_F(ChargeNotifierTest, DeviceNoticesComeInOrderEachInItsOwnPlace) {
    const auto mouse = [](double percent, DeviceCharging c = DeviceCharging::discharging) {
        return gadget("mouse_dev_1", DeviceKind::mouse, "MX Master 3", percent, c);
    };
    DeviceBattery headset = gadget("headset_dev_2", DeviceKind::headset, "", 0);
    // The headset reports no percentage, only a coarse level, so its notice must come from the
    // level changing from normal to low. Its name is empty too, and the summary expected below
    // shows the kind of device instead.
    headset.percent.reset();
    headset.level = ChargeLevel::normal;
    const auto step = [&](std::vector<DeviceBattery> devices) {
        notifier_->applyDevices(devices);
        settle();
    };
    step({mouse(45), headset});
    step({mouse(19), headset});
    const uint mouseId = notifier_->deviceNoticeId("mouse_dev_1");
    EXPECT_NE(mouseId, 0u);
    // The laptop's own warning is raised between the mouse's two notices, so a shared id would
    // make one replace or close the other.
    feed({reading(19, false)});
    headset.level = ChargeLevel::low;
    step({mouse(18), headset});
    step({mouse(4), headset});
    EXPECT_EQ(notifier_->deviceNoticeId("mouse_dev_1"), mouseId) << "replaced, not added";
    step({mouse(4, DeviceCharging::charging), headset});
    EXPECT_EQ(notifier_->deviceNoticeId("mouse_dev_1"), 0u);
    EXPECT_NE(notifier_->warningId(), 0u) << "the laptop's notice is not the mouse's";

    const std::string c = calls();
    const std::string mouseIdText = std::to_string(mouseId);
    // The mouse at 19, the laptop at 19 and the headset turning low give the first three entries.
    // The mouse at 18 adds nothing, at 4 it turns critical, and charging closes its notice.
    EXPECT_EQ(sequence(c), (std::vector<std::string>{
                               "Notify Низкий заряд: Мышь MX Master 3",
                               "Notify Низкий заряд аккумулятора",
                               "Notify Низкий заряд: Гарнитура",
                               "Notify Критический заряд: Мышь MX Master 3",
                               "CloseNotification " + mouseIdText,
                           }))
        << c;
    EXPECT_EQ(count(c, "'input-mouse'"), 2u) << c;
    EXPECT_EQ(count(c, "Осталось 4%. Зарядите устройство, пока оно не отключилось."), 1u) << c;
}

TEST_F(ChargeNotifierTest, DeviceNoticesFollowTheSetting) {
    enabled_ = false;
    notifier_->applyDevices({gadget("pen", DeviceKind::pen, "", 3)});
    settle();
    enabled_ = true;
    // Still low: the crossing happened while notices were off.
    notifier_->applyDevices({gadget("pen", DeviceKind::pen, "", 2)});
    settle();
    EXPECT_EQ(count(calls(), "'Notify'"), 0u);
}

// A service that is gone costs nothing but the notice.
TEST_F(ChargeNotifierTest, MissingServiceIsNoFailure) {
    // The service is stopped after SetUp has built the notifier. The readings then cross the low
    // level and plug in, so both a notice and its withdrawal are tried with nobody there to give
    // an id.
    bus_.stopTemplate("org.freedesktop.Notifications");
    feed({reading(30, false), reading(19, false), reading(19, true)});
    EXPECT_EQ(notifier_->warningId(), 0u);
}

}  // namespace
}  // namespace orvel

namespace orvel {
namespace {

TEST(ChargeLevelsFromDaemonConfig, TheDaemonsPercentagesWhereItWarnsByThem) {
    struct Case {
        const char* config;
        std::int64_t low, critical;
    };
    // The fallback is 20 and 5. A percentage counts only under [UPower], and only if
    // UsePercentageForPolicy is absent or true. One missing or unreadable value falls back alone,
    // as 25 with 5 shows, but a low level of 3 under a critical 10 discards both.
    const Case cases[] = {
        {"", 20, 5},
        {"[UPower]\nPercentageLow=15\nPercentageCritical=4\nPercentageAction=2\n", 15, 4},
        {"[UPower]\nUsePercentageForPolicy=true\nPercentageLow=25\n", 25, 5},
        {"[UPower]\nUsePercentageForPolicy=false\nPercentageLow=30\n", 20, 5},
        {"[Other]\nPercentageLow=30\n[UPower]\nPercentageCritical=3\n", 20, 3},
        {"[UPower]\nPercentageLow=3\nPercentageCritical=10\n", 20, 5},  // unsound pair
        {"[UPower]\nPercentageLow=x\n", 20, 5},
    };
    for (const auto& c : cases) {
        const ChargeLevels levels = chargeLevelsFromDaemonConfig(c.config);
        EXPECT_EQ(levels.low, c.low) << c.config;
        EXPECT_EQ(levels.critical, c.critical) << c.config;
    }
}

}  // namespace
}  // namespace orvel
