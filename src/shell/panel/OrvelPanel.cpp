#include "shell/panel/OrvelPanel.h"

#include <QCoreApplication>

#include <algorithm>
#include <memory>
#include <optional>
#include <utility>

#include "cards/Cards.h"
#include "cards/SummaryView.h"
#include "cards/Widgets.h"
#include "shell/panel/ChartRangeSwitch.h"
#include "shell/panel/ExpandButton.h"
#include "shell/panel/FittedDashboard.h"
#include "shell/panel/PowerSettingsLink.h"
#include "shell/panel/ThemeSwitch.h"

namespace orvel {

using namespace orvel::ui;
using cards::qs;

bool isWideLayout(double width, double height) {
    return width >= 970 || (width >= 740 && width > height * 1.08);
}

PanelGeometry panelGeometry(QSizeF window, bool expanded) {
    const QSizeF base = expanded ? window : compactPanelSize;
    double scale = 1;
    if (base.width() > 0) scale = std::min(scale, window.width() / base.width());
    if (base.height() > 0) scale = std::min(scale, window.height() / base.height());
    return {base, std::max(scale, 0.0)};
}

double dashboardMinimumWidth(bool wide) {
    return wide ? 1060 : 680;
}

QString spokenSummary(const BatteryModel& model) {
    if (!model.available.get()) return noDataNotice;
    return cards::spokenSummary(cards::summaryContent(model));
}

namespace {

constexpr qreal deviceLineHeight = 16;

// The devices' batteries in one short line, each item read as its own phrase; the same view
// value while they show the same.
View deviceLine(const BatteryModel& model) {
    thread_local std::optional<std::pair<std::vector<cards::DeviceLineItem>, View>> last;
    return cards::sameViewFor(last, cards::deviceLine(model), [](const auto& items) {
        Views cells;
        for (const auto& item : items) {
            Views parts{text(qs(item.text)).foreground(cards::color(item.color))};
            if (item.charging)
                parts.push_back(image(QStringLiteral("bolt.fill")).foreground(Color::green));
            cells.push_back(hstack(VAlign::firstTextBaseline, 1, std::move(parts))
                                .accessibilityElement(qs(item.spoken)));
        }
        // As tall as the chart gives up for it with the column's spacing: what is below
        // stays in place.
        return cards::fillWidth(hstack(VAlign::firstTextBaseline, 12, std::move(cells))
                                    .font(Font::system(12, Weight::medium))
                                    .lineLimit(1))
            .frame(std::nullopt, deviceLineHeight);
    });
}

View header(bool expanded, const std::shared_ptr<const PanelActions>& actions) {
    using Key = std::pair<bool, std::shared_ptr<const PanelActions>>;
    thread_local std::optional<std::pair<Key, View>> last;
    return cards::sameViewFor(last, Key{expanded, actions}, [](const Key& k) {
        const auto& [expanded, actions] = k;
        Views items{label(QStringLiteral("Orvel"), QStringLiteral("battery.75percent"))
                        .font(Font::system(16, Weight::semibold)),
                    spacer()};
        // Pressed, it gives way to "Все показатели", which takes the focus, and the other
        // way round.
        if (expanded)
            items.push_back(button(label(QStringLiteral("Свернуть"),
                                         QStringLiteral("arrow.down.right.and.arrow.up.left")),
                                   actions->expand, ButtonStyle::bordered)
                                .defaultFocus());
        items.push_back(
            button(image(QStringLiteral("xmark.circle.fill")).foreground(Color::secondary),
                   actions->close, ButtonStyle::plain)
                .accessibilityLabel(QStringLiteral("Закрыть")));
        return hstack(VAlign::center, std::nullopt, std::move(items));
    });
}

View footer(PanelState& state, bool expanded) {
    using Key = std::pair<PanelState*, bool>;
    thread_local std::optional<std::pair<Key, View>> last;
    return cards::sameViewFor(last, Key{&state, expanded}, [](const Key& k) {
        Views items{text(QStringLiteral("Тема")).font(Font::caption()).foreground(Color::secondary),
                    themeSwitch(*k.first).fixedSize(), spacer()};
        if (k.second)
            items.push_back(button(
                QStringLiteral("Выйти"), [] { QCoreApplication::quit(); },
                ButtonStyle::borderless));
        return hstack(VAlign::center, std::nullopt, std::move(items));
    });
}

// The card views of a layout, by kind. Made once for every candidate scale of a dashboard:
// each card then reads the model once a pass, whatever number of scales are tried. With a
// model, the cards as it reads them now; without, cards that read it at layout.
using CardViews = std::array<View, cards::cardCount>;

CardViews dashboardCards(cards::DashboardLayout layout, const BatteryModel* model = nullptr) {
    CardViews views;
    const View rangeSwitch = chartRangeSwitch();
    for (const auto& row : cards::dashboardRows(layout))
        for (cards::CardKind kind : row) {
            const int span = cards::cardEntry(kind).place(layout).columns;
            const cards::CardSlot slot{span, rangeSwitch, openPowerSettings};
            View cell = model ? cards::cardView(kind, slot, *model) : cards::cardView(kind, slot);
            if (span > 1) cell = cell.gridCellColumns(span);
            views[static_cast<std::size_t>(kind)] = std::move(cell);
        }
    return views;
}

// The cards of a layout in a grid of equal columns: the first row's cards set the columns' width.
View dashboardGrid(cards::DashboardLayout layout, qreal w, Alignment alignment,
                   const CardViews& views) {
    const int columns = cards::dashboardColumns(layout);
    const qreal c = (w - 10 * (columns - 1)) / columns;
    Views rows;
    const auto kinds = cards::dashboardRows(layout);
    for (std::size_t r = 0; r < kinds.size(); ++r) {
        Views cells;
        for (cards::CardKind kind : kinds[r]) {
            View cell = views[static_cast<std::size_t>(kind)];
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

// The expanded dashboard of the cards as `model` reads them now. The same view value while
// every card is: its layout from the last pass then still serves.
View dashboard(const BatteryModel& model, cards::DashboardLayout layout, Alignment alignment,
               double minimumWidth) {
    const CardViews views = dashboardCards(layout, &model);
    std::array<const Node*, cards::cardCount> nodes{};
    for (std::size_t i = 0; i < views.size(); ++i) nodes[i] = views[i].node();
    using Key = std::pair<cards::DashboardLayout, std::array<const Node*, cards::cardCount>>;
    // The view remembered holds the cards, so no address in its key is reused meanwhile.
    thread_local std::optional<std::pair<Key, View>> last;
    return cards::sameViewFor(last, Key{layout, nodes}, [&](const Key&) {
        return fittedDashboard(minimumWidth, [layout, alignment, views](qreal w) {
            return dashboardGrid(layout, w, alignment, views);
        });
    });
}

View mainColumn(PanelState& state, const BatteryModel& model, bool expanded, bool wide,
                const std::shared_ptr<const PanelActions>& actions) {
    thread_local const View notice = label(noDataNotice, QStringLiteral("battery.0percent"));
    thread_local const View rule = divider();
    Views column{header(expanded, actions)};
    if (model.available.get()) {
        column.push_back(cards::summary(model, expanded));
        // The compact panel keeps its size: the line of devices takes its room from the chart.
        const bool devices = !expanded && !model.deviceBatteries->peripherals.empty();
        if (devices) column.push_back(deviceLine(model));
        if (expanded)
            column.push_back(dashboard(model, dashboardLayout(wide), Alignment::topLeading(),
                                       dashboardMinimumWidth(wide)));
        else
            column.push_back(cards::powerChartCard(devices ? 44 - deviceLineHeight - 6 : 44, false)
                                 .fixedSize(false, true));
    } else {
        column.push_back(notice);
        // A computer without a battery of its own may still have a mouse with one.
        if (!model.deviceBatteries->peripherals.empty()) column.push_back(deviceLine(model));
        if (expanded)
            column.push_back(dashboard(model, cards::DashboardLayout::withoutReading,
                                       Alignment::center(), dashboardMinimumWidth(false)));
    }
    if (!expanded) {
        column.push_back(spacer(0));
        FlexFrame fill;
        fill.maxWidth = kInfinity;
        column.push_back(
            expandButton(actions->expand).defaultFocus().frame(fill).frame(std::nullopt, 40));
    }
    column.push_back(rule);
    column.push_back(footer(state, expanded));
    // The same column while every part is; the view remembered holds the parts, so no address
    // in the key is reused meanwhile.
    std::vector<const Node*> parts;
    for (const View& v : column) parts.push_back(v.node());
    using Key = std::pair<bool, std::vector<const Node*>>;
    thread_local std::optional<std::pair<Key, View>> last;
    return cards::sameViewFor(last, Key{expanded, std::move(parts)}, [&](const Key&) {
        return vstack(HAlign::leading, expanded ? 9 : 6, std::move(column));
    });
}

// The column laid out at the panel's base size and drawn scaled to the window.
View panelBody(PanelState& state, const BatteryModel& model, bool expanded, QSizeF size,
               const std::shared_ptr<const PanelActions>& actions) {
    const View column =
        mainColumn(state, model, expanded, isWideLayout(size.width(), size.height()), actions);
    using Key = std::tuple<const Node*, bool, qreal, qreal>;
    thread_local std::optional<std::pair<Key, View>> last;
    return cards::sameViewFor(
        last, Key{column.node(), expanded, size.width(), size.height()}, [&](const Key&) {
            const PanelGeometry g = panelGeometry(size, expanded);
            const QSizeF base = g.base;
            FlexFrame fill;
            fill.maxWidth = kInfinity;
            fill.maxHeight = kInfinity;
            fill.alignment = Alignment::top();
            return column.padding(14)
                .frame(base.width(), base.height(), Alignment::topLeading())
                .scaleEffect(g.scale, UnitPoint::topLeading())
                .frame(base.width() * g.scale, base.height() * g.scale, Alignment::topLeading())
                .frame(fill);
        });
}

}  // namespace

View panelDashboard(bool wide, qreal w) {
    return dashboardGrid(dashboardLayout(wide), w, Alignment::topLeading(),
                         dashboardCards(dashboardLayout(wide)));
}

View noDataGrid(qreal w) {
    return dashboardGrid(cards::DashboardLayout::withoutReading, w, Alignment::center(),
                         dashboardCards(cards::DashboardLayout::withoutReading));
}

View orvelPanel(PanelState& state, std::shared_ptr<const PanelActions> actions) {
    PanelState* s = &state;
    const bool expanded = state.expanded.get();
    const std::optional<orvel::ColorScheme> chosen = scheme(state.theme.get());
    View root =
        geometryReader([s, expanded, actions](QSizeF size) {
            return environmentReader([s, expanded, actions, size](const Environment& env) {
                const auto model = env.object<BatteryModel>();
                return model ? panelBody(*s, *model, expanded, size, actions) : emptyView();
            });
        })
            .background(Color::windowBackground)
            .clipShape(roundedRectangle(13, CornerStyle::continuous))
            // A boundary of its own: a light panel on a light desktop still has an edge.
            .overlay(roundedRectangle(13, CornerStyle::continuous)
                         .strokeBorder(Color::primary.opacity(0.13), StrokeStyle{1, {}, 0}));
    if (chosen)
        root = root.colorScheme(*chosen == orvel::ColorScheme::dark ? ui::ColorScheme::dark
                                                                    : ui::ColorScheme::light);
    return root;
}

View orvelPanel(PanelState& state, std::function<void()> expand, std::function<void()> close) {
    return orvelPanel(state, std::make_shared<const PanelActions>(
                                 PanelActions{std::move(expand), std::move(close)}));
}

}  // namespace orvel
