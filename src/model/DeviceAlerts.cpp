#include "model/DeviceAlerts.h"

#include <algorithm>

#include "model/DeviceTexts.h"

namespace orvel {

ChargeNoticeText deviceNoticeText(DeviceNotice notice, const DeviceBattery& device) {
    const std::string title = deviceTitle(device);
    std::string left;
    if (device.percent)
        left = "Осталось " + *deviceChargeText(device) + ". ";
    else if (device.level)
        left = "Уровень заряда " + chargeLevelName(*device.level) + ". ";
    if (notice == DeviceNotice::critical)
        return {"Критический заряд: " + title,
                left + "Зарядите устройство, пока оно не отключилось."};
    return {"Низкий заряд: " + title, left + "Зарядите устройство."};
}

DeviceAlerts::DeviceAlerts(ChargeLevels levels) : levels_(levels) {
    levels_.critical = std::min(levels_.critical, levels_.low);
}

// The daemon's own judgement where it gives one; else the percentage against the levels; else
// the coarse level.
std::optional<DeviceWarning> DeviceAlerts::judged(const DeviceBattery& d) const {
    if (d.warning) return d.warning;
    if (d.percent) {
        if (*d.percent <= static_cast<double>(levels_.critical)) return DeviceWarning::critical;
        if (*d.percent <= static_cast<double>(levels_.low)) return DeviceWarning::low;
        return DeviceWarning::none;
    }
    if (d.level) {
        if (*d.level == ChargeLevel::critical) return DeviceWarning::critical;
        if (*d.level == ChargeLevel::low) return DeviceWarning::low;
        return DeviceWarning::none;
    }
    return std::nullopt;
}

std::vector<DeviceAlertAction> DeviceAlerts::update(const std::vector<DeviceBattery>& devices) {
    ++round_;
    std::vector<DeviceAlertAction> actions;
    for (const DeviceBattery& d : devices) {
        Armed& a = devices_[d.id];
        a.lastSeen = round_;
        const bool charges = d.charging == DeviceCharging::charging ||
                             d.charging == DeviceCharging::full ||
                             d.charging == DeviceCharging::waiting;
        if (charges && a.shown) {
            actions.push_back({d.id, std::nullopt, true});
            a.shown = false;
        }
        // Charging, the device is clear of a level once its charge is; the daemon judges
        // only a device that runs on its battery.
        const auto warning = charges ? std::optional(DeviceWarning::none) : judged(d);
        if (!warning) continue;
        // A gauge that wavers by a point about a level does not repeat its notice: the charge
        // has to climb clear of where it notified.
        const auto clear = [&](const std::optional<double>& againAt, ChargeLevel coarse) {
            if (againAt) return d.percent && *d.percent >= *againAt;
            return !d.level || *d.level > coarse;
        };
        if (*warning == DeviceWarning::none && clear(a.lowAgainAt, ChargeLevel::low)) a.low = true;
        if (*warning != DeviceWarning::critical && clear(a.criticalAgainAt, ChargeLevel::critical))
            a.critical = true;
        if (charges) continue;

        // Judged by the levels here, the charge must also clear the level it crossed.
        const auto againAt = [&](std::int64_t level) -> std::optional<double> {
            if (!d.percent) return std::nullopt;
            return std::max(*d.percent, d.warning ? 0.0 : static_cast<double>(level)) +
                   kRearmMargin;
        };
        if (*warning == DeviceWarning::critical && a.critical) {
            actions.push_back({d.id, DeviceNotice::critical, false});
            a.critical = a.low = false;
            a.criticalAgainAt = againAt(levels_.critical);
            a.lowAgainAt = againAt(levels_.low);
        } else if (*warning == DeviceWarning::low && a.low) {
            actions.push_back({d.id, DeviceNotice::low, false});
            a.low = false;
            a.lowAgainAt = againAt(levels_.low);
        } else {
            continue;
        }
        a.shown = true;
    }
    forgetLongGone();
    return actions;
}

void DeviceAlerts::forgetLongGone() {
    while (devices_.size() > kRemembered) {
        auto oldest = std::min_element(devices_.begin(), devices_.end(), [](auto& x, auto& y) {
            return x.second.lastSeen < y.second.lastSeen;
        });
        devices_.erase(oldest);
    }
}

}  // namespace orvel
