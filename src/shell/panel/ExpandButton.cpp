/*
 * Describes a native push button to the view tree and keeps the widget in step with it. The make
 * step creates a control with no action or colours yet; the update step then hands it the action
 * and styles it for the current scheme and scale. Sizing depends on the proposal alone, not on the
 * widget.
 */
#include "shell/panel/ExpandButton.h"

#include <QFont>

#include <cmath>
#include <utility>

#include "ui/Native.h"

namespace orvel {

ExpandControl::ExpandControl(QWidget* parent) : QPushButton(expandTitle, parent) {
    setFlat(true);
    setAccessibleName(text());
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setCursor(Qt::PointingHandCursor);
    connect(this, &QPushButton::clicked, this, &ExpandControl::showDetails);
}

// Reads the action at click time, so an update can swap it without reconnecting; an empty one does
// nothing.
void ExpandControl::showDetails() {
    if (expand) expand();
}

ExpandColors expandColors(ui::ColorScheme scheme) {
    if (scheme == ui::ColorScheme::dark) return {Qt::black, QColor::fromRgbF(0.51f, 0.91f, 0.73f)};
    return {Qt::white, QColor::fromRgbF(0.09f, 0.37f, 0.27f)};
}

void updateExpandControl(ExpandControl& control, std::function<void()> action,
                         ui::ColorScheme scheme, qreal scale) {
    control.expand = std::move(action);
    const ExpandColors colors = expandColors(scheme);
    const QString sheet =
        QStringLiteral(
            "QPushButton { background-color: %1; color: %2; border: none; border-radius: %3px; "
            "padding: 0px; }"
            "QPushButton:pressed { background-color: %4; }")
            .arg(colors.fill.name(), colors.text.name(), QString::number(9 * scale, 'f', 2),
                 colors.fill.darker(112).name());
    // Setting a sheet makes Qt restyle the widget, so an unchanged one is skipped.
    if (control.styleSheet() != sheet) control.setStyleSheet(sheet);
    QFont font(QStringLiteral("Inter"));
    font.setWeight(QFont::DemiBold);
    // Whole pixels, at least 1, as Qt rejects sizes of zero or less: scale 1.5 gives 22.5, rounded
    // to 23.
    font.setPixelSize(std::max(1, int(std::lround(15 * scale))));
    if (control.font() != font) control.setFont(font);
    // The content tint: what the style draws the title and any icon in.
    QPalette palette = control.palette();
    palette.setColor(QPalette::ButtonText, colors.text);
    control.setPalette(palette);
}

QSizeF expandButtonSize(const ui::Proposal& proposal) {
    qreal width = 200;
    // An infinite or NaN width also falls back to 200; a finite one, even 0, passes through.
    if (proposal.width && std::isfinite(*proposal.width)) width = *proposal.width;
    return {width, 40};
}

ui::View expandButton(std::function<void()> action) {
    ui::NativeSpec config;
    config.identity = QStringLiteral("expand-button");
    config.make = [](QObject*) -> QWidget* { return new ExpandControl; };
    config.update = [action = std::move(action)](QWidget* w, const ui::NativeContext& c) {
        if (auto* control = qobject_cast<ExpandControl*>(w))
            updateExpandControl(*control, action, c.environment.colorScheme(), c.scale);
    };
    config.sizeThatFits = [](const ui::Proposal& p, QWidget*) { return expandButtonSize(p); };
    return ui::nativeView(std::move(config));
}

}  // namespace orvel
