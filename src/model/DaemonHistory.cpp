/*
 * Joins two separately recorded series into one. It finds where the unbroken discharging run at
 * the end of the rate series begins, then walks that run forward while a second cursor follows in
 * the charge series.
 */
#include "model/DaemonHistory.h"

#include <cmath>

namespace orvel {

std::vector<PowerSample> samplesFromDaemonHistory(const std::vector<DaemonHistoryPoint>& rate,
                                                  const std::vector<DaemonHistoryPoint>& charge,
                                                  Date now, bool onBattery) {
    if (!onBattery || charge.empty()) return {};
    // If the newest point is in another state, the run is empty and so is the result.
    std::size_t first = rate.size();
    while (first > 0 && rate[first - 1].state == PowerDevice::State::Discharging) --first;
    std::vector<PowerSample> samples;
    // This cursor never moves back, so both series must be in time order. With charge points at
    // times 100 and 200, a rate point at 150 takes the one from 100.
    std::size_t c = 0;
    for (std::size_t i = first; i < rate.size(); ++i) {
        const DaemonHistoryPoint& point = rate[i];
        const Date date{std::chrono::seconds(point.time)};
        const double age = secondsBetween(date, now);
        if (!(age > 0) || age > BatteryModel::historyWindow) continue;
        if (!std::isfinite(point.value) || point.value <= 0 || point.value > 1000) continue;
        // The charge of the last point at or before this one, else the first one after it.
        while (c + 1 < charge.size() && charge[c + 1].time <= point.time) ++c;
        const double percent = charge[c].value;
        if (!std::isfinite(percent) || percent < 0 || percent > 100) continue;
        samples.push_back({date, point.value, static_cast<std::int64_t>(std::round(percent))});
    }
    return samples;
}

}  // namespace orvel
