#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QElapsedTimer>

#include <string>
#include <vector>

#include "PrivateBus.h"
#include "platform/runtime/ChargeNotifier.h"

namespace orvel {
namespace {

using test::PrivateBus;

void ensureApp() {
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
        const QString name =
            QStringLiteral("orvel-notify-%1")
                .arg(::testing::UnitTest::GetInstance()->current_test_info()->name());
        connection_ = std::make_unique<QDBusConnection>(
            QDBusConnection::connectToBus(QString::fromStdString(bus_.address()), name));
        ASSERT_TRUE(connection_->isConnected());
        notifier_ = std::make_unique<ChargeNotifier>(*connection_, ChargeLevels{20, 5},
                                                     [this] { return enabled_; });
    }
    void TearDown() override {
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
        for (const auto& s : steps) {
            notifier_->apply(s);
            settle();
        }
    }
    void settle() {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 150) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }

    PrivateBus bus_;
    std::unique_ptr<QDBusConnection> connection_;
    std::unique_ptr<ChargeNotifier> notifier_;
    bool enabled_ = true;
};

TEST_F(ChargeNotifierTest, CrossingDownThroughBothLevelsNotifiesOnceEach) {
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
    feed({reading(19, false)});
    const uint id = notifier_->warningId();
    ASSERT_NE(id, 0u);
    feed({reading(19, true)});
    std::string c = calls();
    EXPECT_EQ(count(c, "'CloseNotification', [<" + std::to_string(id) + ">]"), 1u) << c;
    EXPECT_EQ(notifier_->warningId(), 0u);

    feed({reading(19, false), reading(18, false)});
    c = calls();
    EXPECT_EQ(count(c, "'Notify'"), 1u) << "repeated below the level: " << c;

    // Above the level, then down through it again: a new notice.
    feed({reading(19, true), reading(21, true), reading(21, false), reading(20, false)});
    c = calls();
    EXPECT_EQ(count(c, "'Notify'"), 2u) << c;
}

TEST_F(ChargeNotifierTest, ChargedOnceWhenFullOnTheAdapter) {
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

// A service that is gone costs nothing but the notice.
TEST_F(ChargeNotifierTest, MissingServiceIsNoFailure) {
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
