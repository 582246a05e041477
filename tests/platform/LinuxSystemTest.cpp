/*
 * Tests how Linux power facts are read and turned into the settings rows and the list of programs
 * that keep the machine awake. The first three tests need no bus: they fill in facts or inhibitors
 * by hand, or read fixture folders, and check the result. The fixture-based tests start mocked
 * daemons on a private bus, read through a fresh connection and pass the facts to the same
 * formatting functions. A dash stands for a fact that could not be read, which differs from a fact
 * that says "never".
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusUnixFileDescriptor>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "PrivateBus.h"
#include "platform/linux/LinuxSystem.h"

namespace orvel {
namespace {

using test::PrivateBus;

// Keeps only the value column, in row order, so a whole table can be compared with one list.
std::vector<std::string> values(const std::vector<PowerSetting>& rows) {
    std::vector<std::string> out;
    for (const auto& r : rows) out.push_back(r.value);
    return out;
}

// Each case lists the seven row values in display order. The idle rows draw on two sources: with
// every source present the fourth row shows the desktop's 900 seconds as 15 minutes while the
// fifth shows logind's 30 minutes. With logind alone, its 45 seconds fill both.
TEST(LinuxSettingsRows, EachFactFormattedAndMissingOnesAbsent) {
    struct Case {
        const char* name;
        LinuxPowerFacts facts;
        std::vector<std::string> expected;
    };
    LinuxPowerFacts full;
    full.powerProfile = "power-saver";
    full.idleAction = "suspend";
    // logind gives this time in microseconds: 1800 × 1,000,000 is 1800 seconds, shown as 30
    // minutes.
    full.idleActionUsec = 1800ull * 1'000'000;
    full.lidSwitchAction = "suspend-then-hibernate";
    full.canHibernate = "yes";
    full.screenOffSeconds = 300;
    full.idleSuspendSeconds = 900;

    LinuxPowerFacts logindOnly;
    logindOnly.idleAction = "hibernate";
    logindOnly.idleActionUsec = 45ull * 1'000'000;
    logindOnly.canHibernate = "na";
    logindOnly.powerProfile = "balanced";

    LinuxPowerFacts never;
    never.idleAction = "ignore";
    // The delay is set although the action is "ignore", so the row has to say that nothing happens
    // rather than name a time.
    never.idleActionUsec = 1'000'000;
    // Zero is a known value meaning never, unlike an unset one, which gives a dash.
    never.screenOffSeconds = 0;
    never.powerProfile = "performance";

    const Case cases[] = {
        {"nothing readable", {}, {"—", "—", "—", "—", "—", "—", "—"}},
        {"every source",
         full,
         {"Вкл", "Экономия энергии", "5 мин", "15 мин", "Сон через 30 мин", "Сон, затем гибернация",
          "Доступна"}},
        {"logind without a desktop",
         logindOnly,
         {"Выкл", "Сбалансированный", "—", "45 с", "Гибернация через 45 с", "—", "Недоступна"}},
        {"nothing ever sleeps",
         never,
         {"Выкл", "Производительность", "Никогда", "Никогда", "Ничего", "—", "—"}},
    };
    for (const auto& c : cases) {
        const auto rows = LinuxSystem::settingsRows(c.facts);
        EXPECT_EQ(values(rows), c.expected) << c.name;
        // The row count must be settled before the first row is indexed below.
        ASSERT_EQ(rows.size(), 7u);
        EXPECT_EQ(rows[0].key, "lowpowermode");
        EXPECT_EQ(rows[0].title, "Режим энергосбережения");
    }
}

// What a lock covers is a colon-separated list whose items must match whole, so "sleepy" does not
// count as "sleep". Only blocking locks on sleep or idle qualify, an empty name is dropped, and a
// repeated name keeps its first position. Seven locks thus give two names.
TEST(LinuxPreventers, BlockingSleepOrIdleByNameOnce) {
    const std::vector<Inhibitor> locks{
        {"shutdown:sleep", "NetworkManager", "delay"},  // only delays
        {"sleep", "systemd-inhibit", "block"},
        {"handle-lid-switch", "gsd-power", "block"},  // not sleep or idle
        {"idle", "Видеоплеер", "block"},
        {"shutdown:sleep:idle", "systemd-inhibit", "block"},  // the same name again
        {"sleepy", "lookalike", "block"},
        {"sleep", "", "block"},
    };
    EXPECT_EQ(LinuxSystem::preventerNames(locks),
              (std::vector<std::string>{"systemd-inhibit", "Видеоплеер"}));
}

TEST(LinuxPlasmaSettings, BothGenerationsOfTheConfiguration) {
    const std::string root = std::string(ORVEL_FIXTURES) + "/plasma/";
    LinuxPowerFacts five;
    LinuxSystem::readPlasmaPowerSettings(root + "5", five);
    EXPECT_EQ(five.screenOffSeconds, 300);
    EXPECT_EQ(five.idleSuspendSeconds, 900);
    LinuxPowerFacts six;
    LinuxSystem::readPlasmaPowerSettings(root + "6", six);
    EXPECT_EQ(six.screenOffSeconds, 120);
    EXPECT_EQ(six.idleSuspendSeconds, 0);  // suspending turned off
    LinuxPowerFacts none;
    LinuxSystem::readPlasmaPowerSettings(root + "missing", none);
    // A missing folder must leave both facts unset. A zero here would be shown as "never" instead
    // of as unknown.
    EXPECT_FALSE(none.screenOffSeconds || none.idleSuspendSeconds);
}

// The system daemons' real interfaces, served by their mocks on a private bus.
class LinuxSystemBus : public ::testing::Test {
  protected:
    void SetUp() override {
        // Qt allows one application object per process, so later tests reuse the one the first
        // test created.
        if (!QCoreApplication::instance()) {
            static int argc = 1;
            static char name[] = "test";
            static char* argv[] = {name, nullptr};
            static QCoreApplication app(argc, argv);
        }
        ASSERT_TRUE(bus.ok());
    }
    QDBusConnection connect() {
        // Qt hands back the existing connection when a name is reused, so the counter makes each
        // call open a new one.
        static int count = 0;
        return QDBusConnection::connectToBus(QString::fromStdString(bus.address()),
                                             QStringLiteral("linux-system-%1").arg(++count));
    }
    PrivateBus bus;
};

TEST_F(LinuxSystemBus, ReadsProfileAndLogindAsAnOrdinaryUser) {
    ASSERT_TRUE(bus.startTemplate("power_profiles_daemon", "net.hadess.PowerProfiles",
                                  R"({"ActiveProfile": "power-saver"})"));
    // 1,200,000,000 microseconds are 1200 seconds, hence the 20 minutes in both idle rows below.
    // The "challenge" answer becomes the row saying that confirmation is needed.
    ASSERT_TRUE(bus.startTemplate("logind", "org.freedesktop.login1",
                                  R"({"IdleAction": "suspend", "IdleActionUSec": 1200000000,)"
                                  R"( "CanHibernate": "challenge"})"));
    bus.call({"--dest", "org.freedesktop.login1", "--object-path", "/org/freedesktop/login1",
              "--method", "org.freedesktop.DBus.Mock.AddProperty", "org.freedesktop.login1.Manager",
              "HandleLidSwitch", "<'lock'>"});
    const auto rows = LinuxSystem::settingsRows(LinuxSystem::readPowerFacts(connect()));
    // The third row stays a dash because the screen-off time comes from neither of the two daemons
    // started here.
    EXPECT_EQ(values(rows),
              (std::vector<std::string>{"Вкл", "Экономия энергии", "—", "20 мин",
                                        "Сон через 20 мин", "Блокировка", "С подтверждением"}));

    // Without the daemons every row is absent, and nothing waits long.
    bus.stopTemplate("net.hadess.PowerProfiles");
    bus.stopTemplate("org.freedesktop.login1");
    EXPECT_EQ(values(LinuxSystem::settingsRows(LinuxSystem::readPowerFacts(connect()))),
              std::vector<std::string>(7, "—"));
}

TEST_F(LinuxSystemBus, InhibitorsHeldThroughLogindAreListed) {
    ASSERT_TRUE(bus.startTemplate("logind", "org.freedesktop.login1"));
    QDBusConnection system = connect();
    // Takes a lock as a program would and returns the file descriptor from the reply. logind keeps
    // an inhibitor only while its descriptor is open, so the caller must hold on to the result for
    // as long as the lock should be listed.
    auto inhibit = [&](const char* what, const char* who, const char* mode) {
        QDBusMessage m =
            QDBusMessage::createMethodCall("org.freedesktop.login1", "/org/freedesktop/login1",
                                           "org.freedesktop.login1.Manager", "Inhibit");
        m << QString::fromUtf8(what) << QString::fromUtf8(who) << QStringLiteral("test")
          << QString::fromUtf8(mode);
        const QDBusMessage reply = system.call(m);
        return reply.arguments().value(0).value<QDBusUnixFileDescriptor>();
    };
    // These three stay in scope until the list has been read. Dropping one earlier would release
    // its lock and change the answer.
    const auto sleepLock = inhibit("sleep", "systemd-inhibit", "block");
    const auto delayLock = inhibit("sleep", "NetworkManager", "delay");
    const auto idleLock = inhibit("idle:shutdown", "Проигрыватель", "block");
    ASSERT_TRUE(sleepLock.isValid());
    // The delaying lock is left out and the other two keep the order in which they were taken.
    // "idle:shutdown" counts because one of its items is idle.
    EXPECT_EQ(LinuxSystem::preventerNames(LinuxSystem::readInhibitors(system, system).value()),
              (std::vector<std::string>{"systemd-inhibit", "Проигрыватель"}));
}

// The settings and the sleep preventers are read on worker threads at the same moment, on
// the one system bus connection, and without the daemons (or without a system bus at all)
// every answer is an error. Reads that shared the connection's record of its last error freed
// each other's error strings and corrupted the heap; each read keeps its reply to itself.
TEST_F(LinuxSystemBus, ReadsOnManyThreadsAtOnceShareOneConnectionSafely) {
    struct Case {
        const char* name;
        QDBusConnection bus;
        int reads;  // by each thread
    };
    // Without any bus a call fails without a round trip, so that case can afford many more
    // repetitions and press the threads closer together.
    const Case cases[] = {
        {"a bus without the daemons", connect(), 2000},
        {"no bus at all",
         QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/orvel-bus"),
                                       QStringLiteral("linux-system-none")),
         30000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Workers only count mismatches, and the single assertion runs after they have all been
        // joined.
        std::atomic<int> unexpected = 0;
        std::vector<std::thread> workers;
        for (int t = 0; t < 6; ++t)
            workers.emplace_back([&, t] {
                for (int i = 0; i < c.reads; ++i) {
                    // Even threads read settings and odd ones read inhibitors, three of each, so
                    // the two kinds of read overlap on the same connection.
                    if (t % 2 == 0) {
                        const auto rows =
                            LinuxSystem::settingsRows(LinuxSystem::readPowerFacts(c.bus));
                        // On both buses the only right outcome is seven dashes from one reader and
                        // an error from the other, so a value from either is a mismatch.
                        if (values(rows) != std::vector<std::string>(7, "—")) ++unexpected;
                    } else if (LinuxSystem::readInhibitors(c.bus, c.bus).has_value()) {
                        ++unexpected;
                    }
                }
            });
        for (auto& w : workers) w.join();
        EXPECT_EQ(unexpected, 0);
    }
}

}  // namespace
}  // namespace orvel
