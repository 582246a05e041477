#pragma once

// Fits the expanded card grid into the panel without scrolling: the grid is laid out at a
// logical width no narrower than a minimum and drawn scaled down, in fixed steps, until it is
// short enough.

#include <array>
#include <functional>

#include "ui/View.h"

namespace orvel {

// The scales tried after the base one, largest first; each is also its candidate's identity.
inline constexpr std::array<double, 8> fittingFactors{1.0, 0.96, 0.9, 0.84, 0.76, 0.66, 0.55, 0.45};

// The drawing scale of the candidate `factor` for a view `width` wide: the base scale
// (width / minimumWidth, at most 1) times the factor, never below 0.01.
double fittingScale(double width, double minimumWidth, double factor);

// Lays `child` out at the logical width width / scale (height as it likes) and reports
// (width, child height × scale), whatever it is offered. The child draws itself scaled.
ui::View scaledGridSize(qreal width, qreal scale, ui::View child);

// The content built for a logical width, scaled to fit the space offered: the first of the
// fitting candidates whose height fits, else the last one, overflowing at the bottom.
ui::View fittedDashboard(qreal minimumWidth, std::function<ui::View(qreal)> content);

}  // namespace orvel
