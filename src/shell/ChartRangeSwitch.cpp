#include "shell/ChartRangeSwitch.h"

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
        const QString label = QString::fromUtf8(rangeLabel(range).data(),
                                                qsizetype(rangeLabel(range).size()));
        button->setText(label);
        button->setAccessibleName(label);
        button->setCheckable(true);
        button->setToolButtonStyle(Qt::ToolButtonTextOnly);
        button->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        group_.addButton(button, id++);
        layout->addWidget(button);
    }
    connect(&group_, &QButtonGroup::idClicked, this, [this](int) { emit segmentPicked(); });
    applyScheme(ui::ColorScheme::dark);
}

int RangeSegments::selectedSegment() const { return group_.checkedId(); }

void RangeSegments::setSelectedSegment(int index) {
    if (QAbstractButton* b = group_.button(index)) {
        const QSignalBlocker block(&group_);
        b->setChecked(true);
    }
}

QAbstractButton* RangeSegments::segment(int index) const { return group_.button(index); }

void RangeSegments::applyScheme(ui::ColorScheme scheme, qreal scale) {
    const bool dark = scheme == ui::ColorScheme::dark;
    scale = scale > 0 ? scale : 1;
    scale_ = scale;
    const QString track =
        dark ? QStringLiteral("rgba(255,255,255,26)") : QStringLiteral("rgba(0,0,0,18)");
    const QString border =
        dark ? QStringLiteral("rgba(255,255,255,30)") : QStringLiteral("rgba(0,0,0,28)");
    const QString selected =
        dark ? QStringLiteral("rgb(108,108,108)") : QStringLiteral("rgb(255,255,255)");
    const QString textColor =
        dark ? QStringLiteral("rgb(235,235,235)") : QStringLiteral("rgb(30,30,30)");
    auto px = [scale](double v) { return QString::number(v * scale, 'f', 2); };
    // Small enough to sit in the card's heading without making it taller.
    const QString sheet =
        QStringLiteral(
            "#rangeSwitch { background-color: %1; border: 1px solid %2; border-radius: %3px; }"
            "#rangeSwitch QToolButton { background: transparent; color: %4; border: none; "
            "border-radius: %5px; padding: %6px %7px; margin: 0px; }"
            "#rangeSwitch QToolButton:checked { background-color: %8; }")
            .arg(track, border, px(5), textColor, px(4), px(0.5), px(6), selected);
    if (sheet != sheet_) {
        sheet_ = sheet;
        setStyleSheet(sheet);
    }
    QFont font(QStringLiteral("Inter"));
    font.setWeight(QFont::Medium);
    font.setPixelSize(std::max(1, int(std::lround(10 * scale))));
    for (QAbstractButton* b : group_.buttons())
        if (b->font() != font) b->setFont(font);
}

QSizeF RangeSegments::unscaledSize() {
    ensurePolished();
    return QSizeF(sizeHint()) / scale_;
}

void RangeCoordinator::selectRange(RangeSegments* control) {
    auto m = model.lock();
    if (!control || !m) return;
    const int i = control->selectedSegment();
    if (i < 0 || i >= int(allChartRanges.size())) return;
    if (m->chartRange.get() != allChartRanges[size_t(i)]) m->chartRange.set(allChartRanges[size_t(i)]);
}

ui::View ChartRangeSwitch() {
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
