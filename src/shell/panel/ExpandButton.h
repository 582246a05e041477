#pragma once

// The large "Все показатели" button of the compact panel: a real push button bridged into
// the view tree, coloured for the light and dark schemes.

#include <QPushButton>

#include <functional>

#include "ui/View.h"

namespace orvel {

// The push button the bridge creates. Acts on the first click even while the panel (a tool
// window) is not the active window.
class ExpandControl : public QPushButton {
    Q_OBJECT
  public:
    explicit ExpandControl(QWidget* parent = nullptr);

    // Run on a click; absent until the view sets it.
    std::function<void()> expand;

  public slots:
    void showDetails();
};

inline const QString expandTitle = QStringLiteral("Все показатели");

// Text and fill colours for a scheme: black on mint when dark, white on dark green when light.
struct ExpandColors {
    QColor text;
    QColor fill;
};
ExpandColors expandColors(ui::ColorScheme scheme);

// Applies the view's action and the colours of `scheme` (fonts and radius drawn at `scale`).
void updateExpandControl(ExpandControl& control, std::function<void()> action,
                         ui::ColorScheme scheme, qreal scale = 1);

// Width as proposed (200 when none is), height 40.
QSizeF expandButtonSize(const ui::Proposal& proposal);

ui::View expandButton(std::function<void()> action);

}  // namespace orvel
