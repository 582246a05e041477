/*
 * Shows the chart ranges as a row of exclusive buttons and ties that row to the model through the
 * view tree. A click travels from the button group through segmentPicked to the coordinator, which
 * writes the chosen range to the model. In the other direction, each update of the native view
 * copies the model's range, colour scheme and scale back onto the buttons. Both directions rely on
 * a button's id being its index in allChartRanges.
 */
#include "shell/ChartRangeSwitch.h"

#include "shell/SegmentedStyle.h"

#include "shell/ShellAccessibility.h"

#include <QFont>
#include <QHBoxLayout>
#include <QToolButton>

#include <algorithm>
#include <cmath>

#include "ui/Native.h"

namespace orvel {

RangeSegments::RangeSegments(QWidget* parent) : QWidget(parent), group_(this) {
    readAsRadioGroup(this);  // before anything asks for its accessible interface
    setObjectName(QStringLiteral("rangeSwitch"));
    setAccessibleName(QStringLiteral("Период графика"));
    setAttribute(Qt::WA_StyledBackground);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(1, 1, 1, 1);
    layout->setSpacing(0);
    group_.setExclusive(true);
    int id = 0;
    for (ChartRange range : allChartRanges) {
        auto* button = new QToolButton(this);
        const QString label =
            QString::fromUtf8(rangeLabel(range).data(), qsizetype(rangeLabel(range).size()));
        button->setText(label);
        button->setAccessibleName(label);
        button->setCheckable(true);
        button->setToolButtonStyle(Qt::ToolButtonTextOnly);
        button->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        group_.addButton(button, id++);
        layout->addWidget(button);
    }
    // idClicked comes from clicks and not from setChecked, so a selection copied from the model is
    // not reported back as a pick.
    connect(&group_, &QButtonGroup::idClicked, this, [this](int) { emit segmentPicked(); });
    applyScheme(ui::ColorScheme::dark);
}

int RangeSegments::selectedSegment() const {
    return group_.checkedId();
}

// An index without a button leaves the selection as it was. The blocker silences the group's
// toggle signals only; the exclusive group still unchecks the previous button.
void RangeSegments::setSelectedSegment(int index) {
    if (QAbstractButton* b = group_.button(index)) {
        const QSignalBlocker block(&group_);
        b->setChecked(true);
    }
}

QAbstractButton* RangeSegments::segment(int index) const {
    return group_.button(index);
}

void RangeSegments::applyScheme(ui::ColorScheme scheme, qreal scale) {
    // A zero or negative scale becomes 1, so unscaledSize can divide by it.
    scale = scale > 0 ? scale : 1;
    scale_ = scale;
    // Small enough to sit in the card's heading without making it taller.
    const SegmentedStyle style =
        segmentedStyle(QStringLiteral("rangeSwitch"), scheme, scale, 0.5, 6, 10);
    // Setting a style sheet makes Qt restyle the widget and its buttons, so an unchanged one is
    // not set again.
    if (style.sheet != sheet_) {
        sheet_ = style.sheet;
        setStyleSheet(style.sheet);
    }
    for (QAbstractButton* b : group_.buttons())
        if (b->font() != style.font) b->setFont(style.font);
}

QSizeF RangeSegments::unscaledSize() {
    // The style sheet must be applied before the hint is read. A hint 264 wide at scale 2 gives
    // 132.
    ensurePolished();
    return QSizeF(sizeHint()) / scale_;
}

void RangeCoordinator::selectRange(RangeSegments* control) {
    auto m = model.lock();
    if (!control || !m) return;
    const int i = control->selectedSegment();
    if (i < 0 || i >= int(allChartRanges.size())) return;
    // Picking the range already in force does not set the model again.
    if (m->chartRange.get() != allChartRanges[size_t(i)])
        m->chartRange.set(allChartRanges[size_t(i)]);
}

ui::View chartRangeSwitch() {
    ui::NativeSpec config;
    config.identity = QStringLiteral("chart-range-switch");
    config.makeCoordinator = [] { return std::make_unique<RangeCoordinator>(); };
    config.make = [](QObject* coordinator) -> QWidget* {
        auto* control = new RangeSegments;
        auto* c = qobject_cast<RangeCoordinator*>(coordinator);
        QObject::connect(control, &RangeSegments::segmentPicked, c,
                         [c, control] { c->selectRange(control); });
        return control;
    };
    config.update = [](QWidget* w, const ui::NativeContext& c) {
        auto* control = qobject_cast<RangeSegments*>(w);
        if (!control) return;
        const auto model = c.environment.object<BatteryModel>();
        if (auto* coordinator = qobject_cast<RangeCoordinator*>(c.coordinator))
            coordinator->model = model;
        control->applyScheme(c.environment.colorScheme(), c.scale);
        // Without a model the 30-minute segment is shown.
        const ChartRange range = model ? model->chartRange.get() : ChartRange::minutes30;
        const auto it = std::find(allChartRanges.begin(), allChartRanges.end(), range);
        control->setSelectedSegment(int(it - allChartRanges.begin()));
    };
    config.sizeThatFits = [](const ui::Proposal&, QWidget* w) {
        auto* control = qobject_cast<RangeSegments*>(w);
        return control ? control->unscaledSize() : QSizeF(132, 18);
    };
    return ui::nativeView(std::move(config));
}

}  // namespace orvel
