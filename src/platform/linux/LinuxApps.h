#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "sources/EnergyTop.h"

namespace orvel {

// What one process has used so far: its CPU time in clock ticks (user + system) and its
// wakeups (voluntary context switches, summed over its threads).
struct ProcessUsage {
    std::int64_t pid = 0;
    std::string name;
    std::uint64_t cpuTicks = 0;
    std::uint64_t wakeups = 0;
};

// Energy impact from /proc, readable by an ordinary user: no process monitor with a power
// column exists on Linux, so the figure is an estimate from what costs a laptop energy:
//
//     impact = CPU use in percent of one core + 0.05 × wakeups per second
//
// A process that keeps one core busy scores 100, as does one that wakes 2000 times a second
// (each wakeup takes the processor out of its deep idle states). Processes are grouped by
// program name, highest impact first; the kernel's own threads are no app and are left out.
namespace LinuxApps {

inline constexpr double wakeupWeight = 0.05;
inline constexpr std::size_t listLength = 12;

// Every process under procRoot ("/proc"); the thread skippedThread of process selfPid is left
// out of that process's figures (the sampler's own work is not the app's).
std::vector<ProcessUsage> readUsage(const std::filesystem::path& procRoot, std::int64_t selfPid = 0,
                                    std::int64_t skippedThread = 0);

// The programs' impact between two readings taken `seconds` apart; processes that ended in
// between are left out, those that started count from zero.
std::vector<AppEnergy> score(const std::vector<ProcessUsage>& before,
                             const std::vector<ProcessUsage>& after, double seconds,
                             long ticksPerSecond);

// Two readings two seconds apart, as the process monitor of a Mac takes them.
std::vector<AppEnergy> sample(const std::filesystem::path& procRoot = "/proc");

}  // namespace LinuxApps
}  // namespace orvel
