#include "platform/linux/PowerDaemon.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QElapsedTimer>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <sstream>

#include "PrivateBus.h"
#include "model/ManualRuntime.h"
#include "platform/Machines.h"
#include "platform/linux/LinuxMachine.h"
#include "platform/linux/SessionEstimate.h"

namespace orvel {
namespace {

using test::PrivateBus;

const std::filesystem::path kTrees = std::filesystem::path(ORVEL_FIXTURES) / "sysfs";
constexpr char kUPower[] = "org.freedesktop.UPower";

void ensureApp() {
    if (!QCoreApplication::instance()) {
        static int argc = 1;
        static char name[] = "orvel_platform_tests";
        static char* argv[] = {name, nullptr};
        new QCoreApplication(argc, argv);  // lives for the whole test run
    }
}

bool waitFor(const std::function<bool()>& done, int ms = 8000) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > ms) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// A private bus with the daemon's mock on it, and a connection of this process to that bus.
class PowerDaemonTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ensureApp();
        ASSERT_TRUE(bus_.ok());
        static int count = 0;
        name_ = QStringLiteral("orvel-power-daemon-test-%1").arg(++count);
        connection_ = std::make_unique<QDBusConnection>(
            QDBusConnection::connectToBus(QString::fromStdString(bus_.address()), name_));
        ASSERT_TRUE(connection_->isConnected());
    }
    void TearDown() override {
        daemon_.reset();
        connection_.reset();
        QDBusConnection::disconnectFromBus(name_);
    }

    bool startDaemon(const std::string& parameters = {}) {
        return bus_.startTemplate("upower", kUPower, parameters);
    }
    // A method of the mock's main object (its own convenience methods and the mock interface).
    std::string mock(const std::string& method, std::vector<std::string> args,
                     std::string path = "/org/freedesktop/UPower") {
        std::vector<std::string> call = {"--dest",        kUPower,
                                         "--object-path", path,
                                         "--method",      "org.freedesktop.DBus.Mock." + method};
        call.insert(call.end(), args.begin(), args.end());
        return bus_.call(call);
    }
    // A device with every property a real daemon gives it; DeviceAdded announces it.
    void addDevice(const std::string& device, const std::string& properties) {
        const std::string path = "/org/freedesktop/UPower/devices/" + device;
        ASSERT_NE(
            mock("AddObject", {path, "org.freedesktop.UPower.Device", properties, "@a(ssss) []"}),
            "");
        ASSERT_NE(mock("EmitSignal", {"org.freedesktop.UPower", "DeviceAdded", "o",
                                      "@av [<objectpath '" + path + "'>]"}),
                  "");
    }
    void addBattery(const std::string& device, int state, double percentage, double energy,
                    double full, double rate) {
        std::ostringstream p;
        p << "{'Type': <uint32 2>, 'PowerSupply': <true>, 'IsPresent': <true>, 'State': <uint32 "
          << state << ">,"
          << " 'Percentage': <" << percentage << ".0>, 'Energy': <" << energy
          << ".0>, 'EnergyFull': <" << full << ".0>, 'EnergyFullDesign': <0.0>, 'EnergyRate': <"
          << rate << ".0>, 'Voltage': <12.0>,"
          << " 'TimeToEmpty': <int64 0>, 'TimeToFull': <int64 0>, 'Temperature': <0.0>, "
             "'ChargeCycles': <-1>,"
          << " 'Vendor': <''>, 'Model': <''>, 'Serial': <''>, 'Technology': <uint32 0>}";
        addDevice(device, p.str());
    }
    void setDevice(const std::string& device, const std::string& properties) {
        ASSERT_NE(
            mock("SetDeviceProperties", {"/org/freedesktop/UPower/devices/" + device, properties}),
            "");
    }
    PowerDaemon& daemon() {
        daemon_ = std::make_unique<PowerDaemon>(*connection_);
        return *daemon_;
    }

    PrivateBus bus_;
    QString name_;
    std::unique_ptr<QDBusConnection> connection_;
    std::unique_ptr<PowerDaemon> daemon_;
};

