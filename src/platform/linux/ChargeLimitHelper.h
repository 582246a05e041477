#pragma once

#include <optional>
#include <string>
#include <vector>

#include "sources/ChargeControl.h"

namespace orvel {

// The charge-limit helper installed with Orvel (PREFIX/libexec/orvel/orvel-charge-limit beside
// PREFIX/bin/orvel), when it and pkexec are both there; absent otherwise, and then no limit
// is offered through it.
std::optional<std::string> installedChargeLimitHelper();

// The helper's arguments for the limit: "set BAT0 75 80", "set BAT0 80" for a battery
// without a start threshold, "off BAT0".
std::vector<std::string> chargeLimitHelperArguments(const ChargeControl& wanted);

// Runs the helper through pkexec, which asks for the administrator's password (kept for a
// while); false when it could not be run or refused. Blocks: call it off the main thread.
bool runChargeLimitHelper(const std::string& helper, const ChargeControl& wanted);

}  // namespace orvel
