#pragma once

// The range switch in the heading of the expanded power chart: a small segmented control
// of real buttons, bridged into the view tree, bound to the model's chart range.

// The model headers come before any Qt header: Qt defines `emit` as a macro.
#include "model/BatteryModel.h"

#include <QButtonGroup>
#include <QObject>
#include <QWidget>

#include <memory>

#include "ui/View.h"

namespace orvel {

// One checkable segment per range, in the order of allChartRanges.
class RangeSegments : public QWidget {
    Q_OBJECT
  public:
    explicit RangeSegments(QWidget* parent = nullptr);

    // -1 when none is selected.
    int selectedSegment() const;
    // Selects without running the action.
    void setSelectedSegment(int index);
    QAbstractButton* segment(int index) const;
    void applyScheme(ui::ColorScheme scheme, qreal scale = 1);
    // The size at scale 1, whatever scale the widget is drawn at now.
    QSizeF unscaledSize();

  signals:
    void segmentPicked();

  private:
    QButtonGroup group_;
    QString sheet_;
    qreal scale_ = 1;
};

// Receives the user's picks and sets the model's range.
class RangeCoordinator : public QObject {
    Q_OBJECT
  public:
    std::weak_ptr<BatteryModel> model;

  public slots:
    void selectRange(orvel::RangeSegments* control);
};

ui::View chartRangeSwitch();

}  // namespace orvel
