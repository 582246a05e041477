#include "cards/Cards.h"
#include "cards/Widgets.h"

namespace orvel::cards {

using namespace orvel::ui;

View runtimeCardView(const RuntimeCardContent& c) {
    Views stack;
    for (std::size_t i = 0; i < c.rows.size(); ++i) {
        if (i == c.dividerAfter) stack.push_back(divider());
        stack.push_back(row(c.rows[i]));
    }
    if (c.note)
        stack.push_back(text(qs(*c.note)).font(Font::system(12)).foreground(Color::secondary));
    // On battery the rows are centred; on external power the note reads from the left edge.
    const HAlign align = c.onBattery ? HAlign::center : HAlign::leading;
    return card(qs(c.heading.title), qs(c.heading.icon), vstack(align, 5, std::move(stack)));
}

View runtimeCard(const BatteryModel& m) {
    return sameContentView<&runtimeCardContent, &runtimeCardView>(m);
}

View runtimeCard() {
    return withModel([](const BatteryModel& m) { return runtimeCard(m); });
}

}  // namespace orvel::cards
