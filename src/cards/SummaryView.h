#pragma once

// The panel's summary drawn: the charge and the state, the charge bar, and the four tiles in
// two rows of two (compact) or in one row beside the charge (expanded).

#include <QString>

#include "cards/Summary.h"
#include "ui/View.h"

namespace orvel::cards {

// The panel in one phrase, as a reader says it when the panel opens and the tray item gives
// it: the charge, the state and the time ("Заряд 71%, работа от аккумулятора, осталось 4 ч
// 42 мин"; "Заряд 100%, полностью заряжен").
QString spokenSummary(std::int64_t percent, const std::string& status, const MetricTile& time);
QString spokenSummary(const SummaryContent& content);

ui::View summaryView(const SummaryContent& content, bool expanded);
// The summary as `model` reads it now, the same view value while what it shows is equal.
ui::View summary(const BatteryModel& model, bool expanded);

}  // namespace orvel::cards
