/*
 * Draws the apps card from content worked out beforehand: a placeholder line, or a grid of cells
 * with a caption under it. The overload taking a model goes through sameContentView, and the one
 * without arguments takes the model from the environment and calls the former.
 */
#include "cards/Cards.h"
#include "cards/Widgets.h"

namespace orvel::cards {

using namespace orvel::ui;

namespace {

View appCell(const AppCell& cell, bool wide) {
    const QString name = qs(cell.name);
    Views line{fillWidth(text(name).font(Font::system(14)).lineLimit(1)).help(name)};
    // A narrow layout puts the bar between name and figure; a wide one puts it below the line.
    if (!wide) line.push_back(bar(cell.bar).frame(65, std::nullopt));
    line.push_back(
        text(qs(cell.impactText)).font(Font::system(14, Weight::medium).monospacedDigit()));
    Views stack{hstack(VAlign::center, 5, std::move(line))};
    if (wide) stack.push_back(bar(cell.bar));
    return vstack(HAlign::leading, 3, std::move(stack))
        .accessibilityElement(name, qs(cell.impactText), {}, AccessibilityRole::listItem);
}

}  // namespace

View appsCardView(const AppsCardContent& c) {
    // With a placeholder set, the cells and the caption are not drawn.
    if (c.placeholder)
        return card(qs(c.heading.title), qs(c.heading.icon),
                    text(qs(*c.placeholder)).foreground(Color::secondary));
    std::vector<GridItem> columns(static_cast<std::size_t>(c.columns), GridItem::flexible(10));
    View grid =
        lazyVGrid(columns, HAlign::center, c.rowSpacing,
                  forEach(c.cells, [&](const AppCell& cell) { return appCell(cell, c.wide); }))
            .accessibilityContainer(qs(c.heading.title), AccessibilityRole::list);
    View caption =
        fillWidth(text(qs(c.caption)).font(Font::system(12)).foreground(Color::secondary));
    return card(qs(c.heading.title), qs(c.heading.icon),
                vstack(HAlign::center, 4, {grid, caption}));
}

View appsCard(const BatteryModel& m) {
    return sameContentView<&appsCardContent, &appsCardView>(m);
}

View appsCard() {
    return withModel([](const BatteryModel& m) { return appsCard(m); });
}

}  // namespace orvel::cards
