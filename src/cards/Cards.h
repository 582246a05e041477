#pragma once

// The eight cards of the dashboard. Each reads the BatteryModel from the view environment
// and draws nothing when none was injected. The *View functions draw given content.

#include <array>
#include <functional>
#include <optional>

#include "cards/CardTable.h"
#include "cards/Content.h"
#include "ui/View.h"

namespace orvel::cards {

ui::View liveCard();
ui::View powerSourceCard();
ui::View runtimeCard();
ui::View healthCard();
ui::View powerChartCard(qreal chartHeight = 110, bool fillsRow = false);
// The expanded chart: the model's chosen range, with the range switch in its heading.
ui::View powerChartCard(qreal chartHeight, bool fillsRow, ui::View rangeSwitch);
ui::View appsCard();
// `openSettings` is what the link does.
ui::View settingsCard(bool horizontal, std::function<void()> openSettings);
ui::View identityCard();

ui::View liveCardView(const LiveCardContent& content);
ui::View powerSourceCardView(const PowerSourceCardContent& content);
ui::View runtimeCardView(const RuntimeCardContent& content);
ui::View healthCardView(const HealthCardContent& content);
ui::View powerChartCardView(const PowerChartCardContent& content, qreal chartHeight = 110,
                            bool fillsRow = false,
                            std::optional<ui::View> rangeSwitch = std::nullopt);
ui::View appsCardView(const AppsCardContent& content);
ui::View settingsCardView(const SettingsCardContent& content, std::function<void()> openSettings);
ui::View identityCardView(const IdentityCardContent& content);

// What a dashboard gives its cards: the columns a card spans, the range switch for the chart's
// heading, and what the settings link does.
struct CardSlot {
    int columns = 1;
    ui::View rangeSwitch;
    std::function<void()> openSettings;
};

// The chart's height in the dashboard; it grows with its row.
inline constexpr qreal dashboardChartHeight = 85;

// Each card as a dashboard shows it, at the index of its kind in the card table.
inline constexpr ui::View (*cardViews[])(const CardSlot&) = {
    [](const CardSlot&) { return runtimeCard(); },
    [](const CardSlot& slot) {
        return powerChartCard(dashboardChartHeight, true, slot.rangeSwitch);
    },
    [](const CardSlot&) { return healthCard(); },
    [](const CardSlot&) { return powerSourceCard(); },
    [](const CardSlot&) { return appsCard(); },
    [](const CardSlot&) { return liveCard(); },
    [](const CardSlot& slot) { return settingsCard(slot.columns > 1, slot.openSettings); },
    [](const CardSlot&) { return identityCard(); },
};

static_assert(std::size(cardViews) == cardCount, "every card of the table has a view");

inline ui::View cardView(CardKind kind, const CardSlot& slot) {
    return cardViews[static_cast<std::size_t>(kind)](slot);
}

}  // namespace orvel::cards
