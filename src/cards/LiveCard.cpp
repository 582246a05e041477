/*
 * Builds a card that sets voltage and current side by side as large figures above a divider and
 * the remaining rows; the liveCard overloads feed it from a given model or from the one withModel
 * supplies.
 */
#include "cards/Cards.h"
#include "cards/Widgets.h"

namespace orvel::cards {

using namespace orvel::ui;

View liveCardView(const LiveCardContent& c) {
    Views stack{hstack(VAlign::center, std::nullopt, {bigStat(c.voltage), bigStat(c.current)}),
                divider()};
    for (const auto& r : c.rows) stack.push_back(row(r));
    return card(qs(c.heading.title), qs(c.heading.icon),
                vstack(HAlign::center, 5, std::move(stack)));
}

View liveCard(const BatteryModel& m) {
    return sameContentView<&liveCardContent, &liveCardView>(m);
}

View liveCard() {
    return withModel([](const BatteryModel& m) { return liveCard(m); });
}

}  // namespace orvel::cards
