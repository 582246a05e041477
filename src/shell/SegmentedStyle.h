#pragma once

#include <QFont>
#include <QString>

#include "ui/Color.h"

namespace orvel {

// The look of a small system segmented control (the track, the selected segment and the
// text) for the widget named objectName, at a scale; the two switches differ only in size.
struct SegmentedStyle {
    QString sheet;
    QFont font;
};
SegmentedStyle segmentedStyle(const QString& objectName, ui::ColorScheme scheme, qreal scale,
                              double verticalPadding, double horizontalPadding, int fontSize);

}  // namespace orvel
