/*
 * Draws the power source card: its fixed rows, then what keeps the machine awake, then a section
 * of device batteries. The model is first reduced to a content value and the view is built from
 * that value alone, so the last card can be handed back while the content compares equal.
 */
#include "cards/Cards.h"
#include "cards/Widgets.h"

namespace orvel::cards {

using namespace orvel::ui;

namespace {

// What keeps the machine awake: the full list wraps rather than being cut.
View preventersList(const QString& heading, const QString& list) {
    return fillWidth(vstack(HAlign::leading, 6,
                            {text(heading).font(Font::system(13)),
                             text(list).font(Font::caption()).foreground(Color::secondary)}))
        .accessibilityElement(heading, list);
}

// A device's battery, read as one phrase: "Мышь MX Master 3, заряд 45%, заряжается".
View deviceRow(const DeviceRowContent& d) {
    return row(d.row).accessibilityElement(qs(d.spoken));
}

}  // namespace

View powerSourceCardView(const PowerSourceCardContent& c) {
    Views stack;
    for (const auto& r : c.rows) stack.push_back(row(r));
    stack.push_back(divider());
    // The row and the list are tested separately: if the content sets both, both are drawn, the
    // row first.
    if (c.nobodyRow) stack.push_back(row(*c.nobodyRow));
    if (c.preventersText)
        stack.push_back(preventersList(qs(c.preventersHeading), qs(*c.preventersText)));
    // Without devices neither the divider nor the heading is added, so no empty section is left at
    // the end.
    if (!c.devices.empty()) {
        stack.push_back(divider());
        stack.push_back(fillWidth(text(qs(c.devicesHeading))
                                      .font(Font::system(13, Weight::medium))
                                      .foreground(Color::secondary)
                                      .accessibilityHeading()));
        for (const auto& d : c.devices) stack.push_back(deviceRow(d));
    }
    return card(qs(c.heading.title), qs(c.heading.icon),
                vstack(HAlign::center, 5, std::move(stack)));
}

View powerSourceCard(const BatteryModel& m) {
    return sameContentView<&powerSourceCardContent, &powerSourceCardView>(m);
}

View powerSourceCard() {
    return withModel([](const BatteryModel& m) { return powerSourceCard(m); });
}

}  // namespace orvel::cards
