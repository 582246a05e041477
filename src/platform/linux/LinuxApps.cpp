#include "platform/linux/LinuxApps.h"

#include <dirent.h>
#include <unistd.h>
#if defined(__linux__)
#include <sys/syscall.h>
#endif

#include <algorithm>
#include <chrono>
#include <map>
#include <thread>
#include <unordered_map>

#include "platform/runtime/TextFile.h"
#include "sources/Text.h"

namespace orvel::LinuxApps {
namespace {

constexpr std::size_t statCap = 4096;
constexpr std::size_t statusCap = 16384;

std::optional<std::int64_t> numericName(const char* name) {
    if (!name[0] || !Text::isDigit(name[0])) return std::nullopt;
    return Text::parseInt(name);
}

// The numeric entries of a folder: process or thread ids.
std::vector<std::int64_t> ids(const std::filesystem::path& folder) {
    std::vector<std::int64_t> out;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return out;
    while (const dirent* entry = ::readdir(dir))
        if (const auto id = numericName(entry->d_name)) out.push_back(*id);
    ::closedir(dir);
    return out;
}

struct Stat {
    std::string name;
    std::uint64_t cpuTicks = 0;
    bool kernelThread = false;
};

// The kernel's own workers are no app a user could close: PF_KTHREAD in the stat flags.
constexpr std::int64_t kernelThreadFlag = 0x00200000;

// "pid (name) state ppid ... utime stime ...": the name may hold spaces and parentheses, so
// the fields start after the last ')'.
std::optional<Stat> parseStat(std::string_view text) {
    const auto open = text.find('(');
    const auto close = text.rfind(')');
    if (open == std::string_view::npos || close == std::string_view::npos || close < open)
        return std::nullopt;
    Stat stat;
    stat.name = std::string(text.substr(open + 1, close - open - 1));
    std::string_view rest = text.substr(close + 1);
    // Fields after the name, counted from 0 at the state: utime is 11, stime 12.
    std::string_view fields[13];
    std::size_t count = 0;
    while (count < 13) {
        const auto start = rest.find_first_not_of(' ');
        if (start == std::string_view::npos) break;
        rest.remove_prefix(start);
        const auto end = rest.find(' ');
        fields[count++] = rest.substr(0, end);
        if (end == std::string_view::npos) break;
        rest.remove_prefix(end);
    }
    if (count < 13) return std::nullopt;
    const auto flags = Text::parseInt(fields[6]);
    stat.kernelThread = flags && (*flags & kernelThreadFlag) != 0;
    const auto user = Text::parseInt(fields[11]);
    const auto system = Text::parseInt(fields[12]);
    if (!user || !system || *user < 0 || *system < 0) return std::nullopt;
    stat.cpuTicks = static_cast<std::uint64_t>(*user) + static_cast<std::uint64_t>(*system);
    return stat;
}

std::uint64_t voluntarySwitches(const std::filesystem::path& statusFile) {
    const auto text = readTextFile(statusFile, statusCap);
    if (!text) return 0;
    constexpr std::string_view key = "voluntary_ctxt_switches:";
    std::uint64_t value = 0;
    Text::forEachLine(*text, [&](std::string_view line) {
        if (line.substr(0, key.size()) != key) return;
        const auto n = Text::parseInt(Text::trimSpacesAndTabs(line.substr(key.size())));
        if (n && *n > 0) value = static_cast<std::uint64_t>(*n);
    });
    return value;
}

}  // namespace

std::vector<ProcessUsage> readUsage(const std::filesystem::path& procRoot, std::int64_t selfPid,
                                    std::int64_t skippedThread) {
    std::vector<ProcessUsage> usage;
    for (const std::int64_t pid : ids(procRoot)) {
        const auto folder = procRoot / std::to_string(pid);
        const auto statText = readTextFile(folder / "stat", statCap);
        if (!statText) continue;  // ended while we looked
        auto stat = parseStat(*statText);
        if (!stat || stat->kernelThread) continue;
        ProcessUsage process{pid, std::move(stat->name), stat->cpuTicks, 0};
        const bool self = pid == selfPid;
        if (self) process.cpuTicks = 0;
        const auto threads = ids(folder / "task");
        for (const std::int64_t tid : threads) {
            if (self && tid == skippedThread) continue;
            const auto taskFolder = folder / "task" / std::to_string(tid);
            process.wakeups += voluntarySwitches(taskFolder / "status");
            if (!self) continue;
            // Our own figures are summed per thread so the sampler's thread can be left out.
            if (const auto text = readTextFile(taskFolder / "stat", statCap))
                if (const auto threadStat = parseStat(*text))
                    process.cpuTicks += threadStat->cpuTicks;
        }
        // Without a task folder (restricted /proc) the process's own line still counts.
        if (threads.empty()) process.wakeups = voluntarySwitches(folder / "status");
        usage.push_back(std::move(process));
    }
    return usage;
}

std::vector<AppEnergy> score(const std::vector<ProcessUsage>& before,
                             const std::vector<ProcessUsage>& after, double seconds,
                             long ticksPerSecond) {
    if (!(seconds > 0) || ticksPerSecond <= 0) return {};
    std::unordered_map<std::int64_t, const ProcessUsage*> earlier;
    for (const auto& p : before) earlier.emplace(p.pid, &p);

    struct Program {
        double impact = 0;
        double largest = -1;
        std::int64_t pid = 0;
    };
    std::map<std::string, Program> programs;
    for (const auto& p : after) {
        std::uint64_t ticks = p.cpuTicks;
        std::uint64_t wakeups = p.wakeups;
        if (const auto it = earlier.find(p.pid);
            it != earlier.end() && it->second->name == p.name) {
            // Counters only grow; a smaller one means a reused id, counted from zero.
            if (ticks >= it->second->cpuTicks) ticks -= it->second->cpuTicks;
            if (wakeups >= it->second->wakeups) wakeups -= it->second->wakeups;
        }
        const double cpuPercent =
            static_cast<double>(ticks) / static_cast<double>(ticksPerSecond) / seconds * 100;
        const double impact = cpuPercent + wakeupWeight * static_cast<double>(wakeups) / seconds;
        Program& program = programs[p.name];
        program.impact += impact;
        if (impact > program.largest) {
            program.largest = impact;
            program.pid = p.pid;
        }
    }

    std::vector<AppEnergy> apps;
    for (auto& [name, program] : programs)
        if (program.impact > 0.05) apps.push_back(AppEnergy{program.pid, name, program.impact});
    std::stable_sort(apps.begin(), apps.end(),
                     [](const AppEnergy& a, const AppEnergy& b) { return a.impact > b.impact; });
    if (apps.size() > listLength) apps.resize(listLength);
    return apps;
}

std::vector<AppEnergy> sample(const std::filesystem::path& procRoot) {
    const std::int64_t self = ::getpid();
#if defined(__linux__)
    const auto thread = static_cast<std::int64_t>(::syscall(SYS_gettid));
#else
    const std::int64_t thread = 0;
#endif
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    const auto before = readUsage(procRoot, self, thread);
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const auto end = Clock::now();
    const auto after = readUsage(procRoot, self, thread);
    return score(before, after, std::chrono::duration<double>(end - start).count(),
                 ::sysconf(_SC_CLK_TCK));
}

}  // namespace orvel::LinuxApps
