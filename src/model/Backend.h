#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "sources/BatteryIdentity.h"
#include "sources/BatteryReader.h"
#include "sources/Date.h"
#include "sources/EnergyTop.h"
#include "sources/PowerLog.h"
#include "sources/PowerSettings.h"

namespace orvel {

// Which system the figures come from: texts that name the Mac are for Mac backends only.
enum class Platform { Mac, Linux };

// One point of the power history.
struct PowerSample {
    Date date;
    double watts = 0;
    std::int64_t percent = 0;

    Date id() const { return date; }
    bool operator==(const PowerSample&) const = default;
};

// The one seam between the model and a machine: a backend is the set of readers the model
// calls, one per kind of figure. The Mac, a replayed Mac folder and the simulated Mac read
// through a `Machine` (`machineBackend`, model/MachineBackend.h); Linux reads the power
// daemon, sysfs, /proc and the system bus (`linuxBackend`, platform/linux/LinuxBackend.h);
// platform/Machines.h chooses one. Every reader may be called from any thread and tells an
// unknown figure as absent; a reader left empty knows nothing (no battery, no rows).
struct Backend {
    Platform platform = Platform::Mac;
    // The battery's reading; absent without a battery or when it cannot be read.
    std::function<std::optional<BatterySnapshot>()> battery;
    // The battery's and the computer's names; read once.
    std::function<BatteryIdentity()> identity;
    // The current period on battery.
    std::function<std::optional<BatterySession>()> session;
    // Apps by energy impact, sampled while the details are shown.
    std::function<std::vector<AppEnergy>()> apps;
    // Energy-saving settings as rows.
    std::function<std::vector<PowerSetting>()> settings;
    // Who keeps the system awake; absent when the system did not say (its service is missing
    // or did not answer).
    std::function<std::optional<std::vector<std::string>>()> preventers;
    // Samples taken before this start (a journal, the power daemon's history), oldest first,
    // all of the power state at start; read once in the background.
    std::function<std::vector<PowerSample>()> pastSamples;
    // True while a source is still giving its first reading (the power daemon, within its
    // deadline); a run that reads the backend once waits for it. Main thread only.
    std::function<bool()> starting;
};

}  // namespace orvel
