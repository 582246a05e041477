// What the simulated Mac costs the application: one step of the simulation with the files it
// rewrites (the registry entry, the estimate, now and then the report and the process table),
// and a minute of it at the timer's cadence, which is what a running demo pays.
#include <benchmark/benchmark.h>

#include <chrono>

#include "platform/simulated/SimulatedMac.h"

namespace {

orvel::SimulatedMac::Options quiet() {
    orvel::SimulatedMac::Options options;
    options.seed = 1;
    options.runTimer = false;
    return options;
}

void SimulatedMacStep(benchmark::State& state) {
    orvel::SimulatedMac mac(quiet());
    for (auto _ : state) mac.step(1);
}
BENCHMARK(SimulatedMacStep)->Unit(benchmark::kMicrosecond);

void SimulatedMacMinute(benchmark::State& state) {
    orvel::SimulatedMac mac(quiet());
    const double period = std::chrono::duration<double>(orvel::SimulatedMac::kStepPeriod).count();
    for (auto _ : state) {
        for (double t = 0; t < 60; t += period) mac.step(period);
    }
}
BENCHMARK(SimulatedMacMinute)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