TEST_F(PowerDaemonTest, OneBatteryDischargingWithTrueFiguresAndSignals) {
    ASSERT_TRUE(startDaemon(R"({"OnBattery": true})"));
    addBattery("BAT0", 2, 85, 0, 1, 0);
    setDevice("BAT0",
              "{'Energy': <40.73>, 'EnergyFull': <47.39>, 'EnergyFullDesign': <47.52>, "
              "'EnergyRate': <5.064>,"
              " 'Voltage': <11.75>, 'TimeToEmpty': <int64 28800>, 'Vendor': <'LGC'>, 'Model': "
              "<'LNV-45N1'>,"
              " 'Serial': <'38109'>, 'Technology': <uint32 1>}");
    PowerDaemon& d = daemon();
    ASSERT_TRUE(d.running());
    auto s = d.snapshot();
    ASSERT_TRUE(s);
    EXPECT_EQ(s->percent, 85);
    EXPECT_FALSE(s->externalConnected);
    EXPECT_NEAR(s->remainingWh(), 40.73, 1e-9);
    EXPECT_NEAR(s->fullWh(), 47.39, 1e-9);
    EXPECT_NEAR(s->designWh(), 47.52, 1e-9);
    EXPECT_NEAR(s->remainingCapacity * s->voltage / 1000, 40.73, 0.01);
    EXPECT_DOUBLE_EQ(s->batteryPower, 5.064);
    EXPECT_EQ(s->systemLoad, 5.064);
    EXPECT_EQ(s->timeToEmpty, 480);
    EXPECT_EQ(s->cycleCount, std::nullopt);
    const auto id = identityFromDevices(d.devices(), std::nullopt);
    EXPECT_EQ(id.battery, "LGC LNV-45N1");
    EXPECT_EQ(id.serial, "38109");
    EXPECT_EQ(id.technology, "Li-ion");

    // Changes arrive as the daemon's signals, without asking it again.
    setDevice("BAT0", "{'Energy': <30.0>, 'Percentage': <63.0>, 'TimeToEmpty': <int64 0>}");
    ASSERT_TRUE(waitFor([&] { return d.snapshot() && d.snapshot()->percent == 63; }));
    EXPECT_NEAR(d.snapshot()->remainingWh(), 30, 1e-9);
    EXPECT_EQ(d.snapshot()->timeToEmpty, std::nullopt);  // zero is no estimate

    // Anyone on the bus may send a signal with the device's path; only the daemon's count.
    const QString stranger = name_ + QStringLiteral("-stranger");
    {
        QDBusConnection other =
            QDBusConnection::connectToBus(QString::fromStdString(bus_.address()), stranger);
        QDBusMessage forged = QDBusMessage::createSignal(
            QStringLiteral("/org/freedesktop/UPower/devices/BAT0"),
            QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("PropertiesChanged"));
        forged << QStringLiteral("org.freedesktop.UPower.Device")
               << QVariantMap{{QStringLiteral("Energy"), 1.0}} << QStringList();
        ASSERT_TRUE(other.send(forged));
    }
    QDBusConnection::disconnectFromBus(stranger);
    setDevice("BAT0", "{'Percentage': <62.0>}");
    ASSERT_TRUE(waitFor([&] { return d.snapshot()->percent == 62; }));
    EXPECT_NEAR(d.snapshot()->remainingWh(), 30, 1e-9);

    ASSERT_NE(bus_.call({"--dest", kUPower, "--object-path", "/org/freedesktop/UPower", "--method",
                         "org.freedesktop.DBus.Properties.Set", "org.freedesktop.UPower",
                         "OnBattery", "<false>"}),
              "");
    ASSERT_TRUE(waitFor([&] { return d.snapshot()->externalConnected; }));
    EXPECT_EQ(d.snapshot()->systemLoad, std::nullopt);  // the adapter's figure is not known here
}

TEST_F(PowerDaemonTest, TwoBatteriesCombineByEnergy) {
    ASSERT_TRUE(startDaemon(R"({"OnBattery": true})"));
    addBattery("BAT0", 2, 90, 18, 20, 4);
    addBattery("BAT1", 2, 10, 10, 100, 6);
    const auto s = daemon().snapshot();
    ASSERT_TRUE(s);
    EXPECT_EQ(s->percent, 23);  // 28 of 120 Wh, not the 50 % of an average
    EXPECT_NEAR(s->remainingWh(), 28, 1e-9);
    EXPECT_NEAR(s->batteryPower, 10, 1e-9);
}

TEST_F(PowerDaemonTest, APeripheralNeverMixesIntoTheLaptop) {
    ASSERT_TRUE(startDaemon(R"({"OnBattery": true})"));
    addBattery("BAT0", 2, 50, 50, 100, 8);
    PowerDaemon& d = daemon();
    ASSERT_EQ(d.snapshot()->percent, 50);
    // A mouse appears while Orvel runs.
    addDevice(
        "mouse_0",
        "{'Type': <uint32 5>, 'PowerSupply': <false>, 'IsPresent': <true>, 'Percentage': <5.0>,"
        " 'Energy': <0.1>, 'EnergyFull': <2.0>, 'State': <uint32 2>, 'EnergyRate': <0.2>}");
    ASSERT_TRUE(waitFor([&] { return d.devices().devices.size() == 2; }));
    EXPECT_EQ(d.snapshot()->percent, 50);
    EXPECT_NEAR(d.snapshot()->fullWh(), 100, 1e-9);
    mock("RemoveDevice", {"/org/freedesktop/UPower/devices/BAT0"});
    ASSERT_TRUE(waitFor([&] { return d.devices().devices.size() == 1; }));
    EXPECT_FALSE(d.snapshot());  // the mouse alone is no laptop battery
}

