#include "cards/Cards.h"
#include "cards/Widgets.h"

namespace orvel::cards {

using namespace orvel::ui;

View liveCardView(const LiveCardContent& c) {
    Views stack{hstack(VAlign::center, std::nullopt, {BigStat(c.voltage), BigStat(c.current)}),
                divider()};
    for (const auto& row : c.rows) stack.push_back(Row(row));
    return Card(qs(c.heading.title), qs(c.heading.icon),
                vstack(HAlign::center, 5, std::move(stack)));
}

View LiveCard() {
    return withModel([](const BatteryModel& m) { return liveCardView(liveCardContent(m)); });
}

}  // namespace orvel::cards
