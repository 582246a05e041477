/*
 * Turns ready-made health content into the battery health card: a figure with its condition badge,
 * bars and rows, then optional parts that appear when their content is present. healthCardView
 * does the layout from the content alone, with helpers for the badge, the trend line and the
 * charge limit switch. The switch is the part that acts: it looks the model up in the view
 * environment and calls setChargeLimit on it at a click. The healthCard overloads join the view to
 * a given model or to the one withModel hands over.
 */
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
    // The x value is the day in seconds since the epoch, so points keep their distance in time:
    // neighbouring days lie 86400 apart, and a missing day leaves twice that.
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

// The limit's switch: its text and a button that turns it over, on the model the panel shows;
// where the end can be chosen, a button per end, the one in force marked.
View limitSwitchView(const ChargeLimitSwitch& s) {
    // The content is captured by copy, so the builder does not depend on the caller's struct still
    // being there.
    return environmentReader([s](const Environment& env) {
        // The button handlers hold the model weakly and lock it at the click; if it is gone by
        // then, the click does nothing.
        std::weak_ptr<BatteryModel> model = env.object<BatteryModel>();
        // Busy wins over on: the wait text shows in either state of the limit.
        const QString action = s.busy ? QStringLiteral("Ждём…")
                               : s.on ? QStringLiteral("Выключить")
                                      : QStringLiteral("Включить");
        const QString password = QStringLiteral("Спросит пароль администратора");
        View toggle = button(
            action,
            [model, on = s.on, busy = s.busy] {
                if (auto m = model.lock(); m && !busy) m->setChargeLimit(!on);
            },
            ButtonStyle::bordered);
        if (s.asksPassword && !s.busy) toggle = toggle.help(password);
        View switchRow = hstack(VAlign::center, std::nullopt,
                                {text(qs(s.label)).font(Font::system(13)), spacer(), toggle});
        if (s.choices.empty()) return switchRow;
        Views ends{
            text(QStringLiteral("Порог")).font(Font::system(12)).foreground(Color::secondary),
            spacer()};
        for (const std::int64_t end : s.choices) {
            // With the limit off no end counts as chosen, even one equal to s.end. If s.end is 80
            // and the limit is off, a click on 80 therefore passes the check below and turns the
            // limit on at 80.
            const bool chosen = s.on && end == s.end;
            View choice =
                button(text(qs(chargeLimitChoiceText(end)))
                           .font(Font::system(12, chosen ? Weight::semibold : Weight::regular)
                                     .monospacedDigit())
                           .foreground(chosen ? Color::accent : Color::primary),
                       [model, end, chosen, busy = s.busy] {
                           if (auto m = model.lock(); m && !busy && !chosen)
                               m->setChargeLimit(true, end);
                       })
                    .accessibilityLabel(QStringLiteral("Ограничивать заряд до ") +
                                        qs(chargeLimitChoiceText(end)));
            // The password hint goes only on buttons whose click would reach the model.
            if (s.asksPassword && !s.busy && !chosen) choice = choice.help(password);
            ends.push_back(s.busy ? choice.disabled() : choice);
        }
        return vstack(HAlign::leading, 4, {switchRow, hstack(VAlign::center, 6, std::move(ends))});
    });
}

}  // namespace

View healthCardView(const HealthCardContent& c) {
    // One tint, taken from the health content, colours both the figure and the badge.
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
    if (c.chargeLimit) stack.push_back(row(*c.chargeLimit));
    if (c.limitSwitch) stack.push_back(limitSwitchView(*c.limitSwitch));
    // Caption and chart go together, so an empty trend leaves no caption without a line.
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
