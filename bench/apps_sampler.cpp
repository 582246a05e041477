// One pass of the apps sampler over /proc-shaped trees of 200, 2 000 and 5 000 processes
// (two threads each, with the status files of a real kernel's size), and over this machine's
// own /proc. The counter us_per_process is the cost the dashboard pays per process and pass.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "platform/linux/LinuxApps.h"

namespace {

namespace fs = std::filesystem;

// A status file as long as a real one, with the switches line where the kernel puts it.
std::string statusText(int pid) {
    std::string text = "Name:\tworker\nUmask:\t0022\nState:\tS (sleeping)\nTgid:\t" +
                       std::to_string(pid) + "\nPid:\t" + std::to_string(pid) + "\n";
    for (int i = 0; i < 45; ++i) text += "Field" + std::to_string(i) + ":\t0 0 0 0\n";
    text += "voluntary_ctxt_switches:\t" + std::to_string(pid * 3) +
            "\nnonvoluntary_ctxt_switches:\t7\n";
    return text;
}

struct ProcTree {
    fs::path root;

    explicit ProcTree(int processes) {
        root = fs::temp_directory_path() /
               ("orvel-bench-proc-" + std::to_string(::getpid()) + "-" + std::to_string(processes));
        fs::remove_all(root);
        for (int pid = 1000; pid < 1000 + processes; ++pid) {
            const fs::path folder = root / std::to_string(pid);
            fs::create_directories(folder / "task");
            const std::string stat = std::to_string(pid) +
                                     " (worker) S 1 1 1 0 -1 4194560 100 0 0 0 60 12 0 0 20 0 2 0 "
                                     "1000 1000 100\n";
            std::ofstream(folder / "stat") << stat;
            std::ofstream(folder / "status") << statusText(pid);
            for (int tid : {pid, pid + 100000}) {
                fs::create_directories(folder / "task" / std::to_string(tid));
                std::ofstream(folder / "task" / std::to_string(tid) / "stat") << stat;
                std::ofstream(folder / "task" / std::to_string(tid) / "status") << statusText(tid);
            }
        }
    }
    ~ProcTree() { fs::remove_all(root); }
};

ProcTree& tree(int processes) {
    static std::map<int, ProcTree> trees;
    return trees.try_emplace(processes, processes).first->second;
}

void perProcess(benchmark::State& state, std::size_t processes) {
    state.counters["processes"] = double(processes);
    state.counters["us_per_process"] =
        benchmark::Counter(double(processes) / 1e6, benchmark::Counter::kIsIterationInvariantRate |
                                                        benchmark::Counter::kInvert);
}

void BM_ReadUsage(benchmark::State& state) {
    const ProcTree& t = tree(int(state.range(0)));
    std::size_t processes = 0;
    for (auto _ : state) {
        const auto usage = orvel::LinuxApps::readUsage(t.root);
        processes = usage.size();
        benchmark::DoNotOptimize(processes);
    }
    perProcess(state, processes);
}
BENCHMARK(BM_ReadUsage)->Arg(200)->Arg(2000)->Arg(5000)->Unit(benchmark::kMillisecond);

void BM_ReadUsageOfThisMachine(benchmark::State& state) {
    std::size_t processes = 0;
    for (auto _ : state) {
        const auto usage = orvel::LinuxApps::readUsage("/proc");
        processes = usage.size();
        benchmark::DoNotOptimize(processes);
    }
    perProcess(state, processes);
}
BENCHMARK(BM_ReadUsageOfThisMachine)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
