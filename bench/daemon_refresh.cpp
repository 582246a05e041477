// A refresh of the power daemon as Orvel's client takes it: every battery sends one
// PropertiesChanged with its new figures, and the client has the new reading. Run at 1, 4 and
// 16 batteries on the daemon's mock on a private bus, and at none for the cost of starting
// it; the CPU column is this process's own (the mock's and the bus's work is theirs): less the
// run at none, it is the refresh's cost, which must grow with the batteries, not their square.
//
//   bench_daemon_refresh
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusPendingCall>
#include <QElapsedTimer>
#include <QTimer>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "PrivateBus.h"
#include "platform/linux/PowerDaemon.h"

namespace {

using namespace orvel;

constexpr char kUPower[] = "org.freedesktop.UPower";

QCoreApplication& app() {
    static int argc = 1;
    static char name[] = "bench_daemon_refresh";
    static char* argv[] = {name, nullptr};
    static QCoreApplication instance(argc, argv);
    return instance;
}

// Sleeps in the event loop between events, so the CPU column holds only the work they cause.
bool runUntil(const std::function<bool()>& done) {
    QElapsedTimer timer;
    timer.start();
    QTimer wake;  // the loop's wait ends now and then even when nothing arrives
    wake.start(100);
    while (!done()) {
        if (timer.elapsed() > 60000) return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// The daemon's refresh: each battery's energy set to the argument, announced with its other
// changing figures in one signal per battery, as the daemon does.
constexpr char kRefresh[] =
    "for p, o in list(objects.items()):\n"
    "    if '/devices/' not in p: continue\n"
    "    d = o.props['org.freedesktop.UPower.Device']\n"
    "    d['Energy'] = dbus.Double(args[0])\n"
    "    d['Percentage'] = dbus.Double(args[0])\n"
    "    o.EmitSignal('org.freedesktop.DBus.Properties', 'PropertiesChanged', 'sa{sv}as',"
    " ['org.freedesktop.UPower.Device', dbus.Dictionary({'Energy': d['Energy'],"
    " 'Percentage': d['Percentage'], 'EnergyRate': dbus.Double(7.5 + args[0] / 100),"
    " 'TimeToEmpty': dbus.Int64(3600 + int(args[0]))}, signature='sv'), []])\n";

void BM_DaemonRefresh(benchmark::State& state) {
    app();
    const int batteries = static_cast<int>(state.range(0));
    test::PrivateBus bus;
    if (!bus.ok() || !bus.startTemplate("upower", kUPower, R"({"OnBattery": true})")) {
        state.SkipWithError("no private bus with the power daemon's mock");
        return;
    }
    auto mock = [&](const std::vector<std::string>& args) {
        std::vector<std::string> call = {"--dest", kUPower, "--object-path",
                                         "/org/freedesktop/UPower", "--method"};
        call.insert(call.end(), args.begin(), args.end());
        return bus.call(call);
    };
    for (int i = 0; i < batteries; ++i) {
        mock({"org.freedesktop.DBus.Mock.AddObject",
              "/org/freedesktop/UPower/devices/BAT" + std::to_string(i),
              "org.freedesktop.UPower.Device",
              "{'Type': <uint32 2>, 'PowerSupply': <true>, 'IsPresent': <true>, 'State': <uint32 "
              "2>, 'Percentage': <50.0>, 'Energy': <50.0>, 'EnergyFull': <100.0>, "
              "'EnergyFullDesign': <100.0>, 'EnergyRate': <7.5>, 'Voltage': <11.7>, "
              "'TimeToEmpty': <int64 3600>, 'Vendor': <'LGC'>, 'Model': <'LNV-45N1'>, "
              "'Serial': <'38109'>, 'Technology': <uint32 1>}",
              "@a(ssss) []"});
    }
    mock({"org.freedesktop.DBus.Mock.AddMethod", kUPower, "Refresh", "d", "", kRefresh});

    const QString name = QStringLiteral("bench-%1").arg(batteries);
    {
        QDBusConnection connection =
            QDBusConnection::connectToBus(QString::fromStdString(bus.address()), name);
        auto daemon = std::make_unique<PowerDaemon>(connection);
        if (!runUntil([&] { return !daemon->loading() && daemon->running(); }) ||
            static_cast<int>(daemon->devices().devices.size()) != batteries) {
            state.SkipWithError("the client did not read the mock's batteries");
            return;
        }
        int round = 0;
        for (auto _ : state) {
            const double energy = 10 + ++round % 80;
            QDBusMessage refresh =
                QDBusMessage::createMethodCall(kUPower, QStringLiteral("/org/freedesktop/UPower"),
                                               kUPower, QStringLiteral("Refresh"));
            refresh << energy;
            const QDBusPendingCall call = connection.asyncCall(refresh);
            const bool done = runUntil([&] {
                const auto s = daemon->snapshot();
                if (batteries == 0) return call.isFinished();
                return call.isFinished() && s && s->remainingEnergy &&
                       std::abs(*s->remainingEnergy - energy * batteries) < 1e-6;
            });
            if (!done) {
                state.SkipWithError("the refresh did not arrive");
                break;
            }
        }
    }
    QDBusConnection::disconnectFromBus(name);
}
BENCHMARK(BM_DaemonRefresh)
    ->Arg(0)  // the call that starts the refresh, and nothing to read
    ->Arg(1)
    ->Arg(4)
    ->Arg(16)
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
