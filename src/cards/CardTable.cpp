/*
 * Sorts the card table's entries into the rows a layout gives them.
 */
#include "cards/CardTable.h"

namespace orvel::cards {

std::vector<std::vector<CardKind>> dashboardRows(DashboardLayout layout) {
    std::vector<std::vector<CardKind>> rows;
    for (const CardEntry& card : cardTable) {
        const CardPlace place = card.place(layout);
        if (place.row < 0) continue;
        const auto row = static_cast<std::size_t>(place.row);
        // Grows to the highest row met; a row without cards stays empty.
        if (rows.size() <= row) rows.resize(row + 1);
        rows[row].push_back(card.kind);
    }
    return rows;
}

}  // namespace orvel::cards
