#include "cards/Cards.h"
#include "cards/Widgets.h"

namespace orvel::cards {

using namespace orvel::ui;

namespace {

View badge(const QString& condition, const Color& tint) {
    return text(condition)
        .font(Font::system(13, Weight::medium))
        .padding(EdgeInsets{4, 10, 4, 10})
        .background(capsule().fill(tint.opacity(0.15)));
}

}  // namespace

View healthCardView(const HealthCardContent& c) {
    const Color tint = color(c.healthTint);
    View header = hstack(
        VAlign::firstTextBaseline, std::nullopt,
        {text(qs(c.healthText)).font(Font::system(23, Weight::semibold)).foreground(tint),
         text(qs(c.caption)).foreground(Color::secondary), spacer(), badge(qs(c.condition), tint)});
    Views stack{header, Bar(c.healthBar), Row(c.cycles), Bar(c.cycleBar), divider()};
    for (const auto& row : c.capacityRows) stack.push_back(Row(row));
    return Card(qs(c.heading.title), qs(c.heading.icon),
                vstack(HAlign::leading, 6, std::move(stack)));
}

View HealthCard() {
    return withModel([](const BatteryModel& m) { return healthCardView(healthCardContent(m)); });
}

}  // namespace orvel::cards
