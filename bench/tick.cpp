// One model tick end to end: the battery reading, its application with a full 30-minute
// history, and every metric the panel shows. Machines: a Linux laptop read from a sysfs tree
// and through the power daemon (its mock on a private bus), a Mac machine root with a
// full-size registry plist, and that plist's properties served from memory.
//
//   bench_tick                                  Google Benchmark timings
//   bench_tick --ticks=N --machine=linux|daemon|mac|memory
//                                               N ticks after the history is full, then exit
//                                               (for instruction counts:
//                                               bench/tick-instructions.sh)
#include <benchmark/benchmark.h>

#include <unistd.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "model/BatteryModel.h"
#include "model/MachineBackend.h"
#include "model/ManualRuntime.h"
#include "platform/linux/LinuxBackend.h"
#include "platform/linux/SysfsPower.h"
#include "platform/replayed/MachineRoot.h"

#ifdef ORVEL_PRIVATE_BUS
#include <QCoreApplication>
#include <QDBusConnection>

#include "PrivateBus.h"
#include "platform/linux/PowerDaemon.h"
#endif

namespace {

using namespace orvel;
namespace fs = std::filesystem;

const fs::path kFixtures = ORVEL_FIXTURES;

// A machine root holding only the captured registry entry of a Mac on its adapter.
std::shared_ptr<const Machine> macMachine() {
    static const fs::path root = [] {
        const fs::path dir =
            fs::temp_directory_path() / ("orvel-bench-tick-" + std::to_string(getpid()));
        fs::create_directories(dir / "ioreg");
        fs::copy_file(kFixtures / "captures/ioreg/applesilicon-4629mAh-on-adapter.plist",
                      dir / "ioreg/AppleSmartBattery.plist", fs::copy_options::overwrite_existing);
        std::atexit([] { fs::remove_all(root); });
        return dir;
    }();
    return std::make_shared<MachineRoot>(root);
}

// The Mac's registry entry read once and then served from memory: what a tick costs beyond
// reading and parsing the files.
class MemoryMachine : public Machine {
  public:
    explicit MemoryMachine(const Machine& source)
        : properties_(source.batteryProperties()), estimate_(source.timeRemainingEstimate()) {}
    std::optional<PropertySet> batteryProperties() const override { return properties_; }
    double timeRemainingEstimate() const override { return estimate_; }
    std::optional<std::string> hwModel() const override { return std::nullopt; }
    std::string toolPath(std::string_view fixedPath) const override {
        return std::string(fixedPath);
    }

