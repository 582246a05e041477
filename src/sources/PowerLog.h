#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "sources/Date.h"
#include "sources/Machine.h"

namespace orvel {

// The current stretch on battery, as the power management log tells it.
struct BatterySession {
    Date unpluggedAt;
    std::optional<std::int64_t> startPercent;
    double sleepSeconds = 0;
    std::int64_t sleepPercentDrop = 0;

    bool operator==(const BatterySession&) const = default;
};

namespace PowerLog {

// Runs "pmset -g log" on the machine and parses it.
std::optional<BatterySession> currentSession(const Machine& machine);

std::optional<BatterySession> parse(std::string_view log);

}  // namespace PowerLog

}  // namespace orvel
