// What the simulated Mac costs the application once a second: one step of the simulation
// with the files it rewrites (the registry entry, the estimate, now and then the report and
// the process table).
#include <benchmark/benchmark.h>

#include "platform/SimulatedMac.h"

namespace {

void SimulatedMacStep(benchmark::State& state) {
    orvel::SimulatedMac::Options options;
    options.seed = 1;
    options.runTimer = false;
    orvel::SimulatedMac mac(options);
    for (auto _ : state) mac.step(1);
}
BENCHMARK(SimulatedMacStep)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
