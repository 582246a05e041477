#pragma once

#include <vector>

#include "model/BatteryModel.h"
#include "sources/PowerDevices.h"

namespace orvel {

// Chart samples from the power daemon's rate and charge histories (oldest first): the points
// of the current run on battery within the chart's window before now, each with the charge
// of its moment. None on the adapter, where the rate is the battery's and not the system's.
std::vector<PowerSample> samplesFromDaemonHistory(const std::vector<DaemonHistoryPoint>& rate,
                                                  const std::vector<DaemonHistoryPoint>& charge,
                                                  Date now, bool onBattery);

}  // namespace orvel
