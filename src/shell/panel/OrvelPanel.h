#pragma once

// The panel's root view: the compact summary or the expanded dashboard, with header and
// footer. Reads the BatteryModel from the view environment.

#include <QSizeF>

#include <functional>
#include <memory>
#include <optional>

#include "model/BatteryModel.h"
#include "shell/panel/PanelState.h"
#include "ui/View.h"

namespace orvel {

inline constexpr QSizeF compactPanelSize{394, 406};

// Three card columns (else two): at least 970 wide, or at least 740 and wider than 1.08 × high.
bool isWideLayout(double width, double height);

// The size the main column is laid out at, and the scale it is drawn at for a window: the
// window itself when expanded, the fixed compact size otherwise, shrunk (never grown) to fit.
struct PanelGeometry {
    QSizeF base;
    double scale = 1;
};
PanelGeometry panelGeometry(QSizeF window, bool expanded);

// The narrowest logical width of the dashboard before it is scaled down.
double dashboardMinimumWidth(bool wide);

// The panel in one phrase (cards::spokenSummary) for what the model reads now; the no-data
// notice without a reading.
QString spokenSummary(const BatteryModel& model);

inline const QString noDataNotice = QStringLiteral("Данные аккумулятора недоступны");

// The card grid for a logical width: three columns when wide, two otherwise.
ui::View panelDashboard(bool wide, qreal width);
// The cards that need no battery reading: applications, identity, settings.
ui::View noDataGrid(qreal width);

// What the header's buttons do: expand or collapse the panel, and close it.
struct PanelActions {
    std::function<void()> expand;
    std::function<void()> close;
};

// Rebuilt with the same `actions` each time, the panel's parts stay the same view values
// while what they show is equal, and a host finds their layout from its last pass.
ui::View orvelPanel(PanelState& state, std::shared_ptr<const PanelActions> actions);
ui::View orvelPanel(PanelState& state, std::function<void()> expand, std::function<void()> close);

}  // namespace orvel
