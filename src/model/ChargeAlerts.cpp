#include "model/ChargeAlerts.h"

#include <algorithm>
#include <utility>

namespace orvel {

ChargeNoticeText noticeText(ChargeNotice notice, std::int64_t percent) {
    const std::string left = std::to_string(std::clamp<std::int64_t>(percent, 0, 100)) + "%";
    switch (notice) {
        case ChargeNotice::low:
            return {"Низкий заряд аккумулятора", "Осталось " + left + ". Подключите питание."};
        case ChargeNotice::critical:
            return {"Аккумулятор почти разряжен",
                    "Осталось " + left + ". Подключите питание, чтобы не потерять работу."};
        case ChargeNotice::charged:
            return {"Заряжено", "Аккумулятор заряжен до " + left + "."};
    }
    return {};
}

ChargeAlerts::ChargeAlerts(ChargeLevels levels) : levels_(levels) {
    // A critical level above the low one would make the low notice unreachable.
    levels_.critical = std::min(levels_.critical, levels_.low);
}

AlertActions ChargeAlerts::update(const std::optional<BatterySnapshot>& reading, bool heldAtLimit) {
    AlertActions actions;
    if (!reading) return actions;
    const BatterySnapshot& s = *reading;
    const bool first = std::exchange(first_, false);

    // A gauge that wavers by a point around a level must not repeat its notice: on battery
    // the charge has to climb clear of the level; on the adapter, being charged above it is
    // enough.
    const auto clearOf = [&](std::int64_t level) {
        return s.percent > level + (s.externalConnected ? 0 : kRearmMargin);
    };
    if (clearOf(levels_.low)) lowArmed_ = true;
    if (clearOf(levels_.critical)) criticalArmed_ = true;

    if (!s.externalConnected) {
        chargedArmed_ = true;
        actions.withdrawCharged = true;
        if (s.percent <= levels_.critical && criticalArmed_) {
            actions.show = ChargeNotice::critical;
            criticalArmed_ = false;
            lowArmed_ = false;
        } else if (s.percent <= levels_.low && lowArmed_) {
            actions.show = ChargeNotice::low;
            lowArmed_ = false;
        }
        return actions;
    }

    actions.withdrawWarnings = true;
    if (s.fullyCharged || heldAtLimit) {
        // Already full when Orvel starts: nothing happened to tell about.
        if (chargedArmed_ && !first) actions.show = ChargeNotice::charged;
        chargedArmed_ = false;
    }
    return actions;
}

}  // namespace orvel