TEST_F(PowerDaemonTest, FallsBackToTheKernelWhileTheDaemonIsAway) {
    auto sysfs = std::make_shared<LinuxMachine>(kTrees / "charge-discharging");  // 98 %
    std::shared_ptr<PowerDaemon> d = std::make_shared<PowerDaemon>(*connection_);
    const auto readers = linuxReaders(sysfs, d);
    auto percent = [&] {
        const auto s = readers.battery(*sysfs);
        return s ? s->percent : -1;
    };
    EXPECT_FALSE(d->running());
    EXPECT_EQ(percent(), 98);

    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(startDaemon(R"({"OnBattery": true})"));
        addBattery("BAT0", 2, 50, 50, 100, 8);
        // The battery is added after the daemon came up: its signal brings it in.
        ASSERT_TRUE(waitFor([&] { return percent() == 50; })) << percent();
        bus_.stopTemplate(kUPower);
        ASSERT_TRUE(waitFor([&] { return percent() == 98; })) << percent();
    }
}

TEST_F(PowerDaemonTest, HistoryFillsTheChartAndTheSessionAtStart) {
    ASSERT_TRUE(startDaemon(R"({"OnBattery": true})"));
    addBattery("BAT0", 2, 80, 40, 50, 7);
    const std::int64_t now = std::time(nullptr);
    // Charged until 20 minutes ago, then on battery; a rate point every two minutes.
    std::ostringstream rate, charge;
    rate << "[(" << now - 1500 << ", 20.0, 1)";
    for (int ago = 1200; ago >= 120; ago -= 120)
        rate << ", (" << now - ago << ", " << 5 + ago / 300 << ".0, 2)";
    rate << "]";
    charge << "[(" << now - 3000 << ", 60.0, 1), (" << now - 1500 << ", 90.0, 4), (" << now - 1200
           << ", 90.0, 2), (" << now - 600 << ", 85.0, 2)]";
    const std::string code = "ret = " + rate.str() + " if args[0] == 'rate' else " + charge.str();
    ASSERT_NE(
        mock("AddMethod", {"org.freedesktop.UPower.Device", "GetHistory", "suu", "a(udu)", code},
             "/org/freedesktop/UPower/devices/BAT0"),
        "");

    auto sysfs = std::make_shared<LinuxMachine>(kTrees / "no-battery");
    std::shared_ptr<PowerDaemon> d = std::make_shared<PowerDaemon>(*connection_);
    const auto readers = linuxReaders(sysfs, d);

    const auto samples = readers.pastSamples(*sysfs);
    ASSERT_EQ(samples.size(),
              10u);  // the ten points on battery; the charging one is not the system's draw
    EXPECT_EQ(samples.front().date, Date(std::chrono::seconds(now - 1200)));
    EXPECT_EQ(samples.front().watts, 9);
    EXPECT_EQ(samples.front().percent, 90);
    EXPECT_EQ(samples.back().percent, 85);

    const auto session = readers.session(*sysfs);
    ASSERT_TRUE(session);
    EXPECT_EQ(session->unpluggedAt, Date(std::chrono::seconds(now - 1200)));
    EXPECT_EQ(session->startPercent, 90);

    // The model draws them with its first reading.
    auto runtime = std::make_shared<ManualRuntime>(std::chrono::system_clock::now());
    auto model = BatteryModel::create(runtime, sysfs, readers);
    runtime->completeAllBackground();
    EXPECT_EQ(model->snap->percent, 80);
    EXPECT_EQ(model->history->size(), 11u);
    ASSERT_TRUE(model->session.get());
    EXPECT_EQ((*model->session)->startPercent, 90);
}

// On a desktop whose session smooths the remaining time itself, that is the system's estimate.
TEST_F(PowerDaemonTest, TheSessionsSmoothedEstimateComesFirstOnBattery) {
    ASSERT_TRUE(startDaemon(R"({"OnBattery": true})"));
    addBattery("BAT0", 2, 80, 40, 50, 5);
    setDevice("BAT0", "{'TimeToEmpty': <int64 28800>}");
    const std::string sessionTemplate =
        (std::filesystem::path(ORVEL_FIXTURES).parent_path() / "support/templates/session_power.py")
            .string();
    ASSERT_TRUE(bus_.startTemplate(sessionTemplate, SessionEstimate::service,
                                   R"({"remaining": 10800000})", PrivateBus::Role::Session));
    auto sysfs = std::make_shared<LinuxMachine>(kTrees / "no-battery");
    auto d = std::make_shared<PowerDaemon>(*connection_);
    auto estimate = std::make_shared<SessionEstimate>(*connection_);
    const auto readers = linuxReaders(sysfs, d, estimate);
    ASSERT_TRUE(waitFor([&] { return estimate->seconds() == 10800; }));
    EXPECT_EQ(readers.battery(*sysfs)->timeToEmpty, 180);

    // Once it has none, the daemon's own estimate stands.
    ASSERT_NE(bus_.call({"--dest", SessionEstimate::service, "--object-path",
                         "/org/kde/Solid/PowerManagement", "--method",
                         "org.freedesktop.DBus.Mock.EmitSignal", "org.kde.Solid.PowerManagement",
                         "batteryRemainingTimeChanged", "t", "@av [<uint64 0>]"}),
              "");
    ASSERT_TRUE(waitFor([&] { return !estimate->seconds(); }));
    EXPECT_EQ(readers.battery(*sysfs)->timeToEmpty, 480);
}

}  // namespace
}  // namespace orvel
