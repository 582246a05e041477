#pragma once

// When to tell the user about the charge: low and critical once per crossing while on
// battery, withdrawn on the adapter, and "charged" once when the battery fills on it (or
// reaches its charge limit).

#include <cstdint>
#include <optional>
#include <string>

#include "sources/BatteryReader.h"

namespace orvel {

enum class ChargeNotice { low, critical, charged };

// Percentages at or below which the notices come.
struct ChargeLevels {
    std::int64_t low = 20;
    std::int64_t critical = 5;
};

struct ChargeNoticeText {
    std::string summary;
    std::string body;
};
ChargeNoticeText noticeText(ChargeNotice notice, std::int64_t percent);

struct AlertActions {
    std::optional<ChargeNotice> show;
    bool withdrawWarnings = false;  // the low or critical notice
    bool withdrawCharged = false;
    bool operator==(const AlertActions&) const = default;
};

class ChargeAlerts {
  public:
    // On battery, a level notifies again only once the charge has been this many points
    // above it.
    static constexpr std::int64_t kRearmMargin = 3;

    explicit ChargeAlerts(ChargeLevels levels = {});

    // One reading (absent: no battery data), and what to do about it. heldAtLimit: the
    // firmware holds the charge at a limit, which is as charged as the battery gets.
    AlertActions update(const std::optional<BatterySnapshot>& reading, bool heldAtLimit = false);

    const ChargeLevels& levels() const { return levels_; }

  private:
    ChargeLevels levels_;
    bool first_ = true;
    // A level notifies once, then again only after the charge has been clear of it.
    bool lowArmed_ = true;
    bool criticalArmed_ = true;
    // Set by unplugging, so topping up a full battery on the adapter never repeats it.
    bool chargedArmed_ = true;
};

}  // namespace orvel
