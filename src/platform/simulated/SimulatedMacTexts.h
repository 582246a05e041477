#pragma once

// What the simulated Mac's registry and tools say, as texts: the battery's registry entry,
// the system's estimate, pmset's settings, assertions and log, top's energy table and
// system_profiler's power report, and the scripts that stand in for the tools.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <string_view>

#include "platform/simulated/BatteryPhysics.h"
#include "sources/Date.h"

namespace orvel::SimulatedMacTexts {

// A tool stand-in: its fixed path under the machine's folder and its script.
struct ToolScript {
    const char* path;
    const char* script;
};
std::span<const ToolScript> toolScripts();

constexpr const char* kModel = "MacBookPro18,3";

// The registry entry as "ioreg -r -n AppleSmartBattery -a" prints it, written into `out` (its
// capacity kept: the entry is rebuilt on every step).
void registryEntry(const BatteryPhysics::Gauge& gauge, std::string& out);

// The system's own estimate in seconds: whole minutes, and empty without an estimate.
std::string estimate(const BatteryPhysics::Gauge& gauge);

// "pmset -g" and "pmset -g assertions" on the adapter or on battery.
std::string settings(bool onAdapter);
std::string assertions(Date now, bool onAdapter);

// What the power report shows: whole percents and flags only.
struct ReportInputs {
    bool external = false;
    bool fullyCharged = false;
    int percent = -1;
    std::int64_t cycles = -1;
    bool operator==(const ReportInputs&) const = default;
};
// "system_profiler SPPowerDataType".
std::string powerReport(const ReportInputs& inputs);

// What "top -l 2 ... -o power" prints at `now` for this load: two samples, the second with
// the processes' energy impact, spread by `random`.
void energyTable(Date now, double loadWatts, double burstWatts, std::mt19937& random,
                 std::string& out);

// The power management log "pmset -g log" prints: a header and entries, the older half of
// them dropped once it outgrows a limit, as the system rotates its own.
class PowerLog {
  public:
    PowerLog();
    void add(Date at, std::string_view event, std::string_view message);
    // An hour and a half on battery with one sleep behind it, ending at `now`, where the
    // battery stands at `percent`.
    void addHistory(Date now, int percent);
    const std::string& text() const { return text_; }

    static std::string sleepEntry(bool onAdapter, int percent, std::int64_t seconds);
    static std::string wakeEntry(bool onAdapter, int percent);
    static std::string powerSourceEntry(bool onAdapter, int percent);
    static const char* chimeEntry();

  private:
    std::string text_;
    std::size_t header_ = 0;
};

}  // namespace orvel::SimulatedMacTexts
