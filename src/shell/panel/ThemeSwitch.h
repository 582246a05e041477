#pragma once

// The appearance switch of the panel footer: a segmented control bridged into the view tree,
// bound to the panel state's theme, which it also stores.

#include <QObject>

#include <memory>

#include "shell/panel/PanelState.h"
#include "shell/panel/SegmentedControl.h"
#include "ui/View.h"

namespace orvel {

// One segment per theme, in the order of allThemes.
std::unique_ptr<SegmentedControl> themeSegments();

// Receives the user's picks: sets the theme, then stores it.
class ThemeCoordinator : public QObject {
    Q_OBJECT
  public:
    explicit ThemeCoordinator(PanelState& state) : state(&state) {}

    PanelState* state;

  public slots:
    void selectTheme(orvel::SegmentedControl* control);
};

// Selects the segment of `theme`; the first when it has none.
void updateThemeSegments(SegmentedControl& control, OrvelTheme theme);

ui::View themeSwitch(PanelState& state);

}  // namespace orvel
