// A small chart: area and line marks over (time in seconds, value), an
// optional dashed rule with a label, a trailing value axis with "nice" ticks
// and a bottom time axis ("HH:mm").
//
//   chart(ChartSpec{.points = pts, .rule = ChartRule{avg, "среднее 6,3 Вт"},
//                   .valueLabel = [](double v) { return QString("%1 Вт").arg(v); }})
//       .frame(FlexFrame{.minHeight = 110, .idealHeight = 110, .maxHeight = 110})
#pragma once

#include "ui/Layout.h"
#include "ui/View.h"

#include <vector>

namespace orvel::ui {

struct ChartPoint {
    double x = 0;  // seconds since the epoch
    double y = 0;
};

enum class Interpolation : std::uint8_t { linear, catmullRom, monotone };

struct ChartRule {
    double y = 0;
    QString annotation{};  // drawn above the rule's leading end
    Color color = Color::secondary;
    StrokeStyle stroke{1, {4, 4}, 0};
    Font annotationFont = Font::system(10);
    Color annotationColor = Color::secondary;
};

struct ChartSpec {
    std::vector<ChartPoint> points{};
    Interpolation interpolation = Interpolation::monotone;
    Paint areaFill =
        LinearGradient{{{Color::accent.opacity(0.35), 0}, {Color::accent.opacity(0.02), 1}}};
    Color lineColor = Color::accent;
    qreal lineWidth = 2;
    std::optional<ChartRule> rule{};
    int desiredValueTicks = 2;
    // Text of a value-axis label (default: the number as is).
    std::function<QString(double)> valueLabel{};
    bool timeAxis = true;
    Font axisFont = Font::system(10);
    // The time span to show (seconds); from the points when absent.
    std::optional<std::pair<double, double>> xDomain{};
    // Points further apart than this (seconds) are not joined: the marks break there.
    double breakAfter = 0;
    // Whether the value axis reaches down (or up) to zero; else it spans the values only.
    bool fromZero = true;
};

View chart(ChartSpec config);

// "Nice" ticks (1, 2, 2.5, 5 x 10^k) covering [lo, hi], about `desired` of them
// (the first tick <= lo, the last >= hi).
std::vector<double> niceTicks(double lo, double hi, int desired);

// Where everything goes for a chart drawn in `bounds` (exposed for tests).
struct ChartGeometry {
    QRectF plot;
    double yMin = 0, yMax = 1, xMin = 0, xMax = 1;
    std::vector<double> yTicks{};
    std::vector<double> xTicks{};       // seconds
    std::optional<QRectF> ruleLabel{};  // rectangle of the rule's annotation
    std::optional<qreal> ruleY{};       // vertical position of the rule
    QPointF map(double x, double y) const;
};
ChartGeometry chartGeometry(const ChartSpec& config, const QRectF& bounds);

}  // namespace orvel::ui
