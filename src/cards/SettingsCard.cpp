/*
 * Draws the settings as rows or as a grid of cells, with a link beneath them that calls the
 * function it is given. The content is read from the model together with the horizontal flag, and
 * the card is drawn from it. The finished card is remembered only when that function is a plain
 * function pointer.
 */
#include "cards/Cards.h"
#include "cards/Widgets.h"

namespace orvel::cards {

using namespace orvel::ui;

namespace {

View settingCell(const SettingCell& cell) {
    return vstack(HAlign::leading, 2,
                  {text(qs(cell.title)).font(Font::system(12)).foreground(Color::secondary),
                   text(qs(cell.value)).font(Font::system(14, Weight::semibold).monospacedDigit())})
        .accessibilityElement(qs(cell.title), qs(cell.value));
}

// One row per setting, or a grid of cells row by row.
Views settingsList(const SettingsCardContent& c) {
    if (!c.horizontal)
        return forEach(c.cells,
                       [](const SettingCell& cell) { return row(qs(cell.title), qs(cell.value)); });
    GridItem column = GridItem::flexible(10);
    column.alignment = HAlign::leading;
    // The grid comes back as a single view, so the link is stacked under it just as under the
    // rows. The column count is cast to an unsigned size and must not be negative.
    return {lazyVGrid(std::vector<GridItem>(static_cast<std::size_t>(c.columns), column),
                      HAlign::leading, 8, forEach(c.cells, settingCell))};
}

}  // namespace

View settingsCardView(const SettingsCardContent& c, std::function<void()> openSettings) {
    View link = fillWidth(button(qs(c.linkText), std::move(openSettings), ButtonStyle::link))
                    .padding(Edge::top, 4);
    Views stack = settingsList(c);
    stack.push_back(link);
    return card(qs(c.heading.title), qs(c.heading.icon),
                vstack(HAlign::center, 5, std::move(stack)));
}

View settingsCard(const BatteryModel& m, bool horizontal,
                  const std::function<void()>& openSettings) {
    // The same view value while the content and the link's function are: a plain function
    // can be told equal, anything else makes the card anew.
    using Open = void (*)();
    // Null for any other callable, a lambda without captures included, and for an empty function.
    const Open* plain = openSettings.target<Open>();
    if (!plain) return settingsCardView(settingsCardContent(m, horizontal), openSettings);
    using Key = std::pair<SettingsCardContent, Open>;
    // One slot per thread: cards with different keys drawn in turn displace each other.
    thread_local std::optional<std::pair<Key, View>> last;
    return sameViewFor(last, Key{settingsCardContent(m, horizontal), *plain},
                       [](const Key& k) { return settingsCardView(k.first, k.second); });
}

View settingsCard(bool horizontal, std::function<void()> openSettings) {
    return withModel([horizontal, openSettings = std::move(openSettings)](const BatteryModel& m) {
        return settingsCard(m, horizontal, openSettings);
    });
}

}  // namespace orvel::cards
