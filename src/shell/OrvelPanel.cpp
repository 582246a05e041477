/*
 * Builds the panel's views from the model: a header, the charge with four tiles, the cards or a
 * small chart, and a footer. orvelPanel reads the panel state, then takes the size from the
 * geometry reader and the model from the environment, and picks the layout and scale from them.
 * The whole content is laid out at a base size and shrunk when the window is smaller, but not
 * enlarged. The cards are made before the dashboard's width is settled, so trying several widths
 * reuses the same views.
 */
#include "shell/OrvelPanel.h"

#include <QCoreApplication>

#include <algorithm>
#include <memory>
#include <optional>
#include <utility>

#include "cards/Cards.h"
#include "cards/Widgets.h"
#include "model/Fmt.h"
#include "shell/ChartRangeSwitch.h"
#include "shell/ExpandButton.h"
#include "shell/FittedDashboard.h"
#include "shell/PowerSettingsLink.h"
#include "shell/ThemeSwitch.h"

namespace orvel {

using namespace orvel::ui;
using cards::qs;

// From 970 up the height does not matter, and below 740 the layout is narrow. In between the
// window must be clearly wider than tall: 800 × 700 is wide, since 800 > 756, but 800 × 760 is
// not, since 800 < 820.8.
bool isWideLayout(double width, double height) {
    return width >= 970 || (width >= 740 && width > height * 1.08);
}

// When expanded the base is the window itself, so the scale is 1. When compact the tighter side
// decides: a window of half the base width and full height gives 0.5, and a larger window stays at
// 1.
PanelGeometry panelGeometry(QSizeF window, bool expanded) {
    const QSizeF base = expanded ? window : compactPanelSize;
    double scale = 1;
    // An expanded window may have no size yet, so a zero side is skipped rather than divided by.
    if (base.width() > 0) scale = std::min(scale, window.width() / base.width());
    if (base.height() > 0) scale = std::min(scale, window.height() / base.height());
    // A negative window side would give a negative ratio; this makes it 0.
    return {base, std::max(scale, 0.0)};
}

double dashboardMinimumWidth(bool wide) {
    return wide ? 1060 : 680;
}

// The first two tiles depend on whether the machine runs on battery, the last two on what the
// reading holds.
std::array<MetricTile, 4> metricTiles(const BatteryModel& model) {
    const BatterySnapshot snap = model.snap.get();
    const bool onBattery = model.onBattery();
    std::array<MetricTile, 4> tiles;

    if (onBattery) {
        // The estimate from power is the fallback: a time in the reading itself replaces it. That
        // time is in minutes and Fmt::duration is given seconds, so 90 becomes 5400.
        std::optional<double> seconds = model.remainingByPower();
        if (snap.timeToEmpty) seconds = double(*snap.timeToEmpty) * 60;
        tiles[0] = {"Осталось", Fmt::duration(seconds)};
        tiles[1] = {"Расход сейчас", Fmt::watts(snap.batteryPower)};
    } else {
        // The dash remains when the battery is neither full nor charging, as with a plugged-in
        // machine that holds its charge. Full is tested first, so it wins if both flags are set.
        std::string value = "—";
        if (snap.fullyCharged)
            value = "Заряжен";
        else if (snap.isCharging)
            value = Fmt::minutes(snap.timeToFull);
        tiles[0] = {"До полной зарядки", value};
        tiles[1] = {"Потребление системы", snap.systemLoad ? Fmt::watts(*snap.systemLoad) : "—"};
    }
    tiles[2] = {"Здоровье батареи",
                snap.designCapacity <= 0 ? "—" : Fmt::num(snap.healthPercent()) + "%"};
    // One tile serves two figures: the cycle count appears only when there is no temperature.
    if (snap.temperature)
        tiles[3] = {"Температура", Fmt::num(*snap.temperature) + " °C"};
    else
        tiles[3] = {"Циклы зарядки", snap.cycleCount ? std::to_string(*snap.cycleCount) : "—"};
    return tiles;
}

QString chargeText(std::int64_t percent) {
    // The cast matches %lld on platforms where int64_t is a long, and %% prints the sign itself:
    // 80 gives "80%".
    return QString::asprintf("%lld%%", static_cast<long long>(percent));
}

namespace {

View charge(std::int64_t percent) {
    return text(chargeText(percent))
        .font(Font::system(34, Weight::semibold).monospacedDigit())
        .fixedSize();
}

View statusLine(const BatteryModel& model) {
    return text(qs(model.statusText())).font(Font::subheadline()).foreground(Color::secondary);
}

View metric(const MetricTile& tile, bool expanded) {
    // Tiles stretch sideways in both modes, but in height only when expanded, where they share one
    // grid row with the charge and should match its height.
    FlexFrame fill;
    fill.maxWidth = kInfinity;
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

Views metrics(const BatteryModel& model, bool expanded) {
    Views out;
    for (const MetricTile& tile : metricTiles(model)) out.push_back(metric(tile, expanded));
    return out;
}

View summary(const BatteryModel& model, bool expanded) {
    const std::int64_t p = model.snap.get().percent;
    Views children;
    if (expanded) {
        // Expanded, the charge with its status and the four tiles make five cells of a single row.
        // Compact, the tiles go below the bar in two columns, so two rows.
        Views cells{vstack(HAlign::leading, 1, {charge(p), statusLine(model)})};
        for (View& tile : metrics(model, true)) cells.push_back(std::move(tile));
        children.push_back(grid({gridRow(std::move(cells))}, Alignment::center(), 8, std::nullopt)
                               .fixedSize(false, true));
    } else {
        children.push_back(hstack(VAlign::center, 12, {charge(p), statusLine(model)}));
    }
    // Converted before dividing: 40 gives 0.4, where whole-number division would give 0 for
    // everything under 100.
    children.push_back(cards::bar(double(p) / 100, cards::color(cards::levelColor(p)), 5));
    if (!expanded)
        children.push_back(lazyVGrid({GridItem::flexible(10), GridItem::flexible(10)},
                                     HAlign::center, 6, metrics(model, false)));
    return vstack(HAlign::leading, 8, std::move(children));
}

View header(bool expanded, const std::function<void()>& expand,
            const std::function<void()>& close) {
    Views items{label(QStringLiteral("Orvel"), QStringLiteral("battery.75percent"))
                    .font(Font::system(16, Weight::semibold)),
                spacer()};
    // This button and the compact panel's expand button call the same function, so the caller's
    // function has to work in both directions.
    if (expanded)
        items.push_back(button(
            label(QStringLiteral("Свернуть"), QStringLiteral("arrow.down.right.and.arrow.up.left")),
            expand, ButtonStyle::bordered));
    items.push_back(button(image(QStringLiteral("xmark.circle.fill")).foreground(Color::secondary),
                           close, ButtonStyle::plain)
                        .accessibilityLabel(QStringLiteral("Закрыть")));
    return hstack(VAlign::center, std::nullopt, std::move(items));
}

View footer(PanelState& state, bool expanded) {
    Views items{text(QStringLiteral("Тема")).font(Font::caption()).foreground(Color::secondary),
                themeSwitch(state).fixedSize(), spacer()};
    if (expanded)
        items.push_back(button(
            QStringLiteral("Выйти"), [] { QCoreApplication::quit(); }, ButtonStyle::borderless));
    return hstack(VAlign::center, std::nullopt, std::move(items));
}

// The card views of a layout, by kind. Made once for every candidate scale of a dashboard:
// each card then reads the model once a pass, whatever number of scales are tried.
using CardViews = std::array<View, cards::cardCount>;

// The array is indexed by card kind, so kinds the layout does not use keep an empty default view.
// Column spans also come from this layout, so the result must go to dashboardGrid with the same
// one.
CardViews dashboardCards(cards::DashboardLayout layout) {
    CardViews views;
    const View rangeSwitch = chartRangeSwitch();
    for (const auto& row : cards::dashboardRows(layout))
        for (cards::CardKind kind : row) {
            const int span = cards::cardEntry(kind).place(layout).columns;
            View cell = cards::cardView(kind, {span, rangeSwitch, openPowerSettings});
            if (span > 1) cell = cell.gridCellColumns(span);
            views[static_cast<std::size_t>(kind)] = std::move(cell);
        }
    return views;
}

// The cards of a layout in a grid of equal columns: the first row's cards set the columns' width.
View dashboardGrid(cards::DashboardLayout layout, qreal w, Alignment alignment,
                   const CardViews& views) {
    const int columns = cards::dashboardColumns(layout);
    // The gaps of 10 are taken off before dividing: with w = 1060 and 4 columns, (1060 - 30) / 4 =
    // 257.5.
    const qreal c = (w - 10 * (columns - 1)) / columns;
    Views rows;
    const auto kinds = cards::dashboardRows(layout);
    for (std::size_t r = 0; r < kinds.size(); ++r) {
        Views cells;
        for (cards::CardKind kind : kinds[r]) {
            // A copy, because the same views are used again for the next width tried.
            View cell = views[static_cast<std::size_t>(kind)];
            // Later rows take their widths from these columns. A card spanning several columns in
            // the first row would be framed to the width of one.
            if (r == 0) cell = cell.frame(c, std::nullopt);
            cells.push_back(std::move(cell));
        }
        rows.push_back(gridRow(std::move(cells)));
    }
    return grid(std::move(rows), alignment, 10, 10);
}

cards::DashboardLayout dashboardLayout(bool wide) {
    return wide ? cards::DashboardLayout::wide : cards::DashboardLayout::narrow;
}

View mainColumn(PanelState& state, const BatteryModel& model, bool expanded, bool wide,
                const std::function<void()>& expand, const std::function<void()>& close) {
    Views column{header(expanded, expand, close)};
    if (model.available.get()) {
        column.push_back(summary(model, expanded));
        // The function handed over holds its layout and views by value, since it is called with a
        // width after this function's locals may be gone.
        if (expanded)
            column.push_back(fittedDashboard(
                dashboardMinimumWidth(wide),
                [layout = dashboardLayout(wide), views = dashboardCards(dashboardLayout(wide))](
                    qreal w) { return dashboardGrid(layout, w, Alignment::topLeading(), views); }));
        else
            column.push_back(cards::powerChartCard(44, false).fixedSize(false, true));
    } else {
        column.push_back(label(noDataNotice, QStringLiteral("battery.0percent")));
        // There is one layout without a reading, so the narrow minimum width is used whatever the
        // window's shape.
        if (expanded)
            column.push_back(fittedDashboard(
                dashboardMinimumWidth(false),
                [views = dashboardCards(cards::DashboardLayout::withoutReading)](qreal w) {
                    return dashboardGrid(cards::DashboardLayout::withoutReading, w,
                                         Alignment::center(), views);
                }));
    }
    if (!expanded) {
        // Takes up the spare height, which keeps the expand button and the footer at the bottom of
        // the compact panel.
        column.push_back(spacer(0));
        FlexFrame fill;
        fill.maxWidth = kInfinity;
        column.push_back(expandButton(expand).frame(fill).frame(std::nullopt, 40));
    }
    column.push_back(divider());
    column.push_back(footer(state, expanded));
    return vstack(HAlign::leading, expanded ? 9 : 6, std::move(column));
}

}  // namespace

// Makes its cards anew on each call, for a single known width; mainColumn keeps them across widths
// instead.
View panelDashboard(bool wide, qreal w) {
    return dashboardGrid(dashboardLayout(wide), w, Alignment::topLeading(),
                         dashboardCards(dashboardLayout(wide)));
}

View noDataGrid(qreal w) {
    return dashboardGrid(cards::DashboardLayout::withoutReading, w, Alignment::center(),
                         dashboardCards(cards::DashboardLayout::withoutReading));
}

View orvelPanel(PanelState& state, std::function<void()> expand, std::function<void()> close) {
    // Only the pointer goes into the closures, so the state must outlive the returned view.
    PanelState* s = &state;
    // Copied into the closures below, like the theme's scheme into the root, so a change of either
    // takes effect when this function runs again.
    const bool expanded = state.expanded.get();
    // Qualified because the using directive brings in ui::ColorScheme too, and the bare name would
    // be ambiguous.
    const std::optional<orvel::ColorScheme> chosen = scheme(state.theme.get());
    // Shared, so that the callbacks outlive this call and each pass of the geometry reader copies
    // a pointer rather than two functions.
    auto actions = std::make_shared<std::pair<std::function<void()>, std::function<void()>>>(
        std::move(expand), std::move(close));

    View root =
        geometryReader([s, expanded, actions](QSizeF size) {
            return environmentReader([s, expanded, actions, size](const Environment& env) {
                const auto model = env.object<BatteryModel>();
                // Without a model the content is empty, but the background and the border are
                // still drawn.
                if (!model) return emptyView();
                const bool wide = isWideLayout(size.width(), size.height());
                const PanelGeometry g = panelGeometry(size, expanded);
                const QSizeF base = g.base;
                FlexFrame fill;
                fill.maxWidth = kInfinity;
                fill.maxHeight = kInfinity;
                fill.alignment = Alignment::top();
                // The order matters: the content is laid out at the base size, drawn smaller from
                // its top left corner, and then framed at the scaled size, so that the last frame
                // places what is really seen. At scale 0.5 a 394 × 406 panel takes up 197 × 203.
                return mainColumn(*s, *model, expanded, wide, actions->first, actions->second)
                    .padding(14)
                    .frame(base.width(), base.height(), Alignment::topLeading())
                    .scaleEffect(g.scale, UnitPoint::topLeading())
                    .frame(base.width() * g.scale, base.height() * g.scale, Alignment::topLeading())
                    .frame(fill);
            });
        })
            .background(Color::windowBackground)
            .clipShape(roundedRectangle(13, CornerStyle::continuous))
            // A boundary of its own: a light panel on a light desktop still has an edge.
            .overlay(roundedRectangle(13, CornerStyle::continuous)
                         .strokeBorder(Color::primary.opacity(0.13), StrokeStyle{1, {}, 0}));
    // With no scheme chosen the root is left as it is and follows its surroundings.
    if (chosen)
        root = root.colorScheme(*chosen == orvel::ColorScheme::dark ? ui::ColorScheme::dark
                                                                    : ui::ColorScheme::light);
    return root;
}

}  // namespace orvel
