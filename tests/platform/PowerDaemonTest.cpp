#include "platform/linux/PowerDaemon.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusPendingCall>

#include <chrono>
#include <cmath>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <sstream>

#include "EventWait.h"
#include "PrivateBus.h"
#include "model/BatteryModel.h"
#include "model/ManualRuntime.h"
#include "platform/linux/LinuxBackend.h"
#include "platform/linux/SessionEstimate.h"
#include "platform/linux/SysfsPower.h"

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

using orvel::testing::waitFor;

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
    // The daemon's client once its first reading has ended.
    PowerDaemon& daemon() {
        daemon_ = std::make_unique<PowerDaemon>(*connection_);
        EXPECT_TRUE(loaded(*daemon_));
        return *daemon_;
    }
    static bool loaded(const PowerDaemon& d) {
        return waitFor([&] { return !d.loading(); }, 20000);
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

// From the answer on, every object's GetAll hangs. An idle sleep would come too late: calls
// already queued are dispatched before idle callbacks, and a fast client gets its answers.
constexpr char kGetAllHangs[] =
    "def hang(self, interface_name, *_, **__): time.sleep(60)\n"
    "DBusMockObject.GetAll = dbus.service.method(dbus.PROPERTIES_IFACE, in_signature='s', "
    "out_signature='a{sv}')(hang)\n";

// A daemon that stops answering: the first reading ends by its one deadline however many
// devices wait, the constructor returns at once, and meanwhile the kernel's figures stand.
TEST_F(PowerDaemonTest, AHungDaemonEndsItsFirstReadingByOneDeadline) {
    struct Case {
        const char* what;
        bool listsDevices;
    } cases[] = {
        {"lists its devices, then answers nothing", true},
        {"answers nothing at all", false},
    };
    auto sysfs = std::make_shared<SysfsPower>(kTrees / "charge-discharging");  // 98 %
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(startDaemon(R"({"OnBattery": true})"));
        for (int i = 0; i < 20; ++i) addBattery("BAT" + std::to_string(i), 2, 50, 50, 100, 8);
        if (c.listsDevices) {
            ASSERT_NE(
                mock("AddMethod", {"org.freedesktop.UPower", "EnumerateDevices", "", "ao",
                                   std::string("ret = [dbus.ObjectPath(p) for p in objects if "
                                               "'/devices/' in p]\n") +
                                       kGetAllHangs}),
                "");
        } else {
            // Every call hangs from here, the first one included: the mock serves one call at
            // a time, so nothing more is answered, however soon the client asks.
            for (const auto& [method, out] :
                 {std::pair{"EnumerateDevices", "ao"}, std::pair{"GetDisplayDevice", "o"}})
                ASSERT_NE(mock("AddMethod",
                               {"org.freedesktop.UPower", method, "", out, "time.sleep(60)"}),
                          "");
            ASSERT_NE(mock("AddMethod", {"org.freedesktop.UPower", "Hang", "", "", kGetAllHangs}),
                      "");
            ASSERT_NE(bus_.call({"--dest", kUPower, "--object-path", "/org/freedesktop/UPower",
                                 "--method", "org.freedesktop.UPower.Hang"}),
                      "");
        }
        auto d = std::make_shared<PowerDaemon>(*connection_);
        EXPECT_TRUE(d->loading());
        const auto readers = linuxBackend(sysfs, d);
        EXPECT_EQ(readers.battery()->percent, 98);
        ASSERT_TRUE(loaded(*d));
        EXPECT_EQ(d->running(), c.listsDevices);
        EXPECT_TRUE(d->devices().devices.empty());
        EXPECT_EQ(readers.battery()->percent, 98);
        bus_.stopTemplate(kUPower);
        ASSERT_TRUE(waitFor([&] { return !d->running(); }));
    }
}

