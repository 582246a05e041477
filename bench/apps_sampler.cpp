// One pass of the apps sampler over /proc-shaped trees of 200, 2 000 and 5 000 processes
// (two threads each, with the status files of a real kernel's size), and over this machine's
// own /proc. The counter us_per_process is the cost the dashboard pays per process and pass;
// beside it the floor: the same files opened, listed and read by bare system calls, nothing
// parsed or kept, for the share of a pass that is the kernel's.
#include <benchmark/benchmark.h>

#include <dirent.h>
#include <fcntl.h>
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

// Opens, lists and reads what a pass does, and nothing more.
std::size_t readFilesAlone(const fs::path& root) {
    static char buffer[4096];
    std::size_t processes = 0;
    const auto readAt = [](int dir, const char* name) {
        const int fd = ::openat(dir, name, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
        if (fd < 0) return;
        benchmark::DoNotOptimize(::read(fd, buffer, sizeof buffer));
        ::close(fd);
    };
    // Lists a folder through a descriptor of its own, as the sampler does; `each` gets the
    // numeric names.
    const auto list = [](int folder, auto each) {
        DIR* dir = ::fdopendir(::dup(folder));
        if (!dir) return;
        while (const dirent* e = ::readdir(dir))
            if (e->d_name[0] >= '0' && e->d_name[0] <= '9') each(e->d_name);
        ::closedir(dir);
    };
    const int top = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    list(top, [&](const char* pid) {
        const int folder = ::openat(top, pid, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        readAt(folder, "stat");
        const int tasks = ::openat(folder, "task", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        std::string file;
        list(tasks,
             [&](const char* tid) { readAt(tasks, file.assign(tid).append("/status").c_str()); });
        ::close(tasks);
        ::close(folder);
        ++processes;
    });
    ::close(top);
    return processes;
}

void BM_SystemCallsAlone(benchmark::State& state) {
    const ProcTree& t = tree(int(state.range(0)));
    std::size_t processes = 0;
    for (auto _ : state) processes = readFilesAlone(t.root);
    perProcess(state, processes);
}
BENCHMARK(BM_SystemCallsAlone)->Arg(200)->Arg(2000)->Arg(5000)->Unit(benchmark::kMillisecond);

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
