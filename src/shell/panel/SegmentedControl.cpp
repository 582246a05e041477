/*
 * Shows a row of text buttons as one exclusive choice, styled by a generated style sheet. Each
 * button's group id is its label's position, and selection and lookup use that index. A click
 * travels from the group to segmentPicked, while a selection made in code stays silent.
 * applyScheme rebuilds the sheet and font and keeps the scale, which unscaledSize later divides
 * by.
 */
#include "shell/panel/SegmentedControl.h"

#include <QFont>
#include <QHBoxLayout>
#include <QToolButton>

#include <algorithm>
#include <cmath>

#include "shell/ShellAccessibility.h"

namespace orvel {

namespace {

struct SegmentedStyle {
    QString sheet;
    QFont font;
};

// The track, the selected segment and the text for the widget named `name`, at a scale.
SegmentedStyle segmentedStyle(const QString& name, ui::ColorScheme scheme, qreal scale,
                              const SegmentSize& size) {
    const bool dark = scheme == ui::ColorScheme::dark;
    const QString track =
        dark ? QStringLiteral("rgba(255,255,255,26)") : QStringLiteral("rgba(0,0,0,18)");
    const QString border =
        dark ? QStringLiteral("rgba(255,255,255,30)") : QStringLiteral("rgba(0,0,0,28)");
    const QString selected =
        dark ? QStringLiteral("rgb(108,108,108)") : QStringLiteral("rgb(255,255,255)");
    const QString textColor =
        dark ? QStringLiteral("rgb(235,235,235)") : QStringLiteral("rgb(30,30,30)");
    // A radius of 5 at scale 1.5 becomes "7.50". The border is written as a fixed 1px and does not
    // scale.
    auto px = [scale](double v) { return QString::number(v * scale, 'f', 2); };
    SegmentedStyle style;
    // One arg call fills %1 to %9 in the order of its arguments. The name, %9, limits every rule
    // to this widget and its buttons, so it must be usable as a style sheet id.
    style.sheet = QStringLiteral(
                      "#%9 { background-color: %1; border: 1px solid %2; border-radius: %3px; }"
                      "#%9 QToolButton { background: transparent; color: %4; border: none; "
                      "border-radius: %5px; padding: %6px %7px; margin: 0px; }"
                      "#%9 QToolButton:checked { background-color: %8; }")
                      .arg(track, border, px(5), textColor, px(4), px(size.verticalPadding),
                           px(size.horizontalPadding), selected, name);
    style.font = QFont(QStringLiteral("Inter"));
    style.font.setWeight(QFont::Medium);
    // A size of 11 at scale 1.25 is 13.75 and rounds to 14. QFont does not accept a pixel size of
    // 0, hence the minimum of 1.
    style.font.setPixelSize(std::max(1, int(std::lround(size.fontSize * scale))));
    return style;
}

}  // namespace

SegmentedControl::SegmentedControl(const QString& name, const QString& accessibleName,
                                   const QStringList& labels, SegmentSize size, QWidget* parent)
    : QWidget(parent), group_(this), size_(size) {
    readAsRadioGroup(this);  // before anything asks for its accessible interface
    // Must come before applyScheme below, which writes the object name into the sheet's selectors.
    setObjectName(name);
    setAccessibleName(accessibleName);
    // Without this a QWidget subclass does not paint the background and border its style sheet
    // gives it.
    setAttribute(Qt::WA_StyledBackground);
    auto* layout = new QHBoxLayout(this);
    // One pixel on each side keeps the buttons off the track's border.
    layout->setContentsMargins(1, 1, 1, 1);
    layout->setSpacing(0);
    group_.setExclusive(true);
    int id = 0;
    for (const QString& label : labels) {
        auto* button = new QToolButton(this);
        button->setText(label);
        button->setAccessibleName(label);
        button->setCheckable(true);
        button->setAutoRaise(false);
        button->setToolButtonStyle(Qt::ToolButtonTextOnly);
        button->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        group_.addButton(button, id++);
        layout->addWidget(button);
    }
    // Only clicks reach the action: selecting in code emits no click.
    connect(&group_, &QButtonGroup::idClicked, this, [this](int) { emit segmentPicked(); });
    applyScheme(ui::ColorScheme::dark);
}

int SegmentedControl::selectedSegment() const {
    // Gives -1 while no segment is checked, as after construction.
    return group_.checkedId();
}

void SegmentedControl::setSelectedSegment(int index) {
    // An index without a button changes nothing. Blocking silences only the group: the buttons
    // still emit their own toggled signals, and the exclusive group still unchecks the previous
    // one.
    if (QAbstractButton* b = group_.button(index)) {
        if (b->isChecked()) return;
        const QSignalBlocker block(&group_);
        b->setChecked(true);
    }
}

int SegmentedControl::segmentCount() const {
    return int(group_.buttons().size());
}

QAbstractButton* SegmentedControl::segment(int index) const {
    return group_.button(index);
}

void SegmentedControl::applyScheme(ui::ColorScheme scheme, qreal scale) {
    // A zero or negative scale counts as 1, which also keeps the division in unscaledSize valid.
    scale = scale > 0 ? scale : 1;
    scale_ = scale;
    const SegmentedStyle style = segmentedStyle(objectName(), scheme, scale, size_);
    // Setting a style sheet restyles the widget and its children, so an unchanged one is skipped.
    if (style.sheet != sheet_) {
        sheet_ = style.sheet;
        setStyleSheet(style.sheet);
    }
    // The sheet names no font, so each button is given it here.
    for (QAbstractButton* b : group_.buttons())
        if (b->font() != style.font) b->setFont(style.font);
}

QSizeF SegmentedControl::unscaledSize() {
    // Applies the style sheet first, so the hint includes its padding. A hint of 180 × 36 at scale
    // 1.5 gives 120 × 24; the fixed border and the rounded font size can make the result differ
    // slightly between scales.
    ensurePolished();
    return QSizeF(sizeHint()) / scale_;
}

}  // namespace orvel