// A storm of signals that leave the values out: one GetAll out for the device at a time, a
// rebuild per answer rather than per signal, and the figure the daemon holds at the end.
TEST_F(PowerDaemonTest, AStormOfInvalidationsIsOneReadingAtATime) {
    ASSERT_TRUE(startDaemon(R"({"OnBattery": true})"));
    addBattery("BAT0", 2, 50, 50, 100, 8);
    addBattery("BAT1", 2, 50, 50, 100, 8);
    PowerDaemon& d = daemon();
    ASSERT_EQ(d.snapshot()->percent, 50);
    int changes = 0;
    QObject::connect(&d, &PowerDaemon::changed, [&] { ++changes; });
    ASSERT_TRUE(bus_.startMonitor("type='method_call',member='GetAll'"));
    const std::string path = "/org/freedesktop/UPower/devices/BAT0";
    // The new charge is in place before the storm; the signals name it without its value.
    const std::string storm =
        "o = objects['" + path +
        "']\n"
        "o.props['org.freedesktop.UPower.Device']['Energy'] = dbus.Double(34.0)\n"
        "for i in range(20000): o.EmitSignal('org.freedesktop.DBus.Properties', "
        "'PropertiesChanged', 'sa{sv}as', ['org.freedesktop.UPower.Device', "
        "dbus.Dictionary({}, signature='sv'), ['Energy', 'Percentage']])\n";
    ASSERT_NE(mock("AddMethod", {"org.freedesktop.UPower", "Storm", "", "", storm}), "");
    // Not waited for: the mock answers it only once the storm is over.
    const QDBusPendingCall stormCall = connection_->asyncCall(
        QDBusMessage::createMethodCall(kUPower, QStringLiteral("/org/freedesktop/UPower"), kUPower,
                                       QStringLiteral("Storm")),
        300000);
    ASSERT_TRUE(waitFor([&] { return stormCall.isFinished(); }, 300000));
    ASSERT_TRUE(waitFor([&] { return d.snapshot()->percent == 42; }));  // 84 of 200 Wh
    // Whatever the client asked for after the storm has been answered once this is.
    ASSERT_NE(mock("GetCalls", {}), "");
    QCoreApplication::processEvents();
    const std::string seen = bus_.monitored();
    int reads = 0;
    for (std::size_t at = seen.find(path); at != std::string::npos; at = seen.find(path, at + 1))
        ++reads;
    // A new one only once the last has been answered or timed out: one or two after the
    // storm, and one for every deadline that passed while the mock was busy sending it.
    EXPECT_GE(reads, 1);
    EXPECT_LT(reads, 40);
    EXPECT_LT(changes, 40);
    EXPECT_EQ(d.devices().devices.size(), 2u);
}

