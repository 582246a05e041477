/*
 * Builds a card of plain rows from the identity content, centred in one column; the identityCard
 * overloads feed it from a given model or from the one withModel supplies.
 */
#include "cards/Cards.h"
#include "cards/Widgets.h"

namespace orvel::cards {

using namespace orvel::ui;

View identityCardView(const IdentityCardContent& c) {
    Views stack;
    for (const auto& r : c.rows) stack.push_back(row(r));
    return card(qs(c.heading.title), qs(c.heading.icon),
                vstack(HAlign::center, 6, std::move(stack)));
}

View identityCard(const BatteryModel& m) {
    return sameContentView<&identityCardContent, &identityCardView>(m);
}

View identityCard() {
    return withModel([](const BatteryModel& m) { return identityCard(m); });
}

}  // namespace orvel::cards