  private:
    std::optional<PropertySet> properties_;
    double estimate_;
};

std::shared_ptr<const Machine> memoryMachine() {
    return std::make_shared<MemoryMachine>(*macMachine());
}

// A machine and the readers the model reads it through.
Backend linuxMachine() {
    auto sysfs = std::make_shared<SysfsPower>(kFixtures / "sysfs/charge-discharging");
    return linuxBackend(sysfs, nullptr);
}

#ifdef ORVEL_PRIVATE_BUS
// A ThinkPad's battery on the daemon's mock: the tick reads what the daemon's signals left.
Backend startDaemonMachine() {
    static int argc = 1;
    static char name[] = "bench_tick";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    static test::PrivateBus bus;
    if (!bus.ok() ||
        !bus.startTemplate("upower", "org.freedesktop.UPower", R"({"OnBattery": true})")) {
        std::fprintf(stderr, "no private bus with the power daemon's mock\n");
        std::exit(1);
    }
    const std::string path = "/org/freedesktop/UPower/devices/BAT0";
    bus.call(
        {"--dest", "org.freedesktop.UPower", "--object-path", "/org/freedesktop/UPower", "--method",
         "org.freedesktop.DBus.Mock.AddObject", path, "org.freedesktop.UPower.Device",
         "{'Type': <uint32 2>, 'PowerSupply': <true>, 'IsPresent': <true>, 'State': <uint32 2>,"
         " 'Percentage': <85.0>, 'Energy': <40.73>, 'EnergyFull': <47.39>, 'EnergyFullDesign': "
         "<47.52>,"
         " 'EnergyRate': <5.064>, 'Voltage': <11.75>, 'TimeToEmpty': <int64 28953>, 'TimeToFull': "
         "<int64 0>,"
         " 'Temperature': <0.0>, 'Vendor': <'LGC'>, 'Model': <'LNV-45N1'>, 'Serial': <'38109'>,"
         " 'Technology': <uint32 1>}",
         "@a(ssss) []"});
    auto daemon = std::make_shared<PowerDaemon>(QDBusConnection::connectToBus(
        QString::fromStdString(bus.address()), QStringLiteral("bench")));
    while (daemon->loading()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    if (!daemon->running() || !daemon->snapshot()) {
        std::fprintf(stderr, "the daemon's mock gave no battery\n");
        std::exit(1);
    }
    auto sysfs = std::make_shared<SysfsPower>(kFixtures / "sysfs/no-battery");
    return linuxBackend(sysfs, daemon);
}

// Started once for every run of the benchmark.
Backend daemonMachine() {
    static const Backend source = startDaemonMachine();
    return source;
}
#endif

struct Ticker {
    std::shared_ptr<ManualRuntime> runtime = std::make_shared<ManualRuntime>();
    std::shared_ptr<BatteryModel> model;

    // The model as it stands after 30 minutes: the history holds its full window. The slow
    // reads of construction are queued and never run.
    explicit Ticker(std::shared_ptr<const Machine> machine)
        : Ticker(machineBackend(std::move(machine))) {}
    explicit Ticker(Backend source) : model(BatteryModel::create(runtime, std::move(source))) {
        for (int i = 0; i < 930; ++i) tick();
        if (!*model->available || model->history->size() < 170) {
            std::fprintf(stderr, "the machine gave no readings (history %zu)\n",
                         model->history->size());
            std::exit(1);
        }
    }

    void tick() {
        runtime->sleep(std::chrono::seconds(2));  // the clock only; no timer fires
        model->tick();
        benchmark::DoNotOptimize(model->onBattery());
        benchmark::DoNotOptimize(model->elapsedOnBattery());
        benchmark::DoNotOptimize(model->activeOnBattery());
        benchmark::DoNotOptimize(model->percentUsed());
        benchmark::DoNotOptimize(model->activeDrainPerHour());
        benchmark::DoNotOptimize(model->fullChargeRuntime());
        benchmark::DoNotOptimize(model->averageWatts());
        benchmark::DoNotOptimize(model->remainingByPower());
        auto text = model->statusText();
        benchmark::DoNotOptimize(text);
    }
};

void BM_TickLinuxSysfs(benchmark::State& state) {
    Ticker t(linuxMachine());
    for (auto _ : state) t.tick();
}
BENCHMARK(BM_TickLinuxSysfs);

#ifdef ORVEL_PRIVATE_BUS
void BM_TickLinuxDaemon(benchmark::State& state) {
    Ticker t(daemonMachine());
    for (auto _ : state) t.tick();
}
BENCHMARK(BM_TickLinuxDaemon);
#endif

void BM_TickMacMachineRoot(benchmark::State& state) {
    Ticker t(macMachine());
    for (auto _ : state) t.tick();
}
BENCHMARK(BM_TickMacMachineRoot);

void BM_TickMacFromMemory(benchmark::State& state) {
    Ticker t(memoryMachine());
    for (auto _ : state) t.tick();
}
BENCHMARK(BM_TickMacFromMemory);

}  // namespace

int main(int argc, char** argv) {
    long ticks = -1;
    std::string machine;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.rfind("--ticks=", 0) == 0) ticks = std::strtol(arg.c_str() + 8, nullptr, 10);
        if (arg.rfind("--machine=", 0) == 0) machine = arg.substr(10);
    }
    if (ticks >= 0) {
        Backend source;
        if (machine == "linux") {
            source = linuxMachine();
#ifdef ORVEL_PRIVATE_BUS
        } else if (machine == "daemon") {
            source = daemonMachine();
#endif
        } else if (machine == "mac") {
            source = machineBackend(macMachine());
        } else if (machine == "memory") {
            source = machineBackend(memoryMachine());
        } else {
            std::fprintf(stderr, "--machine=linux, daemon, mac or memory\n");
            return 2;
        }
        Ticker t(std::move(source));
        for (long i = 0; i < ticks; ++i) t.tick();
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
