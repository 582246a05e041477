#include "shell/panel/ChartRangeSwitch.h"

#include <algorithm>
#include <cmath>

#include "ui/Native.h"

namespace orvel {

std::unique_ptr<SegmentedControl> rangeSegments() {
    QStringList labels;
    for (ChartRange range : allChartRanges)
        labels.push_back(
            QString::fromUtf8(rangeLabel(range).data(), qsizetype(rangeLabel(range).size())));
    // Small enough to sit in the card's heading without making it taller.
    return std::make_unique<SegmentedControl>(QStringLiteral("rangeSwitch"),
                                              QStringLiteral("Период графика"), labels,
                                              SegmentSize{0.5, 6, 10});
}

void RangeCoordinator::selectRange(SegmentedControl* control) {
    auto m = model.lock();
    if (!control || !m) return;
    const int i = control->selectedSegment();
    if (i < 0 || i >= int(allChartRanges.size())) return;
    if (m->chartRange.get() != allChartRanges[size_t(i)])
        m->chartRange.set(allChartRanges[size_t(i)]);
}

namespace {

ui::View makeChartRangeSwitch() {
    ui::NativeSpec config;
    config.identity = QStringLiteral("chart-range-switch");
    config.makeCoordinator = [] { return std::make_unique<RangeCoordinator>(); };
    config.make = [](QObject* coordinator) -> QWidget* {
        auto* control = rangeSegments().release();
        auto* c = qobject_cast<RangeCoordinator*>(coordinator);
        QObject::connect(control, &SegmentedControl::segmentPicked, c,
                         [c, control] { c->selectRange(control); });
        return control;
    };
    config.update = [](QWidget* w, const ui::NativeContext& c) {
        auto* control = qobject_cast<SegmentedControl*>(w);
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
        auto* control = qobject_cast<SegmentedControl*>(w);
        return control ? control->unscaledSize() : QSizeF(132, 18);
    };
    return ui::nativeView(std::move(config));
}

}  // namespace

// One value for every dashboard of the thread: the chart card that holds it can then stay
// the same view value from one pass to the next. Each host makes its own widget from it.
ui::View chartRangeSwitch() {
    thread_local const ui::View rangeSwitch = makeChartRangeSwitch();
    return rangeSwitch;
}

}  // namespace orvel
