#pragma once

// The range switch in the heading of the expanded power chart: a segmented control bridged
// into the view tree, bound to the model's chart range.

// The model headers come before any Qt header: Qt defines `emit` as a macro.
#include "model/BatteryModel.h"

#include <QObject>

#include <memory>

#include "shell/panel/SegmentedControl.h"
#include "ui/View.h"

namespace orvel {

// One segment per range, in the order of allChartRanges.
std::unique_ptr<SegmentedControl> rangeSegments();

// Receives the user's picks and sets the model's range.
class RangeCoordinator : public QObject {
    Q_OBJECT
  public:
    std::weak_ptr<BatteryModel> model;

  public slots:
    void selectRange(orvel::SegmentedControl* control);
};

ui::View chartRangeSwitch();

}  // namespace orvel
