#pragma once

// The dashboard's cards in one table: their headings, their text listing, and where each
// dashboard layout puts them. The views (cards/Cards.h) are chosen by the same kind.

#include <array>
#include <cstddef>
#include <string_view>
#include <vector>

#include "cards/Content.h"

namespace orvel::cards {

// In the order of the wide dashboard, row by row.
enum class CardKind { runtime, powerChart, health, powerSource, apps, live, settings, identity };

// Where a layout puts a card: its row (negative: left out) and the columns it spans.
struct CardPlace {
    int row = -1;
    int columns = 1;
};

enum class DashboardLayout {
    wide,            // three columns
    narrow,          // two columns
    withoutReading,  // two columns of the cards that need no battery reading
};

// Three columns when wide, two otherwise.
constexpr int dashboardColumns(DashboardLayout layout) {
    return layout == DashboardLayout::wide ? 3 : 2;
}

struct CardEntry {
    CardKind kind;
    // The heading; empty for the chart, whose heading names its figure and range.
    std::string_view title;
    std::string_view icon;
    // What the card shows, as text.
    CardListing (*listing)(const BatteryModel&);
    CardPlace wide;
    CardPlace narrow;
    CardPlace withoutReading;

    constexpr CardPlace place(DashboardLayout layout) const {
        switch (layout) {
            case DashboardLayout::wide:
                return wide;
            case DashboardLayout::narrow:
                return narrow;
            case DashboardLayout::withoutReading:
                return withoutReading;
        }
        return {};
    }
};

inline constexpr auto cardTable = std::to_array<CardEntry>({
    {CardKind::runtime,
     "Время работы",
     "clock",
     [](const BatteryModel& m) { return listing(runtimeCardContent(m)); },
     {0},
     {0},
     {}},
    {CardKind::powerChart,
     "",
     "chart.xyaxis.line",
     [](const BatteryModel& m) { return listing(powerChartCardContent(m)); },
     {0},
     {1},
     {}},
    {CardKind::health,
     "Здоровье аккумулятора",
     "heart",
     [](const BatteryModel& m) { return listing(healthCardContent(m)); },
     {0},
     {0},
     {}},
    {CardKind::powerSource,
     "Источник питания",
     "powerplug",
     [](const BatteryModel& m) { return listing(powerSourceCardContent(m)); },
     {1},
     {2},
     {}},
    {CardKind::apps,
     "Приложения",
     "app.badge",
     [](const BatteryModel& m) { return listing(appsCardContent(m)); },
     {1},
     {2},
     {0}},
    {CardKind::live,
     "Мощность и ток",
     "waveform.path.ecg",
     [](const BatteryModel& m) { return listing(liveCardContent(m)); },
     {1},
     {1},
     {}},
    // Its cells lie in a row where it spans two columns.
    {CardKind::settings,
     "Энергосбережение",
     "leaf",
     [](const BatteryModel& m) { return listing(settingsCardContent(m, true)); },
     {2, 2},
     {3},
     {1, 2}},
    {CardKind::identity,
     "Устройство",
     "laptopcomputer",
     [](const BatteryModel& m) { return listing(identityCardContent(m)); },
     {2},
     {3},
     {0}},
});

inline constexpr std::size_t cardCount = cardTable.size();

constexpr const CardEntry& cardEntry(CardKind kind) {
    return cardTable[static_cast<std::size_t>(kind)];
}

// A card is found at its kind's index.
static_assert([] {
    for (std::size_t i = 0; i < cardCount; ++i)
        if (cardTable[i].kind != static_cast<CardKind>(i)) return false;
    return true;
}());

// The cards of a layout, row by row, each row in the table's order.
std::vector<std::vector<CardKind>> dashboardRows(DashboardLayout layout);

}  // namespace orvel::cards
