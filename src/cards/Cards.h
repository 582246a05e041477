#pragma once

// The eight cards of the dashboard. Each reads the BatteryModel from the view environment
// and draws nothing when none was injected. The *View functions draw given content.

#include "cards/Content.h"
#include "ui/View.h"

namespace orvel::cards {

ui::View LiveCard();
ui::View PowerSourceCard();
ui::View RuntimeCard();
ui::View HealthCard();
ui::View PowerChartCard(qreal chartHeight = 110, bool fillsRow = false);
// The expanded chart: the model's chosen range, with the range switch in its heading.
ui::View PowerChartCard(qreal chartHeight, bool fillsRow, ui::View rangeSwitch);
ui::View AppsCard();
ui::View SettingsCard(bool horizontal = false);
ui::View IdentityCard();

ui::View liveCardView(const LiveCardContent& content);
ui::View powerSourceCardView(const PowerSourceCardContent& content);
ui::View runtimeCardView(const RuntimeCardContent& content);
ui::View healthCardView(const HealthCardContent& content);
ui::View powerChartCardView(const PowerChartCardContent& content, qreal chartHeight = 110,
                            bool fillsRow = false,
                            std::optional<ui::View> rangeSwitch = std::nullopt);
ui::View appsCardView(const AppsCardContent& content);
ui::View settingsCardView(const SettingsCardContent& content);
ui::View identityCardView(const IdentityCardContent& content);

}  // namespace orvel::cards
