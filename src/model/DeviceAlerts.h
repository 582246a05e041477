#pragma once

// When to tell the user that a device's battery runs low: once per crossing of the level the
// daemon warns at for that device (else 20 % and 5 %), and withdrawn once it charges.

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "model/ChargeAlerts.h"
#include "sources/DeviceBatteries.h"

namespace orvel {

enum class DeviceNotice { low, critical };

ChargeNoticeText deviceNoticeText(DeviceNotice notice, const DeviceBattery& device);

struct DeviceAlertAction {
    std::string id;
    std::optional<DeviceNotice> show;  // replaces the device's notice shown before it
    bool withdraw = false;
    bool operator==(const DeviceAlertAction&) const = default;
};

class DeviceAlerts {
  public:
    // A level notifies again only once the charge has been this many points above where it
    // notified (and above the level itself), or once the device has charged.
    static constexpr double kRearmMargin = 3;
    // The devices remembered; beyond this the ones longest gone are forgotten.
    static constexpr std::size_t kRemembered = 64;

    explicit DeviceAlerts(ChargeLevels levels = {});

    // The devices as they are now, and what to do for each that needs something.
    std::vector<DeviceAlertAction> update(const std::vector<DeviceBattery>& devices);

  private:
    struct Armed {
        bool low = true;
        bool critical = true;
        bool shown = false;
        // The charge each level is armed again at; absent for a device that tells none, whose
        // coarse level or judgement alone arms it again.
        std::optional<double> lowAgainAt, criticalAgainAt;
        std::size_t lastSeen = 0;
    };

    std::optional<DeviceWarning> judged(const DeviceBattery& device) const;
    void forgetLongGone();

    ChargeLevels levels_;
    std::map<std::string, Armed> devices_;
    std::size_t round_ = 0;
};

}  // namespace orvel
