#include "cards/Cards.h"
#include "cards/Widgets.h"
#include "ui/Chart.h"

namespace orvel::cards {

using namespace orvel::ui;

namespace {

ChartSpec powerChart(const PowerChartCardContent& c) {
    ChartSpec config;
    for (const auto& sample : c.points)
        config.points.push_back(
            {std::chrono::duration<double>(sample.date.time_since_epoch()).count(), sample.watts});
    if (c.average) {
        ChartRule rule;
        rule.y = *c.average;
        rule.annotation = qs(c.averageLabel.value_or(""));
        config.rule = rule;
    }
    config.desiredValueTicks = 2;
    config.valueLabel = [](double watts) { return qs(powerAxisLabel(watts)); };
    return config;
}

}  // namespace

View powerChartCardView(const PowerChartCardContent& c, qreal chartHeight, bool fillsRow) {
    View content = c.placeholder ? text(qs(*c.placeholder)).foreground(Color::secondary)
                                 : chart(powerChart(c));
    // The placeholder keeps the card at the chart's height.
    FlexFrame height;
    height.minHeight = chartHeight;
    height.idealHeight = chartHeight;
    height.maxHeight = fillsRow ? kInfinity : chartHeight;
    return Card(qs(c.heading.title), qs(c.heading.icon), content.frame(height));
}

View PowerChartCard(qreal chartHeight, bool fillsRow) {
    return withModel([chartHeight, fillsRow](const BatteryModel& m) {
        return powerChartCardView(powerChartCardContent(m), chartHeight, fillsRow);
    });
}

}  // namespace orvel::cards
