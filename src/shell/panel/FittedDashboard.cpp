/*
 * Offers one candidate view per factor, each a grid laid out wide and drawn small, and lets
 * viewThatFits choose among them. The geometry reader supplies the space, fittingScale turns its
 * width into a scale for each factor, and scaledGridSize makes the layout report the drawn size
 * instead of the logical one. The index of the last choice is shared by the dashboards built on
 * one thread.
 */
#include "shell/panel/FittedDashboard.h"

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

#include "ui/Layout.h"

namespace orvel {

using namespace orvel::ui;

double fittingScale(double width, double minimumWidth, double factor) {
    // Width 530 with a minimum of 1060 and factor 0.9 gives 0.5 × 0.9 = 0.45, so a logical width
    // of about 1178. The floor keeps width / scale defined when the width is 0.
    const double base = std::min(width / minimumWidth, 1.0);
    const double s = base * factor;
    return s > 0.01 ? s : 0.01;
}

View scaledGridSize(qreal width, qreal scale, View child) {
    CustomLayout layout;
    const Proposal logical{width / scale, std::nullopt};
    // With width 530 and scale 0.5 the child is measured at 1060; a child 800 high is reported as
    // 400.
    layout.sizeThatFits = [width, scale, logical](const Proposal&, LayoutSubviews& sub) {
        return QSizeF(width, sub.sizeThatFits(0, logical).height() * scale);
    };
    layout.placeSubviews = [logical](const QRectF& bounds, const Proposal&, LayoutSubviews& sub) {
        // The same proposal as in the measurement, or the child could be placed at a height other
        // than the one reported.
        sub.place(0, bounds.topLeft(), UnitPoint::topLeading(), logical);
    };
    return customLayout(std::move(layout), {std::move(child)});
}

View fittedDashboard(qreal minimumWidth, std::function<View(qreal)> content) {
    auto build = std::make_shared<std::function<View(qreal)>>(std::move(content));
    return geometryReader([minimumWidth, build](QSizeF size) {
        const qreal w = size.width();
        std::vector<qreal> scales;
        for (double factor : fittingFactors)
            scales.push_back(fittingScale(w, minimumWidth, factor));
        auto candidate = [w, scales, build](std::size_t i) {
            const qreal s = scales[i];
            return scaledGridSize(
                w, s,
                (*build)(w / s).fixedSize(false, true).scaleEffect(s, UnitPoint::topLeading()));
        };
        // A wider logical width is never taller, so neither is a smaller scale. Which scale
        // fitted is the same from one rebuild to the next but for a resize or a change of
        // content.
        static thread_local const auto lastChosen = std::make_shared<std::size_t>(0);
        return viewThatFits(fittingFactors.size(), candidate, lastChosen, scales)
            .frame(w, size.height(), Alignment::topLeading());
    });
}

}  // namespace orvel
