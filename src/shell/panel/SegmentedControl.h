#pragma once

// A small system segmented control of real buttons: one checkable segment per label in one
// exclusive group, on a track. The theme and chart-range switches are two of them.

#include <QAbstractButton>
#include <QButtonGroup>
#include <QStringList>
#include <QWidget>

#include "ui/Color.h"

namespace orvel {

// The padding around each label and the label's pixel size, at scale 1.
struct SegmentSize {
    double verticalPadding = 1;
    double horizontalPadding = 8;
    int fontSize = 11;
};

class SegmentedControl : public QWidget {
    Q_OBJECT
  public:
    // `name` is the object name its style sheet addresses; `accessibleName` what readers say.
    SegmentedControl(const QString& name, const QString& accessibleName, const QStringList& labels,
                     SegmentSize size, QWidget* parent = nullptr);

    // -1 when none is selected.
    int selectedSegment() const;
    // Selects without running the action.
    void setSelectedSegment(int index);
    int segmentCount() const;
    QAbstractButton* segment(int index) const;
    void applyScheme(ui::ColorScheme scheme, qreal scale = 1);
    // The size at scale 1, whatever scale the widget is drawn at now.
    QSizeF unscaledSize();

  signals:
    // The user picked a segment (also the one already selected).
    void segmentPicked();

  private:
    QButtonGroup group_;
    SegmentSize size_;
    QString sheet_;
    qreal scale_ = 1;
};

}  // namespace orvel
