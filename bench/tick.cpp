// One model tick end to end: the battery reading, its application with a full 30-minute
// history, and every metric the panel shows. Machines: a Linux sysfs tree, a Mac machine root
// with a full-size registry plist, and that plist's properties served from memory.
//
//   bench_tick                                  Google Benchmark timings
//   bench_tick --ticks=N --machine=linux|mac|memory
//                                               N ticks after the history is full, then exit
//                                               (for instruction counts: bench/tick-instructions.sh)
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>

#include "model/BatteryModel.h"
#include "model/ManualRuntime.h"
#include "platform/LinuxMachine.h"
#include "platform/MachineRoot.h"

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

std::shared_ptr<const Machine> linuxMachine() {
    return std::make_shared<LinuxMachine>(kFixtures / "sysfs/charge-discharging");
}

struct Ticker {
    std::shared_ptr<ManualRuntime> runtime = std::make_shared<ManualRuntime>();
    std::shared_ptr<BatteryModel> model;

    // The model as it stands after 30 minutes: the history holds its full window. The slow
    // reads of construction are queued and never run.
    explicit Ticker(std::shared_ptr<const Machine> machine)
        : model(BatteryModel::create(runtime, std::move(machine))) {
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
        if (machine != "linux" && machine != "mac" && machine != "memory") {
            std::fprintf(stderr, "--machine=linux, mac or memory\n");
            return 2;
        }
        Ticker t(machine == "linux" ? linuxMachine()
                 : machine == "mac" ? macMachine()
                                    : memoryMachine());
        for (long i = 0; i < ticks; ++i) t.tick();
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
