/*
 * Draws the summary in its compact and expanded layouts and words it as one spoken phrase. The
 * phrase belongs to the group of charge and state, while each tile is an element of its own. Views
 * are remembered at two levels: summary() returns the last whole view while its content and layout
 * are equal, and when they are not, metric() still supplies the unchanged tiles.
 */
#include "cards/SummaryView.h"

#include <QStringList>

#include <functional>
#include <optional>
#include <utility>

#include "cards/Widgets.h"

namespace orvel::cards {

using namespace orvel::ui;

namespace {

QString lowerFirst(QString s) {
    // An empty string has no first character to index, hence the test.
    if (!s.isEmpty()) s[0] = s[0].toLower();
    return s;
}

View charge(const std::string& percent) {
    return text(qs(percent)).font(Font::system(34, Weight::semibold).monospacedDigit()).fixedSize();
}

View statusLine(const std::string& status) {
    return text(qs(status)).font(Font::subheadline()).foreground(Color::secondary);
}

View makeMetric(const MetricTile& tile, bool expanded) {
    FlexFrame fill;
    fill.maxWidth = kInfinity;
    // Only expanded tiles may grow in height, as they share one row with the charge; compact ones
    // grow in width alone.
    if (expanded) fill.maxHeight = kInfinity;
    fill.alignment = Alignment::leading();
    return vstack(HAlign::leading, 2,
                  {text(qs(tile.title))
                       .font(Font::system(12, Weight::medium))
                       .foreground(Color::secondary),
                   text(qs(tile.value)).font(Font::system(20, Weight::semibold).monospacedDigit())})
        .frame(fill)
        .padding(Edge::horizontal, 9)
        .padding(Edge::vertical, expanded ? 5 : 3)
        .background(roundedRectangle(7).fill(Color::primary.opacity(0.055)))
        .accessibilityElement(qs(tile.title), qs(tile.value));
}

struct MetricHash {
    std::size_t operator()(const std::pair<MetricTile, bool>& t) const {
        const std::hash<std::string> h;
        // The flag takes the lowest bit, so the compact and expanded forms of one tile have
        // different hashes.
        return (h(t.first.title) * 31 + h(t.first.value)) * 2 + std::size_t(t.second);
    }
};

// A tile whose value stays is the same view value from one summary to the next.
View metric(const MetricTile& tile, bool expanded) {
    // The layout is part of the key because the padding and the maximum height depend on it.
    thread_local RecentViews<std::pair<MetricTile, bool>, MetricHash, 32> recent;
    return recent.get({tile, expanded},
                      [](const auto& k) { return makeMetric(k.first, k.second); });
}

}  // namespace

QString spokenSummary(std::int64_t percent, const std::string& status, const MetricTile& time) {
    QStringList clauses{QStringLiteral("Заряд ") + qs(chargeText(percent))};
    // "Подключён к сети · не заряжается" is two clauses.
    for (const QString& clause : qs(status).split(QStringLiteral(" · "), Qt::SkipEmptyParts))
        clauses << lowerFirst(clause);
    // With 80 percent, the status "Подключён к сети · не заряжается" and a dash for the time, this
    // adds nothing and the phrase is "Заряд 80%, подключён к сети, не заряжается".
    if (timeWorthSaying(time))
        clauses << lowerFirst(qs(time.title)) + QLatin1Char(' ') + qs(time.value);
    return clauses.join(QStringLiteral(", "));
}

QString spokenSummary(const SummaryContent& content) {
    // Relies on metricTiles() putting the time first; another order would put the wrong figure in
    // the phrase.
    return spokenSummary(content.percent, content.status, content.tiles[0]);
}

View summaryView(const SummaryContent& c, bool expanded) {
    Views tiles;
    for (const MetricTile& tile : c.tiles) tiles.push_back(metric(tile, expanded));
    // The charge and the state read as the panel's phrase, the time included.
    const QString spoken = spokenSummary(c);
    Views children;
    if (expanded) {
        Views cells{vstack(HAlign::leading, 1, {charge(c.charge), statusLine(c.status)})
                        .accessibilityElement(spoken)};
        // The tiles are moved either here or into the compact grid below, never both, as the two
        // branches test the same flag.
        for (View& tile : tiles) cells.push_back(std::move(tile));
        children.push_back(grid({gridRow(std::move(cells))}, Alignment::center(), 8, std::nullopt)
                               .fixedSize(false, true));
    } else {
        children.push_back(hstack(VAlign::center, 12, {charge(c.charge), statusLine(c.status)})
                               .accessibilityElement(spoken));
    }
    children.push_back(bar(c.chargeBar));
    if (!expanded)
        children.push_back(lazyVGrid({GridItem::flexible(10), GridItem::flexible(10)},
                                     HAlign::center, 6, std::move(tiles)));
    return vstack(HAlign::leading, 8, std::move(children));
}

View summary(const BatteryModel& model, bool expanded) {
    using Key = std::pair<SummaryContent, bool>;
    // One slot per thread: drawing both layouts in turn rebuilds the whole each time, though the
    // tiles may still come from metric().
    thread_local std::optional<std::pair<Key, View>> last;
    return sameViewFor(last, Key{summaryContent(model), expanded},
                       [](const Key& k) { return summaryView(k.first, k.second); });
}

}  // namespace orvel::cards
