/*
 * Builds the style sheet and font of a segmented control from a colour scheme, a scale and base
 * sizes, scoped by object name so the rules reach only that widget and its tool buttons.
 */
#include "shell/SegmentedStyle.h"

#include <algorithm>
#include <cmath>

namespace orvel {

SegmentedStyle segmentedStyle(const QString& objectName, ui::ColorScheme scheme, qreal scale,
                              double verticalPadding, double horizontalPadding, int fontSize) {
    const bool dark = scheme == ui::ColorScheme::dark;
    const QString track =
        dark ? QStringLiteral("rgba(255,255,255,26)") : QStringLiteral("rgba(0,0,0,18)");
    const QString border =
        dark ? QStringLiteral("rgba(255,255,255,30)") : QStringLiteral("rgba(0,0,0,28)");
    const QString selected =
        dark ? QStringLiteral("rgb(108,108,108)") : QStringLiteral("rgb(255,255,255)");
    const QString textColor =
        dark ? QStringLiteral("rgb(235,235,235)") : QStringLiteral("rgb(30,30,30)");
    // A length of 5 at scale 1.5 becomes "7.50"; the sheet adds the unit.
    auto px = [scale](double v) { return QString::number(v * scale, 'f', 2); };
    SegmentedStyle style;
    // The arguments fill %1 to %9 in order, so the object name, given last, lands in each
    // selector.
    style.sheet = QStringLiteral(
                      "#%9 { background-color: %1; border: 1px solid %2; border-radius: %3px; }"
                      "#%9 QToolButton { background: transparent; color: %4; border: none; "
                      "border-radius: %5px; padding: %6px %7px; margin: 0px; }"
                      "#%9 QToolButton:checked { background-color: %8; }")
                      .arg(track, border, px(5), textColor, px(4), px(verticalPadding),
                           px(horizontalPadding), selected, objectName);
    style.font = QFont(QStringLiteral("Inter"));
    style.font.setWeight(QFont::Medium);
    // A pixel size must be above zero, hence the floor of 1; 11 at 1.25 gives 14.
    style.font.setPixelSize(std::max(1, int(std::lround(fontSize * scale))));
    return style;
}

}  // namespace orvel
