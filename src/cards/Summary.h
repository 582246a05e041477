#pragma once

// The panel's summary above the cards, decided from the model alone: the charge, the state and
// four tiles. The panel lays it out, the tray reads its phrase from it, and the text report
// prints it.
//
// A further line of the summary is a field of SummaryContent filled in summaryContent(); the
// view (cards/SummaryView.h) draws it and formatSummary() prints it for the report.

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "cards/Content.h"
#include "model/BatteryModel.h"

namespace orvel::cards {

struct MetricTile {
    std::string title;
    std::string value;
    bool operator==(const MetricTile&) const = default;
};

struct SummaryContent {
    std::int64_t percent = 0;
    std::string charge;  // "57%"
    std::string status;  // "Работа от аккумулятора"
    BarContent chargeBar;
    // Time, power, health, then temperature or cycles.
    std::array<MetricTile, 4> tiles;
    bool operator==(const SummaryContent&) const = default;
};

// "57%"
std::string chargeText(std::int64_t percent);

// The first tile: the time left on battery, else the time to full charge (the model's
// `timeLeft` and `timeToFull`), or to the charge limit where one is in force.
MetricTile timeTile(const BatterySnapshot& snap, std::optional<double> timeLeft,
                    std::optional<double> timeToFull,
                    const std::optional<ChargeControl>& limit = std::nullopt);
// The four tiles, in order.
std::array<MetricTile, 4> metricTiles(const BatteryModel& model);

SummaryContent summaryContent(const BatteryModel& model);

// A time tile that says nothing a phrase would repeat: unknown, or a charged battery or one
// held at its limit (the state says it).
bool timeWorthSaying(const MetricTile& time);

// The state on a line, then a line per tile: the title, a tab and the value.
std::string formatSummary(const SummaryContent& summary);

}  // namespace orvel::cards
