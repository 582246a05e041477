#pragma once

// The dashboard's cards. Each reads the BatteryModel from the view environment and draws
// nothing when none was injected. The *View functions draw given content.

#include <algorithm>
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

// The same cards as `model` reads them now, each the same view value while what it shows is
// equal. A view that holds one of these is to be made anew when the model changes; the forms
// above read the model at layout and can be kept.
ui::View liveCard(const BatteryModel& model);
ui::View powerSourceCard(const BatteryModel& model);
ui::View runtimeCard(const BatteryModel& model);
ui::View healthCard(const BatteryModel& model);
ui::View powerChartCard(const BatteryModel& model, qreal chartHeight, bool fillsRow,
                        const ui::View& rangeSwitch);
ui::View appsCard(const BatteryModel& model);
ui::View settingsCard(const BatteryModel& model, bool horizontal,
                      const std::function<void()>& openSettings);
ui::View identityCard(const BatteryModel& model);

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

// Each card as a dashboard shows it as `model` reads it now, chosen by its kind. There is no
// default: a kind without its view does not compile (-Wswitch, an error in every build).
using CardViewFunction = ui::View (*)(const CardSlot&, const BatteryModel&);

constexpr CardViewFunction cardViewOf(CardKind kind) {
    switch (kind) {
        case CardKind::runtime:
            return [](const CardSlot&, const BatteryModel& m) { return runtimeCard(m); };
        case CardKind::powerChart:
            return [](const CardSlot& slot, const BatteryModel& m) {
                return powerChartCard(m, dashboardChartHeight, true, slot.rangeSwitch);
            };
        case CardKind::health:
            return [](const CardSlot&, const BatteryModel& m) { return healthCard(m); };
        case CardKind::powerSource:
            return [](const CardSlot&, const BatteryModel& m) { return powerSourceCard(m); };
        case CardKind::apps:
            return [](const CardSlot&, const BatteryModel& m) { return appsCard(m); };
        case CardKind::live:
            return [](const CardSlot&, const BatteryModel& m) { return liveCard(m); };
        case CardKind::settings:
            return [](const CardSlot& slot, const BatteryModel& m) {
                return settingsCard(m, slot.columns > 1, slot.openSettings);
            };
        case CardKind::identity:
            return [](const CardSlot&, const BatteryModel& m) { return identityCard(m); };
    }
    return nullptr;
}

inline ui::View cardView(CardKind kind, const CardSlot& slot, const BatteryModel& model) {
    return cardViewOf(kind)(slot, model);
}
// The same, reading the model in the environment at layout.
ui::View cardView(CardKind kind, const CardSlot& slot);

}  // namespace orvel::cards
