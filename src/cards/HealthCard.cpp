#include "cards/Cards.h"
#include "cards/Widgets.h"
#include "model/Fmt.h"
#include "ui/Chart.h"

namespace orvel::cards {

using namespace orvel::ui;

namespace {

View badge(const QString& condition, const Color& tint) {
    return text(condition)
        .font(Font::system(13, Weight::medium))
        .padding(EdgeInsets{4, 10, 4, 10})
        .background(capsule().fill(tint.opacity(0.15)));
}

// The daily maximum capacity as a small line.
View trendChart(const HealthCardContent& c) {
    ChartSpec config;
    for (const auto& p : c.trend)
        config.points.push_back(
            {std::chrono::duration<double>(p.day.time_since_epoch()).count(), p.capacity});
    config.interpolation = Interpolation::linear;
    config.lineColor = Color::green;
    config.lineWidth = 1.5;
    // The change is a few percent at most: the axis spans the values, and no area.
    config.areaFill = Color();
    config.fromZero = false;
    config.desiredValueTicks = 2;
    config.valueLabel = [](double mAh) { return qs(Fmt::num(mAh, 0)); };
    config.timeAxis = false;
    return chart(std::move(config)).frame(std::nullopt, 40);
}

}  // namespace

View healthCardView(const HealthCardContent& c) {
    const Color tint = color(c.healthTint);
    // The figure reads as its caption, then the figure; the condition badge stays its own.
    View figure =
        hstack(VAlign::firstTextBaseline, std::nullopt,
               {text(qs(c.healthText)).font(Font::system(23, Weight::semibold)).foreground(tint),
                text(qs(c.caption)).foreground(Color::secondary)})
            .accessibilityElement(qs(c.caption), qs(c.healthText));
    View header = hstack(VAlign::firstTextBaseline, std::nullopt,
                         {figure, spacer(), badge(qs(c.condition), tint)});
    Views stack{header, bar(c.healthBar), row(c.cycles), bar(c.cycleBar), divider()};
    for (const auto& r : c.capacityRows) stack.push_back(row(r));
    if (!c.trend.empty()) {
        stack.push_back(
            text(qs(c.trendCaption)).font(Font::system(12)).foreground(Color::secondary));
        stack.push_back(trendChart(c));
    }
    if (!c.batteryRows.empty()) {
        stack.push_back(divider());
        stack.push_back(text(qs(c.batteriesHeading))
                            .font(Font::system(13, Weight::medium))
                            .foreground(Color::secondary)
                            .accessibilityHeading());
        for (const auto& r : c.batteryRows) stack.push_back(row(r));
    }
    return card(qs(c.heading.title), qs(c.heading.icon),
                vstack(HAlign::leading, 6, std::move(stack)));
}

View healthCard(const BatteryModel& m) {
    return sameContentView<&healthCardContent, &healthCardView>(m);
}

View healthCard() {
    return withModel([](const BatteryModel& m) { return healthCard(m); });
}

}  // namespace orvel::cards
