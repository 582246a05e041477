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

View liveCard() {
    return withModelContent(&liveCardContent, &liveCardView);
}

}  // namespace orvel::cards