// The bus sends the client the daemon's signals only: every rule it asked for names the
// daemon as sender, so no other service's property changes wake it.
TEST_F(PowerDaemonTest, ItsMatchRulesNameTheDaemonAsSender) {
    ASSERT_TRUE(startDaemon(R"({"OnBattery": true})"));
    addBattery("BAT0", 2, 50, 50, 100, 8);
    daemon();
    const std::string all =
        bus_.call({"--dest", "org.freedesktop.DBus", "--object-path", "/org/freedesktop/DBus",
                   "--method", "org.freedesktop.DBus.Debug.Stats.GetAllMatchRules"});
    const std::string key = "'" + connection_->baseService().toStdString() + "': [";
    const auto start = all.find(key);
    ASSERT_NE(start, std::string::npos) << all;
    const std::string ours = all.substr(start, all.find(']', start) - start);
    int propertyRules = 0;
    for (std::size_t at = ours.find("PropertiesChanged"); at != std::string::npos;
         at = ours.find("PropertiesChanged", at + 1)) {
        ++propertyRules;
        const auto ruleStart = ours.rfind('"', at);
        const auto ruleEnd = ours.find('"', at);
        EXPECT_NE(
            ours.substr(ruleStart, ruleEnd - ruleStart).find("sender='org.freedesktop.UPower'"),
            std::string::npos)
            << ours;
    }
    EXPECT_EQ(propertyRules, 2) << ours;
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

// A device with a battery of its own as the daemon describes it: kind (its Type), model,
// charge, coarse level (BatteryLevel 1: none, the percentage stands) and warning.
std::string gadgetProperties(int type, const std::string& model, double percentage, int state,
                             int batteryLevel = 1, int warningLevel = 1) {
    std::ostringstream p;
    p << "{'Type': <uint32 " << type << ">, 'PowerSupply': <false>, 'IsPresent': <true>,"
      << " 'Percentage': <" << percentage << ".0>, 'State': <uint32 " << state << ">,"
      << " 'BatteryLevel': <uint32 " << batteryLevel << ">, 'WarningLevel': <uint32 "
      << warningLevel << ">, 'Model': <'" << model << "'>, 'Vendor': <'Logitech'>}";
    return p.str();
}

const DeviceBattery* withId(const std::vector<DeviceBattery>& devices, const std::string& id) {
    for (const auto& d : devices)
        if (d.id == id) return &d;
    return nullptr;
}

// Beside the laptop's battery, the devices with batteries of their own: each as the daemon
// describes it, kept out of the laptop's figures, and coming and going as the daemon says.
TEST_F(PowerDaemonTest, TheDevicesAroundTheLaptopAreListedAsTheyComeAndGo) {
    ASSERT_TRUE(startDaemon(R"({"OnBattery": true})"));
    addBattery("BAT0", 2, 80, 40, 50, 7);
    addDevice("mouse_dev_1", gadgetProperties(5, "MX Master 3", 45, 2));
    // A headset that tells only a coarse level (7: high); its percentage is the daemon's
    // stand-in for it.
    addDevice("headset_dev_2", gadgetProperties(17, "WH-1000XM4", 70, 2, 7));
    auto sysfs = std::make_shared<SysfsPower>(kTrees / "no-battery");
    auto d = std::make_shared<PowerDaemon>(*connection_);
    ASSERT_TRUE(loaded(*d));
    auto runtime = std::make_shared<ManualRuntime>(std::chrono::system_clock::now());
    auto model = BatteryModel::create(runtime, linuxBackend(sysfs, d));
    auto peripherals = [&] {
        model->tick();
        return model->deviceBatteries->peripherals;
    };

    EXPECT_EQ(model->snap->percent, 80);
    ASSERT_EQ(model->deviceBatteries->laptop.size(), 1u);
    auto listed = peripherals();
    ASSERT_EQ(listed.size(), 2u);
    const DeviceBattery* mouse = withId(listed, "mouse_dev_1");
    ASSERT_TRUE(mouse);
    EXPECT_EQ(mouse->kind, DeviceKind::mouse);
    EXPECT_EQ(mouse->name, "MX Master 3");
    EXPECT_EQ(mouse->percent, 45);
    EXPECT_EQ(mouse->charging, DeviceCharging::discharging);
    EXPECT_EQ(mouse->warning, DeviceWarning::none);
    const DeviceBattery* headset = withId(listed, "headset_dev_2");
    ASSERT_TRUE(headset);
    EXPECT_EQ(headset->kind, DeviceKind::headset);
    EXPECT_EQ(headset->level, ChargeLevel::high);
    EXPECT_EQ(headset->percent, std::nullopt);

    // A keyboard connects while Orvel runs, before it has told its charge.
    addDevice("keyboard_dev_3", gadgetProperties(6, "K380", 0, 0, 0, 0));
    ASSERT_TRUE(waitFor([&] { return (listed = peripherals()).size() == 3; }));
    const DeviceBattery* keyboard = withId(listed, "keyboard_dev_3");
    ASSERT_TRUE(keyboard);
    EXPECT_EQ(keyboard->kind, DeviceKind::keyboard);
    EXPECT_EQ(keyboard->percent, std::nullopt) << "no figure, not 0 %";
    EXPECT_EQ(keyboard->warning, std::nullopt);
    setDevice("keyboard_dev_3",
              "{'Percentage': <18.0>, 'State': <uint32 2>, "
              "'WarningLevel': <uint32 3>}");
    ASSERT_TRUE(waitFor([&] {
        listed = peripherals();
        keyboard = withId(listed, "keyboard_dev_3");
        return keyboard && keyboard->percent == 18;
    }));
    EXPECT_EQ(keyboard->warning, DeviceWarning::low);
    EXPECT_EQ(model->snap->percent, 80) << "a peripheral never mixes into the laptop's figures";

    mock("RemoveDevice", {"/org/freedesktop/UPower/devices/keyboard_dev_3"});
    ASSERT_TRUE(waitFor([&] { return (listed = peripherals()).size() == 2; }));
    EXPECT_FALSE(withId(listed, "keyboard_dev_3"));

    // The daemon gone, the kernel's tree tells the one device it knows: a Bluetooth mouse's
    // battery of the Device scope.
    bus_.stopTemplate(kUPower);
    ASSERT_TRUE(waitFor([&] {
        listed = peripherals();
        return listed.size() == 1 && listed[0].id == "hid-00:1f:20:aa:bb:cc-battery";
    }));
    EXPECT_EQ(listed[0].kind, DeviceKind::unknown);
    EXPECT_EQ(listed[0].percent, 40);
}

// Two laptop batteries: the reading combines them, and each is listed with its own figures.
TEST_F(PowerDaemonTest, TwoLaptopBatteriesAreEachListedBesideTheirSum) {
    ASSERT_TRUE(startDaemon(R"({"OnBattery": true})"));
    addBattery("BAT0", 2, 90, 18, 20, 4);
    addBattery("BAT1", 2, 10, 10, 100, 6);
    setDevice("BAT0", "{'EnergyFullDesign': <25.0>, 'ChargeCycles': <412>, 'Model': <'45N1'>}");
    setDevice("BAT1", "{'EnergyFullDesign': <100.0>}");
    PowerDaemon& d = daemon();
    ASSERT_TRUE(waitFor([&] {
        const auto b = deviceBatteriesFromDevices(d.devices());
        return b.laptop.size() == 2 && b.laptop[0].healthPercent && b.laptop[1].healthPercent;
    }));
    EXPECT_EQ(d.snapshot()->percent, 23);
    const DeviceBatteries b = deviceBatteriesFromDevices(d.devices());
    EXPECT_TRUE(b.peripherals.empty());
    EXPECT_EQ(b.laptop[0].id, "BAT0");
    EXPECT_EQ(b.laptop[0].name, "45N1");
    EXPECT_EQ(b.laptop[0].percent, 90);
    EXPECT_NEAR(*b.laptop[0].healthPercent, 80, 1e-9);
    EXPECT_EQ(b.laptop[0].cycles, 412);
    EXPECT_EQ(b.laptop[1].id, "BAT1");
    EXPECT_EQ(b.laptop[1].percent, 10);
    EXPECT_NEAR(*b.laptop[1].healthPercent, 100, 1e-9);
    EXPECT_EQ(b.laptop[1].cycles, std::nullopt);
}

TEST_F(PowerDaemonTest, FallsBackToTheKernelWhileTheDaemonIsAway) {
    auto sysfs = std::make_shared<SysfsPower>(kTrees / "charge-discharging");  // 98 %
    std::shared_ptr<PowerDaemon> d = std::make_shared<PowerDaemon>(*connection_);
    const auto readers = linuxBackend(sysfs, d);
    auto percent = [&] {
        const auto s = readers.battery();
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

    auto sysfs = std::make_shared<SysfsPower>(kTrees / "no-battery");
    std::shared_ptr<PowerDaemon> d = std::make_shared<PowerDaemon>(*connection_);
    ASSERT_TRUE(loaded(*d));
    const auto readers = linuxBackend(sysfs, d);

    const auto samples = readers.pastSamples();
    ASSERT_EQ(samples.size(),
              10u);  // the ten points on battery; the charging one is not the system's draw
    EXPECT_EQ(samples.front().date, Date(std::chrono::seconds(now - 1200)));
    EXPECT_EQ(samples.front().watts, 9);
    EXPECT_EQ(samples.front().percent, 90);
    EXPECT_EQ(samples.back().percent, 85);

    const auto session = readers.session();
    ASSERT_TRUE(session);
    EXPECT_EQ(session->unpluggedAt, Date(std::chrono::seconds(now - 1200)));
    EXPECT_EQ(session->startPercent, 90);

    // The model draws them with its first reading.
    auto runtime = std::make_shared<ManualRuntime>(std::chrono::system_clock::now());
    auto model = BatteryModel::create(runtime, readers);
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
    auto sysfs = std::make_shared<SysfsPower>(kTrees / "no-battery");
    auto d = std::make_shared<PowerDaemon>(*connection_);
    ASSERT_TRUE(loaded(*d));
    auto estimate = std::make_shared<SessionEstimate>(*connection_);
    const auto readers = linuxBackend(sysfs, d, estimate);
    ASSERT_TRUE(waitFor([&] { return estimate->seconds() == 10800; }));
    EXPECT_EQ(readers.battery()->timeToEmpty, 180);

    // Once it has none, the daemon's own estimate stands.
    ASSERT_NE(bus_.call({"--dest", SessionEstimate::service, "--object-path",
                         "/org/kde/Solid/PowerManagement", "--method",
                         "org.freedesktop.DBus.Mock.EmitSignal", "org.kde.Solid.PowerManagement",
                         "batteryRemainingTimeChanged", "t", "@av [<uint64 0>]"}),
              "");
    ASSERT_TRUE(waitFor([&] { return !estimate->seconds(); }));
    EXPECT_EQ(readers.battery()->timeToEmpty, 480);
}

// A device as the daemon's mock publishes it: the properties the daemon has for what sysfs
// gave; a figure sysfs lacks is left out.
std::string daemonProperties(const PowerDevice& d) {
    std::ostringstream p;
    p.precision(17);
    p << std::showpoint;
    const int type = d.kind == PowerDevice::Kind::LinePower ? 1
                     : d.kind == PowerDevice::Kind::Battery ? 2
                                                            : 0;
    auto flag = [](bool b) { return b ? "true" : "false"; };
    p << "{'Type': <uint32 " << type << ">, 'PowerSupply': <" << flag(d.powerSupply)
      << ">, 'IsPresent': <" << flag(d.present) << ">, 'Online': <" << flag(d.online)
      << ">, 'State': <uint32 " << static_cast<int>(d.state) << ">";
    auto real = [&p](const char* key, std::optional<double> v) {
        if (v) p << ", '" << key << "': <" << *v << ">";
    };
    real("Percentage", d.percentage);
    real("Energy", d.energy);
    real("EnergyFull", d.energyFull);
    real("EnergyFullDesign", d.energyFullDesign);
    // The daemon gives the rate of a battery that tells only its current as current × voltage.
    real("EnergyRate", d.energyRate             ? d.energyRate
                       : d.current && d.voltage ? std::optional(*d.current * *d.voltage)
                                                : std::nullopt);
    real("Voltage", d.voltage);
    real("Temperature", d.temperature);
    if (d.cycles) p << ", 'ChargeCycles': <int32 " << *d.cycles << ">";
    if (d.timeToEmpty) p << ", 'TimeToEmpty': <int64 " << *d.timeToEmpty << ">";
    if (d.timeToFull) p << ", 'TimeToFull': <int64 " << *d.timeToFull << ">";
    p << ", 'Vendor': <'" << d.vendor << "'>, 'Model': <'" << d.model << "'>, 'Serial': <'"
      << d.serial << "'>}";
    return p.str();
}

// The figures of a reading that the daemon carries (it knows no design voltage, current or
// adapter contract, so milliamp-hours, amperes and the adapter are the kernel's alone).
struct Carried {
    std::int64_t percent;
    bool charging, full, external;
    double voltage, batteryPower;
    std::optional<double> load, remaining, fullEnergy, design, temperature;
    std::optional<std::int64_t> cycles, toEmpty, toFull;
    bool operator==(const Carried&) const = default;
};

std::optional<Carried> carried(const std::optional<BatterySnapshot>& s) {
    if (!s) return std::nullopt;
    return Carried{s->percent,     s->isCharging,   s->fullyCharged, s->externalConnected,
                   s->voltage,     s->batteryPower, s->systemLoad,   s->remainingEnergy,
                   s->fullEnergy,  s->designEnergy, s->temperature,  s->cycleCount,
                   s->timeToEmpty, s->timeToFull};
}

// The same captured batteries read through the power daemon and through the kernel's tree
// make the same reading.
class BothLinuxPaths : public PowerDaemonTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(BothLinuxPaths, GiveTheSameReading) {
    const PowerDevices fromSysfs = SysfsPower(kTrees / GetParam()).powerDevices();
    const auto expected = snapshotFromDevices(fromSysfs);
    const bool onBattery = expected && !expected->externalConnected;
    ASSERT_TRUE(startDaemon(onBattery ? R"({"OnBattery": true})" : R"({"OnBattery": false})"));
    for (std::size_t i = 0; i < fromSysfs.devices.size(); ++i)
        addDevice("dev" + std::to_string(i), daemonProperties(fromSysfs.devices[i]));
    PowerDaemon& d = daemon();
    ASSERT_TRUE(d.running());
    ASSERT_EQ(d.devices().devices.size(), fromSysfs.devices.size());
    EXPECT_EQ(carried(d.snapshot()), carried(expected));
    EXPECT_EQ(identityFromDevices(d.devices(), std::nullopt).serial,
              identityFromDevices(fromSysfs, std::nullopt).serial);
}

INSTANTIATE_TEST_SUITE_P(Trees, BothLinuxPaths,
                         ::testing::Values("charge-discharging", "energy-charging", "full",
                                           "not-charging-on-ac", "broken", "no-battery"));

// The daemon's impossible figures are dropped as the kernel's are: no gigawatts, no voltage of
// 300 digits, no cycle count of 2^31 - 1, no charge below zero.
TEST_F(PowerDaemonTest, ImpossibleFiguresAreAbsent) {
    ASSERT_TRUE(startDaemon(R"({"OnBattery": true})"));
    addBattery("BAT0", 2, 63, 31, 50, 12);
    setDevice("BAT0",
              "{'EnergyRate': <1e9>, 'Voltage': <1e300>, 'ChargeCycles': <2147483647>, "
              "'Energy': <-40.0>, 'Percentage': <-5.0>}");
    PowerDaemon& d = daemon();
    ASSERT_TRUE(d.running());
    EXPECT_FALSE(d.snapshot()) << "neither a percentage nor an energy to make one from";
    setDevice("BAT0", "{'Energy': <31.5>, 'Percentage': <inf>}");
    ASSERT_TRUE(waitFor([&] { return d.snapshot().has_value(); }));
    const auto s = d.snapshot();
    EXPECT_EQ(s->percent, 63);  // 31.5 of 50 Wh
    EXPECT_EQ(s->batteryPower, 0);
    EXPECT_EQ(s->systemLoad, std::nullopt);
    EXPECT_EQ(s->voltage, 0);
    EXPECT_EQ(s->amperage, std::nullopt);
    EXPECT_EQ(s->cycleCount, std::nullopt);
}

}  // namespace
}  // namespace orvel
