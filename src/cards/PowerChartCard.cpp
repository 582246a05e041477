#include "cards/Cards.h"
#include "cards/Widgets.h"
#include "ui/Chart.h"

#include <tuple>

namespace orvel::cards {

using namespace orvel::ui;

namespace {

double epochSeconds(Date d) {
    return std::chrono::duration<double>(d.time_since_epoch()).count();
}

ChartSpec powerChart(const PowerChartCardContent& c) {
    ChartSpec config;
    for (const auto& sample : c.points)
        config.points.push_back({epochSeconds(sample.date), sample.watts});
    if (c.average) {
        ChartRule rule;
        rule.y = *c.average;
        rule.annotation = qs(c.averageLabel.value_or(""));
        config.rule = rule;
    }
    config.desiredValueTicks = 2;
    config.valueLabel = [](double watts) { return qs(powerAxisLabel(watts)); };
    if (c.range != ChartRange::minutes30 && !c.points.empty()) {
        // The whole range, so the hours without samples show as such; its buckets, so that
        // it stays put while the clock runs within one.
        const double span = rangeSeconds(c.range);
        config.xDomain = std::make_pair(epochSeconds(c.plotFrom), epochSeconds(c.plotTo));
        // Asleep or off: no line across the gap. A bucket is span / chartBuckets long.
        config.breakAfter = std::max(600.0, 3 * span / chartBuckets);
        config.interpolation = Interpolation::linear;
    }
    return config;
}

}  // namespace

View powerChartCardView(const PowerChartCardContent& c, qreal chartHeight, bool fillsRow,
                        std::optional<View> rangeSwitch) {
    View content = c.placeholder ? text(qs(*c.placeholder)).foreground(Color::secondary)
                                 : chart(powerChart(c));
    // The placeholder keeps the card at the chart's height.
    FlexFrame height;
    height.minHeight = chartHeight;
    height.idealHeight = chartHeight;
    height.maxHeight = fillsRow ? kInfinity : chartHeight;
    // Readers get the chart as one element, a Tab stop, that tells its figures; without them
    // it says what it waits for.
    View plot = c.placeholder
                    ? content.frame(height).accessibilityElement(
                          qs(c.heading.title), qs(*c.placeholder), {}, AccessibilityRole::chart)
                    : content.frame(height).accessibilityElement(qs(c.summary), {}, {},
                                                                 AccessibilityRole::chart);
    if (rangeSwitch)
        return card(qs(c.heading.title), qs(c.heading.icon), plot, std::move(*rangeSwitch));
    return card(qs(c.heading.title), qs(c.heading.icon), plot);
}

View powerChartCard(qreal chartHeight, bool fillsRow) {
    return withModel([chartHeight, fillsRow](const BatteryModel& m) {
        return powerChartCardView(powerChartCardContent(m), chartHeight, fillsRow);
    });
}

View powerChartCard(const BatteryModel& m, qreal chartHeight, bool fillsRow,
                    const View& rangeSwitch) {
    using Key = std::tuple<PowerChartCardContent, qreal, bool, const ui::Node*>;
    thread_local std::optional<std::pair<Key, View>> last;
    return sameViewFor(last,
                       Key{powerChartCardContent(m, m.chartRange.get()), chartHeight, fillsRow,
                           rangeSwitch.node()},
                       [&](const Key& k) {
                           return powerChartCardView(std::get<0>(k), chartHeight, fillsRow,
                                                     rangeSwitch);
                       });
}

View powerChartCard(qreal chartHeight, bool fillsRow, View rangeSwitch) {
    return withModel([chartHeight, fillsRow, rangeSwitch](const BatteryModel& m) {
        return powerChartCard(m, chartHeight, fillsRow, rangeSwitch);
    });
}

}  // namespace orvel::cards
