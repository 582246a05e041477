#pragma once

// The appearance switch of the panel footer: a small segmented control of real buttons,
// bridged into the view tree, bound to the panel state's theme, which it also stores.

#include <QButtonGroup>
#include <QObject>
#include <QWidget>

#include "shell/PanelState.h"
#include "ui/View.h"

namespace orvel {

// Three checkable segments in one exclusive group, in the order of allThemes.
class ThemeSegments : public QWidget {
    Q_OBJECT
  public:
    explicit ThemeSegments(QWidget* parent = nullptr);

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
    QString sheet_;
    qreal scale_ = 1;
};

// Receives the user's picks: sets the theme, then stores it.
class ThemeCoordinator : public QObject {
    Q_OBJECT
  public:
    explicit ThemeCoordinator(PanelState& state) : state(&state) {}

    PanelState* state;

  public slots:
    void selectTheme(orvel::ThemeSegments* control);
};

// Selects the segment of `theme`; the first when it has none.
void updateThemeSegments(ThemeSegments& control, OrvelTheme theme);

ui::View themeSwitch(PanelState& state);

}  // namespace orvel
